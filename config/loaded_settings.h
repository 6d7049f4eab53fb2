// What a page loaded from the configuration files, so that its apply writes only the keys whose
// value the user changed since. A key the user did not touch is never written, so a value that
// another console or the gateway wrote meanwhile survives.
//
//   LoadedSettings loaded;                       // one per page, reset when the page is built
//   init:   SetText(w, ID, LoadSetting(&loaded, path, "MMSC", "HTTPPort", "8080"));
//   apply:  StageSetting(&loaded, path, "MMSC", "HTTPPort", GetText(w, ID));   // only if changed
//           if (!CommitSettings(&loaded)) ...report, keep the page's edits...
//
// Values compare exactly: a change of letter case is a change. A page that normalises what the
// user typed (a port "08080") stages the normalised text, so typing the loaded value again in
// another form writes nothing.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct LoadedSettings {
    // "path\nsection\nkey" with the names in lower case -> the value as loaded (the default
    // when the key was missing).
    std::unordered_map<std::string, std::string> values;
    // "path\nsection" of sections loaded whole: a key missing there was loaded as empty.
    std::unordered_set<std::string> sections;
    // Changes waiting for CommitSettings, in the order they were staged.
    struct Staged {
        std::string path, section, key, value;
    };
    std::vector<Staged> staged;
};

// Reads [section] key of the file (def when missing) and remembers the value read.
std::string LoadSetting(LoadedSettings* loaded, const std::string& path, std::string_view section,
                        std::string_view key, std::string_view def = {});
// Remembers every key of a section as it stands now (a missing section loads as empty).
void LoadSettingsSection(LoadedSettings* loaded, const std::string& path, std::string_view section);

// True when value differs from the value loaded for the key; a key that was never loaded
// counts as changed.
bool ChangedSinceLoad(const LoadedSettings& loaded, const std::string& path,
                      std::string_view section, std::string_view key, std::string_view value);

// Queues the value (empty removes the key) when it differs from the value loaded; true when it
// was queued.
bool StageSetting(LoadedSettings* loaded, const std::string& path, std::string_view section,
                  std::string_view key, std::string_view value);

// Writes what is queued with one rewrite per file; the written values then count as loaded.
// False (errno set) when a file could not be written: that file is left as it was and its values
// keep their old loaded state, so the next apply stages them again. The queue is empty after.
bool CommitSettings(LoadedSettings* loaded);
