// Fuzz target: the console's HTTP server reading request heads and form fields from any
// client. Parsing must never crash, and what it accepts must keep the shapes the web host
// relies on (a path starting with "/" and free of NUL, header values on one line).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/httpd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    httpd::Request req;
    int status = 0;
    if (httpd::ParseHead(text, &req, &status)) {
        if (req.path.empty() || req.path[0] != '/' || req.path.find('\0') != std::string::npos)
            abort();
        for (const auto& [name, value] : req.headers)
            if (name.empty() || value.find('\r') != std::string::npos ||
                value.find('\n') != std::string::npos)
                abort();
        httpd::Fields query = httpd::ParseForm(req.query);
        httpd::FormValue(query, "token");
        httpd::Header(req, "Content-Length");
    } else if (status != 400 && status != 505) {
        abort();
    }
    httpd::Fields form = httpd::ParseForm(text);
    for (const auto& kv : form)
        if (kv.first.size() > text.size() || kv.second.size() > text.size()) abort();
    return 0;
}
