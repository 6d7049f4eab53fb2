// A scratch gateway data directory per test: SMSGW.INI and MMSC.INI inside it, the data
// directory variables pointing at it, removed afterwards.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "config/settings.h"
#include "platform/ini.h"

struct GatewayDir {
    std::string path;  // ends in '/'
    std::string smsgw, mmsc;
    // All three data directory variables point at the fresh directory, so every file the code
    // under test opens lands in it; MMSC.INI starts empty.
    explicit GatewayDir(const std::string& smsgwText = "") {
        char tmpl[] = "/tmp/velm-conn-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
        setenv("VELMSMS_DATA_DIR", path.c_str(), 1);
        setenv("VELMSMS_PRIVATE_DIR", path.c_str(), 1);
        setenv("VELMSMS_LOG_DIR", path.c_str(), 1);
        smsgw = path + "SMSGW.INI";
        mmsc = path + "MMSC.INI";
        Write("SMSGW.INI", smsgwText);
        Write("MMSC.INI", "");
        // The configuration is pointed at the new files and the ini cache is dropped, so contents
        // read from an earlier test's directory are not served again.
        SetConfigurationPaths(smsgw, mmsc);
        ini::DropCache();
    }
    // The directory and everything written into it are removed when the fixture goes out of scope.
    ~GatewayDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(path + name, std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(path + name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};
