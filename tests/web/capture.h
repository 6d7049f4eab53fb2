// The output of a shell command (stdout and stderr), for tests that ask curl and openssl.
#pragma once

#include <stdio.h>

#include <string>

inline std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}
