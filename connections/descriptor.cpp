// The connection descriptor: parsing, look-up with the stored section as fall-back, building the
// returned descriptor, and the display text of a connection.
#include "connections/descriptor.h"

#include <unordered_set>

#include "config/connections.h"
#include "config/settings.h"

namespace {

// StoredValue returns a reference, so the empty value for missing keys must outlive every call.
const std::string kEmpty;

// Calls fn(key, value) for every pending field with "=" and a non-empty key, in order.
template <typename Fn>
void ForEachPending(std::string_view descriptor, Fn fn) {
    size_t tab = descriptor.find('\t');
    while (tab != std::string_view::npos) {
        size_t start = tab + 1;
        size_t next = descriptor.find('\t', start);
        std::string_view field = descriptor.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        size_t eq = field.find('=');
        if (eq != std::string_view::npos && eq > 0) fn(field.substr(0, eq), field.substr(eq + 1));
        tab = next;
    }
}

}  // namespace

// Five is the length of "TEST:"; the prefix is matched with case ignored, so "test:" is removed as
// well.
bool TakeTestPrefix(std::string* descriptor) {
    if (!StartsWithNoCase(*descriptor, "TEST:")) return false;
    descriptor->erase(0, 5);
    return true;
}

std::string_view DescriptorName(std::string_view descriptor) {
    // With no TAB, find gives npos and the whole descriptor is the name.
    return descriptor.substr(0, descriptor.find('\t'));
}

bool DescriptorHasPending(std::string_view descriptor) {
    return descriptor.find('\t') != std::string_view::npos;
}

std::vector<std::pair<std::string, std::string>> DescriptorPendingSettings(
    std::string_view descriptor) {
    std::vector<std::pair<std::string, std::string>> out;
    ForEachPending(descriptor, [&](std::string_view key, std::string_view value) {
        out.emplace_back(std::string(key), std::string(value));
    });
    return out;
}

bool DescriptorLookup(std::string_view descriptor, std::string_view key, std::string* value) {
    bool found = false;
    ForEachPending(descriptor, [&](std::string_view k, std::string_view v) {
        // Scanning goes on after a match, but the found flag keeps the first matching field's
        // value, the same rule LoadConnectionSettings follows.
        if (!found && ini::NamesEqual(k, key)) {
            found = true;
            *value = std::string(v);
        }
    });
    return found;
}

StoredSection ReadStoredSection(std::string_view connectionName) {
    StoredSection stored;
    // An empty name reads no file and gives an empty section name and no values.
    if (connectionName.empty()) return stored;
    stored.section = ConnectionSection(connectionName);
    std::vector<std::string> lines;
    // When the section cannot be read, the section name stays set but there are no values, so
    // every key reads as absent.
    if (!ini::ReadSection(SmsgwIniPath(), stored.section, &lines)) return stored;
    stored.values.reserve(lines.size());
    for (const std::string& line : lines) {
        size_t eq = line.find('=');
        // Lines without "=" are not settings. Keys are lower-cased and each value is taken after
        // the first "=", so "A=b=c" stores "a" -> "b=c".
        if (eq == std::string::npos) continue;
        // emplace keeps the first of duplicate keys, as a private-profile read does.
        stored.values.emplace(LowerAscii(std::string_view(line).substr(0, eq)),
                              line.substr(eq + 1));
    }
    return stored;
}

const std::string& StoredValue(const StoredSection& stored, std::string_view key) {
    auto it = stored.values.find(LowerAscii(key));
    return it == stored.values.end() ? kEmpty : it->second;
}

bool StoredHas(const StoredSection& stored, std::string_view key) {
    return stored.values.count(LowerAscii(key)) != 0;
}

ConnectionSettings LoadConnectionSettings(std::string_view descriptor) {
    ConnectionSettings settings;
    settings.name = std::string(DescriptorName(descriptor));
    ForEachPending(descriptor, [&](std::string_view key, std::string_view value) {
        // emplace keeps the first field for a key, so "\tX=1\tx=2" leaves "x" -> "1".
        settings.pending.emplace(LowerAscii(key), std::string(value));
    });
    settings.stored = ReadStoredSection(settings.name);
    return settings;
}

