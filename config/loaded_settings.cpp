// The values a page loaded, and the apply that writes only what differs from them.
#include "config/loaded_settings.h"

#include <cerrno>
#include <optional>

#include "config/settings.h"
#include "platform/ini.h"

namespace {

// Section and key are lowered, but the path is not. "[MMSC] HTTPPort" and "[mmsc] httpport" of one
// file therefore share an entry, while two spellings of one path do not.
std::string SectionId(const std::string& path, std::string_view section) {
    return path + '\n' + LowerAscii(section);
}

std::string KeyId(const std::string& path, std::string_view section, std::string_view key) {
    return SectionId(path, section) + '\n' + LowerAscii(key);
}

}  // namespace

std::string LoadSetting(LoadedSettings* loaded, const std::string& path, std::string_view section,
                        std::string_view key, std::string_view def) {
    std::string value = ini::ReadString(path, section, key, def);
    // The read's result is remembered, so a missing key is stored as def. Staging def later counts
    // as unchanged.
    loaded->values[KeyId(path, section, key)] = value;
    return value;
}

void LoadSettingsSection(LoadedSettings* loaded, const std::string& path,
                         std::string_view section) {
    std::vector<std::string> lines;
    ini::ReadSection(path, section, &lines);
    std::unordered_set<std::string> seen;
    for (const std::string& line : lines) {
        // Lines without '=' are skipped. The key is the text before the first '=', compared in
        // lower case.
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string id = KeyId(path, section, std::string_view(line).substr(0, eq));
        // The first of duplicate keys is the one a read returns.
        if (seen.insert(id).second) loaded->values[id] = line.substr(eq + 1);
    }
    // Keys this page loaded singly before and that are gone now were loaded as missing.
    std::string prefix = SectionId(path, section) + '\n';
    for (auto& [id, value] : loaded->values)
        if (id.compare(0, prefix.size(), prefix) == 0 && !seen.count(id)) value.clear();
    // Recording the section lets ChangedSinceLoad treat any key never seen in it as loaded empty.
    loaded->sections.insert(SectionId(path, section));
}

// An exact key record decides first. Otherwise a whole-section load means a missing key was empty,
// so only a non-empty value is a change. A key never loaded at all always counts as changed.
bool ChangedSinceLoad(const LoadedSettings& loaded, const std::string& path,
                      std::string_view section, std::string_view key, std::string_view value) {
    auto it = loaded.values.find(KeyId(path, section, key));
    if (it != loaded.values.end()) return it->second != value;
    if (loaded.sections.count(SectionId(path, section))) return !value.empty();
    return true;
}

bool StageSetting(LoadedSettings* loaded, const std::string& path, std::string_view section,
                  std::string_view key, std::string_view value) {
    if (!ChangedSinceLoad(*loaded, path, section, key, value)) return false;
    loaded->staged.push_back({path, std::string(section), std::string(key), std::string(value)});
    return true;
}

bool CommitSettings(LoadedSettings* loaded) {
    std::vector<LoadedSettings::Staged> staged;
    // Swapping the queue out empties it before any write, so the entries of a failed file are
    // dropped, not kept for retry.
    staged.swap(loaded->staged);
    bool ok = true;
    int firstError = 0;
    std::vector<bool> done(staged.size(), false);
    // With staged files A, B, A, the first pass takes entries 0 and 2 for A and the second takes
    // entry 1 for B. The done marks put each entry in exactly one rewrite.
    for (size_t first = 0; first < staged.size(); ++first) {
        if (done[first]) continue;
        // Everything staged for this file goes into one rewrite, in staging order.
        const std::string& path = staged[first].path;
        std::vector<ini::Change> changes;
        std::vector<size_t> members;
        for (size_t i = first; i < staged.size(); ++i) {
            if (done[i] || staged[i].path != path) continue;
            done[i] = true;
            members.push_back(i);
            const LoadedSettings::Staged& s = staged[i];
            std::optional<std::string> value;
            if (!s.value.empty()) value = s.value;  // empty settings are removed, not stored
            changes.push_back({s.section, s.key, value});
        }
        if (!ini::Apply(path, changes)) {
            // Only the first failure's errno is kept and restored at the end, because later writes
            // may change errno.
            if (ok) firstError = errno;
            ok = false;
            continue;
        }
        // An empty value is remembered as "", which ChangedSinceLoad then matches against an empty
        // entry.
        for (size_t i : members)
            loaded->values[KeyId(path, staged[i].section, staged[i].key)] = staged[i].value;
    }
    if (!ok) errno = firstError;
    return ok;
}
