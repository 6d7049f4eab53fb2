// Connection names, sections and the connection list of [SMSGW].
#include "config/connections.h"

#include <cstdio>
#include <fstream>
#include <unordered_map>

#include "config/settings.h"
#include "libs/smsuser/smsuser.h"

namespace {

constexpr const char* kPrefixes[] = {"SMPP - ", "HTTP - ",    "UCP - ",
                                     "CIMD - ", "IPModem - ", "VelmSMSModem - "};
constexpr unsigned kListScanEnd = 201;  // the list is read through this number whatever its gaps
constexpr size_t kDisplayMax = 149;

std::string ModemKey(unsigned n) {
    return "Modem" + std::to_string(n);
}

// Reads Modem<n> through the support library, as the protocol libraries see it.
std::string ReadListKey(unsigned n, size_t maxLen) {
    std::string buf(maxLen + 1, '\0');
    unsigned long len =
        SMSIniGetProfileString("SMSGW", ModemKey(n).c_str(), "", buf.data(), buf.size());
    buf.resize(len);
    return buf;
}

std::string Cut(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

// The list walk: a missing or empty key is a gap through number 201, the end after it.
template <typename ReadKey>
std::vector<std::string> WalkList(ReadKey read) {
    std::vector<std::string> names;
    for (unsigned n = 1;; ++n) {
        std::string v = read(n);
        if (!v.empty())
            names.push_back(std::move(v));
        else if (n >= kListScanEnd)
            break;
    }
    return names;
}

}  // namespace

bool HasConnectionPrefix(std::string_view name) {
    for (const char* p : kPrefixes)
        if (StartsWithNoCase(name, p)) return true;
    return false;
}

std::string ConnectionSection(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 16);
    // A modem name that already carries "Modem - " (a section name turned back into a name)
    // maps to the same section as the bare name.
    if (!HasConnectionPrefix(name) && !StartsWithNoCase(name, "Modem - ")) out = "Modem - ";
    for (char c : name) {
        if (c == '[')
            out += "\\x5B";
        else if (c == ']')
            out += "\\x5D";
        else
            out += c;
    }
    return out;
}

std::string SectionConnectionName(std::string_view section) {
    std::string out;
    out.reserve(section.size());
    for (size_t i = 0; i < section.size(); ++i) {
        std::string_view rest = section.substr(i);
        if (rest.substr(0, 4) == "\\x5B") {
            out += '[';
            i += 3;
        } else if (rest.substr(0, 4) == "\\x5D") {
            out += ']';
            i += 3;
        } else {
            out += section[i];
        }
    }
    return out;
}

std::vector<std::string> ReadConnectionList(size_t maxLen) {
    return WalkList([maxLen](unsigned n) { return ReadListKey(n, maxLen); });
}

bool ReadConnectionListFrom(const std::string& path, std::vector<std::string>* names,
                            size_t maxLen) {
    if (!std::ifstream(path, std::ios::binary).is_open()) return false;
    *names = WalkList(
        [&](unsigned n) { return Cut(ini::ReadString(path, "SMSGW", ModemKey(n)), maxLen); });
    return true;
}

void AddConnectionListChanges(SettingsBatch* batch, const std::vector<std::string>& names) {
    const std::string& path = batch->path.empty() ? SmsgwIniPath() : batch->path;
    unsigned n = 1;
    for (; n <= names.size(); ++n) {
        std::string key = ModemKey(n);
        if (ini::ReadString(path, "SMSGW", key) != names[n - 1])
            batch->Write("SMSGW", key, names[n - 1]);
    }
    for (;; ++n) {
        std::string key = ModemKey(n);
        bool has = !ini::ReadString(path, "SMSGW", key).empty();
        if (has)
            batch->Write("SMSGW", key, std::nullopt);
        else if (n >= kListScanEnd)
            break;
    }
}

bool WriteConnectionList(const std::vector<std::string>& names) {
    SettingsBatch batch;
    AddConnectionListChanges(&batch, names);
    return batch.Commit();
}

std::string ConnectionRouteName(std::string_view name) {
    std::string route = ReadSetting(ConnectionSection(name), "RouteName");
    return Cut(route.empty() ? std::string(name) : route, kDisplayMax);
}

std::string FormatConnectionDisplayText(std::string_view routeName, std::string_view name) {
    if (routeName.empty()) return Cut(std::string(name), kDisplayMax);
    std::string text;
    text.reserve(routeName.size() + name.size() + 3);
    text.append(routeName).append(" (").append(name).append(")");
    return Cut(std::move(text), kDisplayMax);
}

