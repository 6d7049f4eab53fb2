// A scratch gateway installation for the monitoring tests: data, private and log directories
// (the variables pointing at them), SMSGW.INI and MMSC.INI, counter files, and a service status
// block of this installation.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "config/settings.h"
#include "platform/ini.h"
#include "platform/shm.h"
#include "tests/config/temp_dir.h"

struct MonitorDir {
    TempDir dir;
    std::string data, priv, stats;
    explicit MonitorDir(const std::string& smsgw = "", const std::string& mmsc = "") {
        data = dir.path;
        priv = dir / "private/";
        stats = priv + "STATS/";
        mkdir(priv.c_str(), 0755);
        mkdir(stats.c_str(), 0755);
        setenv("VELMSMS_DATA_DIR", data.c_str(), 1);
        setenv("VELMSMS_PRIVATE_DIR", priv.c_str(), 1);
        setenv("VELMSMS_LOG_DIR", data.c_str(), 1);
        WriteFile(data + "SMSGW.INI", smsgw);
        WriteFile(data + "MMSC.INI", mmsc);
        SetConfigurationPaths(data + "SMSGW.INI", data + "MMSC.INI");
        ini::DropCache();
    }
    ~MonitorDir() {
        for (const std::string& name : blocks) shm::Remove(name);
    }
    // A status block of this installation's gateway or MMSC with the given size and flags.
    void Block(bool gateway, size_t size, std::initializer_list<size_t> flags) {
        std::string name = std::string(gateway ? "/VELM_SMSGW_ShMem" : "/VELM_MMSC_ShMem") +
                           shm::InstallationSuffix(data);
        shm::Remove(name);
        shm::Block b;
        if (!shm::Create(name, size, &b)) return;
        for (size_t f : flags)
            if (f < size) b.bytes[f] = 1;
        shm::Close(&b);
        blocks.push_back(name);
    }
    void NoBlocks() {
        for (const std::string& name : blocks) shm::Remove(name);
        blocks.clear();
    }
    std::vector<std::string> blocks;
};

// A day counter file with the given day values (index -> count), cut to bytes when given.
inline void WriteCounters(const std::string& path,
                          std::initializer_list<std::pair<int, uint32_t>> days,
                          size_t bytes = 1464) {
    std::string data(1464, '\0');
    for (auto& d : days)
        for (int b = 0; b < 4; ++b)
            data[size_t(d.first) * 4 + size_t(b)] = char(d.second >> (8 * b));
    WriteFile(path, data.substr(0, bytes));
}
