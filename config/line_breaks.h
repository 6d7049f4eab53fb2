// Line breaks in stored texts: a value of an INI file is one line, so texts that hold CR or LF
// (an IP modem's script steps) store them as the two characters \r and \n.
#pragma once

#include <string>
#include <string_view>

// Every backslash followed by r becomes CR, then every backslash followed by n becomes LF.
std::string UnescapeLineBreaks(std::string_view text);
// Every CR becomes the two characters \r and every LF \n (a backslash already in the text is
// kept as it is, so the two are not exact inverses).
std::string EscapeLineBreaks(std::string_view text);
