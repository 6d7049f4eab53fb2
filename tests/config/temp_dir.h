// A scratch directory per test, removed afterwards, and small file helpers.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/velm-test-XXXXXX";
        // mkdtemp replaces the XXXXXX of the writable array in place and creates the directory;
        // the trailing slash lets operator/ join a bare file name.
        path = mkdtemp(tmpl);
        path += "/";
    }
    // The whole tree is removed through the shell, with the path in single quotes.
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string operator/(const std::string& name) const { return path + name; }
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
