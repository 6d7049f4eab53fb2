// The character sets an HTTP connection may send its text in: a built-in list of MIME charset
// names, each kept only when the system's converter (iconv) can convert UTF-8 text into it, so
// that the gateway can really produce what the administrator picks. "utf-8" is always there.
#pragma once

#include <string>
#include <vector>

// The names, sorted, in the lower case the MIME registry writes them. Probed once per process.
const std::vector<std::string>& HttpCharsetList();

// The built-in names before probing (for tests that check the probe's effect).
const std::vector<std::string>& HttpCharsetCandidates();
