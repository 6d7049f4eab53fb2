// Fuzzes the INI reader and writer with arbitrary file text: reads must not crash, a write
// must change exactly its own key, and a file the reader refuses is never written over.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini.h"

namespace {
std::string TempPath() {
    static std::string path = "/tmp/velm-ini-fuzz-" + std::to_string(getpid()) + ".ini";
    return path;
}

std::vector<std::pair<std::string, std::vector<std::string>>> Snapshot(const std::string& path) {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (auto& name : ini::SectionNames(path)) {
        std::vector<std::string> lines;
        ini::ReadSection(path, name, &lines);
        out.emplace_back(name, lines);
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = TempPath();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    ini::DropCache();
    if (!ini::CheckFile(path)) {
        if (ini::WriteString(path, "FuzzSection", "FuzzKey", "value=1")) abort();
        std::string now;
        if (FILE* r = fopen(path.c_str(), "rb")) {
            char buf[4096];
            for (size_t n; (n = fread(buf, 1, sizeof buf, r)) > 0;) now.append(buf, n);
            fclose(r);
        }
        if (now != std::string(reinterpret_cast<const char*>(data), size)) abort();
        return 0;
    }
    auto before = Snapshot(path);
    ini::ReadString(path, "SMSGW", "Modem1", "");
    if (!ini::WriteString(path, "FuzzSection", "FuzzKey", "value=1")) abort();
    ini::DropCache();
    if (ini::ReadString(path, "fuzzsection", "fuzzkey", "") != "value=1") abort();
    auto after = Snapshot(path);
    // Every other section reads exactly as before.
    for (auto& [name, lines] : before) {
        if (ini::NamesEqual(name, "FuzzSection")) continue;
        bool found = false;
        for (auto& [n2, l2] : after)
            if (n2 == name) {
                found = true;
                if (l2 != lines) abort();
            }
        if (!found) abort();
    }
    return 0;
}
