// The SMSC page's list logic: item texts, apply, orphaned sections, status texts, the Android
// phone's MMS route clean-up.
#include "connections/smsc_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "config/connections.h"
#include "config/directories.h"
#include "config/settings.h"
#include "connections/descriptor.h"

namespace {

// Section names that belong to connections (after the bracket escapes are undone).
const char* const kConnectionSectionPrefixes[] = {
    "HTTP - ", "SMPP - ", "UCP - ", "CIMD - ", "IPModem - ", "Modem - ", "VelmSMSModem - ",
};

// A NUL byte counts too: the INI layer refuses it (a file holding one reads as binary).
bool HasLineBreak(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A stored value loses its surrounding blanks when read back, so a name is written without them.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A pending key that can stand in an INI file as it is; anything else would be refused by the
// INI layer and fail the whole apply, so such a field is left out like a field without "=".
bool PlainKey(std::string_view key) {
    return !key.empty() && key.front() != ' ' && key.back() != ' ' && key.front() != '[' &&
           key.front() != ';' && !HasLineBreak(key);
}

// Values are single lines: a line break would start a new key or section in the file.
std::string SingleLine(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '\r' && c != '\n' && c != '\0') out.push_back(c);
    return out;
}

std::optional<std::string_view> ValueOrRemove(const std::string& value) {
    if (value.empty()) return std::nullopt;
    return std::string_view(value);
}

struct KindPrefix {
    const char* prefix;
    ConnectionKind kind;
};
const KindPrefix kKindPrefixes[] = {
    {"SMPP - ", ConnectionKind::kSmpp},
    {"HTTP - ", ConnectionKind::kHttp},
    {"UCP - ", ConnectionKind::kUcp},
    {"CIMD - ", ConnectionKind::kCimd},
    {"VelmSMSModem - ", ConnectionKind::kAndroid},
};

}  // namespace

std::string ConnectionItemText(std::string_view descriptor) {
    std::string text = ConnectionDisplayText(descriptor);
    text.reserve(text.size() + 1 + descriptor.size());
    text.push_back('\t');
    text.append(descriptor);
    return text;
}

std::string_view ItemDescriptor(std::string_view item) {
    size_t tab = item.find('\t');
    return tab == std::string_view::npos ? std::string_view() : item.substr(tab + 1);
}

std::string_view ItemConnectionName(std::string_view item) {
    return DescriptorName(ItemDescriptor(item));
}

bool IsOrphanedSection(std::string_view section, const std::vector<std::string>& itemNames) {
    std::string name = SectionConnectionName(section);
    bool connection = false;
    for (const char* prefix : kConnectionSectionPrefixes)
        connection |= StartsWithNoCase(name, prefix);
    if (!connection) return false;
    std::string_view rest = name;
    if (StartsWithNoCase(rest, "Modem - ")) rest.remove_prefix(8);
    for (const std::string& item : itemNames)
        if (ini::NamesEqual(rest, item)) return false;
    return true;
}

ConnectionListEdits LoadConnectionListEdits() {
    ConnectionListEdits edits;
    ReadConnectionListFrom(SmsgwIniPath(), &edits.loaded);
    for (const std::string& section : ini::SectionNames(SmsgwIniPath()))
        if (IsOrphanedSection(section, edits.loaded)) edits.orphanSections.push_back(section);
    for (size_t i = 0; i < edits.loaded.size(); ++i) edits.origins.push_back(static_cast<int>(i));
    return edits;
}

