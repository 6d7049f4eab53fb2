// Fuzz target: what a PHP script prints, through the CGI response reader. Whatever it prints,
// every field passed on to the client is one clean field and the status a three-digit code.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/php_cgi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    httpd::Response resp;
    if (!ParseCgiResponse(output, &resp)) return 0;
    if (resp.status < 100 || resp.status > 999) abort();
    if (resp.body.size() > output.size()) abort();
    for (const auto& [name, value] : resp.headers) {
        if (name.empty() || name.find_first_of(" :\r\n\t") != std::string::npos) abort();
        for (char c : value)
            if (c == '\r' || c == '\n' || c == '\0') abort();
    }
    return 0;
}