// A pending value wins even when it is empty: with a pending "KeepAlive=" and a stored 30, the
// result is "", which the dialog shows as removed.
std::string SettingValue(const ConnectionSettings& settings, std::string_view key) {
    std::string lower = LowerAscii(key);
    auto it = settings.pending.find(lower);
    if (it != settings.pending.end()) return it->second;
    auto st = settings.stored.values.find(lower);
    return st == settings.stored.values.end() ? std::string() : st->second;
}

// Presence differs from SettingValue being non-empty: a stored "Key=" counts as present.
bool SettingPresent(const ConnectionSettings& settings, std::string_view key) {
    std::string lower = LowerAscii(key);
    return settings.pending.count(lower) != 0 || settings.stored.values.count(lower) != 0;
}

void AppendPending(std::string* descriptor, std::string_view key, std::string_view value) {
    descriptor->push_back('\t');
    descriptor->append(key);
    descriptor->push_back('=');
    descriptor->append(value);
}

void AppendIfChanged(std::string* descriptor, const StoredSection& stored, std::string_view key,
                     std::string_view value, bool exact) {
    // A missing stored key reads as empty, so an empty value for a key that is not stored appends
    // nothing.
    const std::string& old = StoredValue(stored, key);
    // Without exact, a stored "Yes" and a value "yes" count as the same and nothing is appended.
    bool same = exact ? old == value : ini::NamesEqual(old, value);
    if (!same) AppendPending(descriptor, key, value);
}

LoadedSettings LoadDialogBaseline(std::string_view descriptor) {
    LoadedSettings baseline;
    std::string_view name = DescriptorName(descriptor);
    if (!name.empty()) LoadSettingsSection(&baseline, SmsgwIniPath(), ConnectionSection(name));
    return baseline;
}

std::string DropUnchangedSettings(std::string_view returned, std::string_view incoming,
                                  const LoadedSettings& baseline) {
    std::string_view name = DescriptorName(returned);
    std::string_view openedWith = DescriptorName(incoming);
    std::string section = ConnectionSection(name);
    // When the dialog opened on a new connection, or the name now maps to another section, the
    // baseline does not describe that section and nothing is dropped.
    if (openedWith.empty() || !ini::NamesEqual(section, ConnectionSection(openedWith)))
        return std::string(returned);
    std::unordered_set<std::string> pendingBefore;
    // Keys the caller sent as pending were not loaded from the file, so those fields are always
    // kept.
    ForEachPending(incoming, [&](std::string_view key, std::string_view) {
        pendingBefore.insert(LowerAscii(key));
    });
    std::string out(name);
    out.reserve(returned.size());
    size_t tab = returned.find('\t');
    while (tab != std::string_view::npos) {
        size_t next = returned.find('\t', tab + 1);
        std::string_view field = returned.substr(
            tab + 1, next == std::string_view::npos ? std::string_view::npos : next - tab - 1);
        size_t eq = field.find('=');
        // A field is dropped only when it has a key, was not pending before, and ChangedSinceLoad
        // reports no change; fields without "=" are copied through.
        bool unchanged = eq != std::string_view::npos && eq > 0 &&
                         !pendingBefore.count(LowerAscii(field.substr(0, eq))) &&
                         !ChangedSinceLoad(baseline, SmsgwIniPath(), section, field.substr(0, eq),
                                           field.substr(eq + 1));
        if (!unchanged) {
            out.push_back('\t');
            out.append(field);
        }
        tab = next;
    }
    return out;
}

std::string ConnectionDisplayText(std::string_view descriptor) {
    std::string_view name = DescriptorName(descriptor);
    std::string route;
    // A pending RouteName wins even when empty; only when no field carries one is the stored
    // section asked.
    if (!DescriptorLookup(descriptor, "RouteName", &route))
        route = ReadSetting(ConnectionSection(name), "RouteName");
    return FormatConnectionDisplayText(route, name);
}