std::vector<MergedConnection> BuildConnectionApply(const std::vector<std::string>& items,
                                                   const ConnectionListEdits* edits,
                                                   SettingsBatch* batch) {
    const std::string& path = batch->path.empty() ? SmsgwIniPath() : batch->path;
    // The page's entries: items whose name can be stored as one line (any other would fail the
    // whole apply), with the loaded name each stands for.
    std::vector<ConnectionListEntry> entries;
    std::vector<size_t> itemOf;
    entries.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        std::string name(TrimBlanks(ItemConnectionName(items[i])));
        if (name.empty() || HasLineBreak(name)) continue;
        int origin = edits && i < edits->origins.size() ? edits->origins[i] : -1;
        entries.push_back({std::move(name), origin});
        itemOf.push_back(i);
    }
    std::vector<MergedConnection> merged;
    if (edits) {
        // A file that cannot be read tells nothing of other consoles: the page's list stands,
        // and the write that follows reports the file.
        std::vector<std::string> current;
        if (!ReadConnectionListFrom(path, &current)) current = edits->loaded;
        merged = MergeConnectionList(edits->loaded, current, entries);
    } else {
        for (size_t e = 0; e < entries.size(); ++e)
            merged.push_back({entries[e].name, static_cast<int>(e)});
    }
    for (MergedConnection& m : merged)
        if (m.entry >= 0) m.entry = static_cast<int>(itemOf[m.entry]);

    for (const MergedConnection& m : merged) {
        if (m.entry < 0) continue;
        std::string_view descriptor = ItemDescriptor(items[m.entry]);
        if (!DescriptorHasPending(descriptor)) continue;
        std::string section = ConnectionSection(m.name);
        std::string saveRoute;
        if (DescriptorLookup(descriptor, "SaveRoute", &saveRoute) && !saveRoute.empty() &&
            !HasLineBreak(saveRoute)) {
            std::string oldSection = ConnectionSection(saveRoute);
            std::vector<std::string> lines;
            if (!ini::NamesEqual(oldSection, section) &&
                ini::ReadSection(path, oldSection, &lines)) {
                for (const std::string& line : lines) {
                    size_t eq = line.find('=');
                    if (eq == std::string::npos || eq == 0) continue;
                    std::string value = line.substr(eq + 1);
                    batch->Write(section, std::string_view(line).substr(0, eq),
                                 ValueOrRemove(value));
                }
            }
        }
        for (const auto& [key, value] : DescriptorPendingSettings(descriptor)) {
            if (ini::NamesEqual(key, "SaveRoute") || !PlainKey(key)) continue;
            std::string line = SingleLine(value);
            batch->Write(section, key, ValueOrRemove(line));
        }
    }

    std::vector<std::string> names;
    names.reserve(merged.size());
    for (const MergedConnection& m : merged) names.push_back(m.name);
    AddConnectionListChanges(batch, names);

    // With edits, only sections this page let go of may be removed: those of the loaded
    // connections it removed or renamed, and those that were orphans when it loaded. A section
    // another console created meanwhile is its business.
    std::unordered_set<std::string> removable;
    if (edits) {
        for (const std::string& section : edits->orphanSections)
            removable.insert(LowerAscii(section));
        std::vector<bool> carried(edits->loaded.size(), false);
        for (const ConnectionListEntry& e : entries) {
            if (e.origin < 0 || size_t(e.origin) >= edits->loaded.size()) continue;
            if (ini::NamesEqual(ConnectionSection(e.name),
                                ConnectionSection(edits->loaded[e.origin])))
                carried[e.origin] = true;
        }
        for (size_t i = 0; i < carried.size(); ++i)
            if (!carried[i]) removable.insert(LowerAscii(ConnectionSection(edits->loaded[i])));
    }
    for (const std::string& section : ini::SectionNames(path))
        if (IsOrphanedSection(section, names) && (!edits || removable.count(LowerAscii(section))))
            batch->RemoveSection(section);
    return merged;
}

