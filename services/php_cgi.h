// The stand-in gateway's "/php/" route: runs a script of the PHP directory through the PHP CGI
// program as CGI/1.1 and answers with what it printed.
//
// Served only while [SMSGW] PHPEnable is Yes, and only to loopback clients unless
// PHPAllowRemote is Yes. The script is the first regular file along the path (the rest is
// PATH_INFO; a directory means its index.php); it must end in ".php" and lie inside the PHP
// directory with every link resolved, and a path with a "." or ".." segment is refused. The
// program is [SMSGW] PHP-CGI.EXE, else what the search finds (the service never writes the key).
// The script gets the request body on its standard input, runs in its own directory with a
// small fixed environment (no variable of the service's own), and is stopped when it runs too
// long or prints too much.
#pragma once

#include <cstddef>

#include "platform/httpd.h"

struct PhpCgiLimits {
    int timeoutMs = 30000;         // from start to the end of its output
    size_t maxOutput = 16u << 20;  // bytes of standard output
    size_t maxErrorText = 4096;    // bytes of standard error kept for the event log
};
void SetPhpCgiLimits(const PhpCgiLimits& limits);

// A route of the web interface: true when it answered (every path under "/php"), false for any
// other path.
bool ServePhpScript(const httpd::Request& req, httpd::Response* resp);

// Parses a CGI response (header lines, a blank line, the body) into resp: "Status:" sets the
// status, "Location:" without a status is a redirect (302), the other fields are passed on.
// False when there is no complete header block or a line is not a field.
bool ParseCgiResponse(const std::string& output, httpd::Response* resp);
