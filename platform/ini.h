// Private-profile (INI) files: the exact semantics the gateway and the console share.
//
// Section and key names compare without regard to ASCII case; values are kept byte for
// byte. A write replaces the key or appends it at the end of its section (adding the
// section at the end of the file); writing no value removes the key; writing no key removes
// the section. Files written elsewhere with CR LF or without a final line end read
// correctly, and a rewrite keeps the file's line-end style.
//
// Reads come from a parsed copy that is reused while the file is unchanged (device, inode,
// size, modification time in nanoseconds). Every write is read-modify-write under flock on
// a lock file beside it, written to a temporary file in the same directory, fsync'd and
// renamed over the original: a crash or a second writer never leaves a torn file or loses
// another writer's key.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// The value of [section] key, or def when the file, the section or the key is missing.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view def = {});

// True when [section] key exists (even with an empty value).
bool HasKey(const std::string& path, std::string_view section, std::string_view key);

// The whole section as "key=value" texts in file order; false when the section is missing.
bool ReadSection(const std::string& path, std::string_view section, std::vector<std::string>* lines);

// The names of all sections in file order.
std::vector<std::string> SectionNames(const std::string& path);

// One change: key and value given = set; value absent = remove the key; key absent = remove
// the section.
struct Change {
    std::string section;
    std::optional<std::string> key;
    std::optional<std::string> value;
};

// Applies the changes in order with one rewrite of the file; creates the file when missing.
// False (with errno set) when the file could not be written; the file is then unchanged.
bool Apply(const std::string& path, const std::vector<Change>& changes);

// Single-change forms of Apply.
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);
bool DeleteKey(const std::string& path, std::string_view section, std::string_view key);
bool DeleteSection(const std::string& path, std::string_view section);

// Drops every cached parse, so the next read sees the files as they now stand.
void DropCache();

// ASCII case-insensitive equality, as names compare.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace ini
