// Fuzz target: the SMSC page's apply of arbitrary descriptors (items separated by byte 0x01).
// Whatever a dialog or a browser hands back, the apply must succeed, store exactly the listed
// names, and leave no section but [SMSGW], the listed connections' sections and the sections
// that are no connection's (nothing injected, no orphan left).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/connections.h"
#include "config/settings.h"
#include "connections/descriptor.h"
#include "connections/smsc_list.h"

namespace {

std::string g_ini;

const char kStart[] =
    "[SMSGW]\nModem1=COM1:\nModem3=SMPP - old:1\n[Modem - COM1:]\nPIN=1\n"
    "[SMPP - old:1]\nSystemID=x\n[Keywords]\nk=v\n";

std::string Trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return s.substr(i);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/velm-applyfuzz-XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
    g_ini = dir + "SMSGW.INI";
    SetConfigurationPaths(g_ini, dir + "MMSC.INI");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(g_ini, std::ios::binary | std::ios::trunc) << kStart;
    ini::DropCache();
    std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= input.size() && items.size() < 20) {
        size_t end = input.find('\x01', start);
        if (end == std::string::npos) end = input.size();
        items.push_back(ConnectionItemText(input.substr(start, end - start)));
        start = end + 1;
    }
    std::vector<std::string> expected;
    std::set<std::string> sections = {"smsgw", "keywords"};
    for (const std::string& item : items) {
        std::string name(ItemConnectionName(item));
        if (Trimmed(name).empty() ||
            name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            continue;
        expected.push_back(Trimmed(name));
        sections.insert(LowerAscii(ConnectionSection(Trimmed(name))));
    }
    std::string error;
    if (!ApplyConnectionItems(&items, &error)) {
        std::fprintf(stderr, "apply failed: %s\n", error.c_str());
        abort();
    }
    ini::DropCache();
    if (ReadConnectionList(32767) != expected) {
        std::fprintf(stderr, "connection list differs\n");
        abort();
    }
    for (const std::string& s : ini::SectionNames(g_ini)) {
        if (!sections.count(LowerAscii(s))) {
            std::fprintf(stderr, "unexpected section [%s]\n", s.c_str());
            abort();
        }
    }
    return 0;
}