bool FindConnection(std::string_view text) {
    for (unsigned n = 1;; ++n) {
        std::string name = ReadListKey(n, 499);
        if (name.empty()) return false;
        if (ini::NamesEqual(name, text)) return true;
        std::string route = ReadSetting(ConnectionSection(name), "RouteName");
        if (!route.empty() && ini::NamesEqual(route, text)) return true;
    }
}

std::vector<MergedConnection> MergeConnectionList(const std::vector<std::string>& loaded,
                                                  const std::vector<std::string>& current,
                                                  const std::vector<ConnectionListEntry>& entries) {
    // Where each loaded name stands now: the k-th loaded occurrence of a name is its k-th
    // occurrence in the current list, or nowhere when another console removed it.
    std::vector<int> now(loaded.size(), -1);
    {
        std::unordered_map<std::string, std::vector<int>> positions;
        for (size_t j = 0; j < current.size(); ++j)
            positions[LowerAscii(current[j])].push_back(static_cast<int>(j));
        std::unordered_map<std::string, size_t> seen;
        for (size_t i = 0; i < loaded.size(); ++i) {
            std::string key = LowerAscii(loaded[i]);
            size_t k = seen[key]++;
            auto it = positions.find(key);
            if (it != positions.end() && k < it->second.size()) now[i] = it->second[k];
        }
    }
    struct Slot {
        std::string name;
        int entry = -1;
        bool removed = false;
    };
    std::vector<Slot> slots;
    slots.reserve(current.size() + entries.size());
    for (const std::string& name : current) slots.push_back({name, -1, false});
    // A slot that only the file lists (another console's connection) with this name.
    auto fileOnly = [&](const std::string& name) -> Slot* {
        for (Slot& slot : slots)
            if (!slot.removed && slot.entry < 0 && ini::NamesEqual(slot.name, name)) return &slot;
        return nullptr;
    };
    auto valid = [&](int origin) { return origin >= 0 && size_t(origin) < loaded.size(); };

    // Removed on this console: loaded connections no entry stands for any more.
    std::vector<bool> kept(loaded.size(), false);
    for (const ConnectionListEntry& e : entries)
        if (valid(e.origin)) kept[e.origin] = true;
    for (size_t i = 0; i < loaded.size(); ++i)
        if (!kept[i] && now[i] >= 0) slots[now[i]].removed = true;
    // Kept or renamed in place.
    for (size_t e = 0; e < entries.size(); ++e) {
        int origin = entries[e].origin;
        if (!valid(origin) || now[origin] < 0 || slots[now[origin]].entry >= 0) continue;
        slots[now[origin]].name = entries[e].name;
        slots[now[origin]].entry = static_cast<int>(e);
    }
    // A rename onto a name that another console added meanwhile, or an addition of such a name,
    // is that connection: it is listed once, and this console's settings go to it.
    for (Slot& slot : slots) {
        if (slot.removed || slot.entry < 0) continue;
        int origin = entries[slot.entry].origin;
        if (ini::NamesEqual(slot.name, loaded[origin])) continue;
        if (Slot* other = fileOnly(slot.name)) {
            other->name = slot.name;
            other->entry = slot.entry;
            slot.removed = true;
        }
    }
    for (size_t e = 0; e < entries.size(); ++e) {
        if (valid(entries[e].origin)) continue;
        if (Slot* other = fileOnly(entries[e].name)) {
            other->name = entries[e].name;
            other->entry = static_cast<int>(e);
        } else {
            slots.push_back({entries[e].name, static_cast<int>(e), false});
        }
    }
    std::vector<MergedConnection> merged;
    merged.reserve(slots.size());
    for (Slot& slot : slots)
        if (!slot.removed) merged.push_back({std::move(slot.name), slot.entry});
    return merged;
}

HostPort SplitHostPort(std::string_view text) {
    HostPort hp;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos) {
            hp.host = std::string(text);
            return hp;
        }
        // A "#n" suffix that keeps two connections to one server apart stays with the host.
        size_t end = close + 1;
        if (end < text.size() && text[end] == '#') {
            ++end;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        }
        hp.host = std::string(text.substr(0, end));
        if (end < text.size() && text[end] == ':') portText = text.substr(end + 1);
    } else {
        size_t colon = text.find(':');
        hp.host = std::string(text.substr(0, colon));
        if (colon != std::string_view::npos) portText = text.substr(colon + 1);
    }
    hp.port = LeadingPort(portText);
    return hp;
}