bool ApplyConnectionItems(std::vector<std::string>* items, std::string* error,
                          ConnectionListEdits* edits) {
    SettingsBatch batch;
    std::vector<MergedConnection> merged;
    // Built under the file's write lock: the list merged with what another console wrote
    // cannot lose a connection that console saved a moment before.
    if (!batch.CommitBuilt(
            [&](SettingsBatch* b) { merged = BuildConnectionApply(*items, edits, b); })) {
        if (error)
            *error = "The connection settings could not be saved: " + LastSettingsWriteFailure();
        return false;
    }
    if (!edits) {
        for (std::string& item : *items) {
            size_t tab = item.find('\t');
            if (tab == std::string::npos) continue;
            size_t second = item.find('\t', tab + 1);
            if (second != std::string::npos) item.resize(second);
        }
        return true;
    }
    std::vector<std::string> next;
    next.reserve(merged.size());
    ConnectionListEdits fresh;
    for (size_t j = 0; j < merged.size(); ++j) {
        // Display texts are read again: another console may have renamed a route meanwhile.
        next.push_back(ConnectionItemText(merged[j].name));
        fresh.loaded.push_back(merged[j].name);
        fresh.origins.push_back(static_cast<int>(j));
    }
    *items = std::move(next);
    *edits = std::move(fresh);
    return true;
}

SmscStatusTexts BuildSmscStatus(long queueSize, bool gatewayActive,
                                const std::vector<std::string>& names,
                                const std::function<std::string(std::string_view)>& readStatus) {
    constexpr size_t kMaxDetail = 32767;
    SmscStatusTexts texts;
    if (queueSize > 0) {
        char buf[80];
        std::snprintf(buf, sizeof buf, "Outbound Message Queue:  %lu message%s",
                      static_cast<unsigned long>(queueSize), queueSize > 1 ? "s" : "");
        texts.queue = buf;
    } else if (queueSize == 0) {
        texts.queue = "Outbound Message Queue:  Empty";
    }
    if (!gatewayActive) {
        texts.status = "SMSC Status:  Service is NOT active";
        return texts;
    }
    for (const std::string& name : names) {
        std::string status = readStatus ? readStatus(name) : ReadConnectionStatus(name);
        if (status.empty()) continue;
        std::string route = ConnectionRouteName(name);
        std::string line = route;
        if (!ini::NamesEqual(route, name)) line.append(" (").append(name).append(")");
        line.append(" : ").append(status).append("\r\n");
        if (texts.detail.size() + line.size() > kMaxDetail) {
            texts.detail.append(line, 0, kMaxDetail - texts.detail.size());
            break;
        }
        texts.detail += line;
    }
    texts.status =
        texts.detail.empty() ? "SMSC Status:  All Connections OK" : "SMSC Status:  ERROR";
    return texts;
}

ConnectionKind ConnectionKindOf(std::string_view name) {
    for (const KindPrefix& k : kKindPrefixes)
        if (StartsWithNoCase(name, k.prefix)) return k.kind;
    return ConnectionKind::kModem;
}

std::string AndroidRouteName(std::string_view connectionName) {
    constexpr std::string_view kPrefix = "VelmSMSModem - ";
    if (!StartsWithNoCase(connectionName, kPrefix)) return {};
    std::string_view rest = connectionName.substr(kPrefix.size());
    std::string route(rest.substr(0, rest.find(':')));
    if (route.empty() || route == "." || route == ".." ||
        route.find_first_of("/\\") != std::string::npos || HasLineBreak(route))
        return {};
    return route;
}

bool RemoveAndroidMmsRoute(std::string_view connectionName,
                           const std::function<void(const std::string&)>& deleteUser,
                           const std::function<void(const std::string&)>& deleteTree) {
    std::string route = AndroidRouteName(connectionName);
    if (route.empty()) return false;
    std::string dir = GetVaspConfigDirectory() + "VASPOUT/" + route;
    std::string vasp = dir + "/VASP.INI";
    std::string protocol = ini::ReadString(vasp, "VASP", "Protocol");
    std::string server = ini::ReadString(vasp, "VASP", "Server");
    if (!ini::NamesEqual(protocol, "MM1") || !StartsWithNoCase(server, "velmsmsmodem_"))
        return false;
    if (deleteUser) deleteUser(route);
    if (deleteTree) deleteTree(dir);
    WriteMmscSetting("Outbound MMS Routing", route, std::nullopt);
    return true;
}
