// Private-profile (INI) files: the exact semantics the gateway and the console share.
//
// Section and key names compare without regard to ASCII case; values are kept byte for
// byte. A write replaces the key or appends it at the end of its section (adding the
// section at the end of the file); writing no value removes the key; writing no key removes
// the section. Files written elsewhere with CR LF or without a final line end read
// correctly, and a rewrite keeps the file's line-end style (and a UTF-8 byte order mark).
//
// Reads come from a parsed copy that is reused while the file is unchanged (device, inode,
// size, modification time in nanoseconds). The copy is the file's text plus an index of
// offsets into it; a stale copy is dropped before the file is parsed again. Every write is
// read-modify-write under flock on a lock file beside it, written to a temporary file in the
// same directory, fsync'd and renamed over the original: a crash or a second writer never
// leaves a torn file or loses another writer's key.
//
// A file the reader does not accept is never written over: reads give their defaults (and
// CheckFile says why), every write fails with errno set and LastFailure saying why. Nor is a
// write-protected file replaced: a file without any write permission bit is refused for root
// too, and a user without write permission on the file is refused though the directory would
// let the rename through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ini {

// What the reader accepts. The gateway's own files hold values of up to 32767 bytes (lists
// and descriptors) and a few MB in all (routing lists of thousands of entries per connection);
// a longer line or a bigger file is not one of its files. NUL bytes mark a binary file, or
// text saved as UTF-16, whose keys the reader would not find.
constexpr size_t kMaxLineLength = 65536;                 // bytes, without the line end
constexpr uint64_t kMaxFileSize = 256ull * 1024 * 1024;  // bytes

// The value of [section] key, or def when the file, the section or the key is missing.
std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view def = {});

// True when [section] key exists (even with an empty value).
bool HasKey(const std::string& path, std::string_view section, std::string_view key);

// The whole section as "key=value" texts in file order; false when the section is missing.
bool ReadSection(const std::string& path, std::string_view section,
                 std::vector<std::string>* lines);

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
// False (with errno set, and LastFailure) when the file could not be written; the file is
// then unchanged. Refused: names or values that would change the file's structure or make a
// line longer than kMaxLineLength (EINVAL); a write-protected file (EACCES); a file the
// reader does not accept (its errno); a file whose writes were refused (EPERM).
bool Apply(const std::string& path, const std::vector<Change>& changes);

// Apply with changes computed while the file's write lock is held: build runs after the file
// has been read under the lock, so reads it makes (ReadString, ReadSection, SectionNames of the
// same path) see the file as it stands then, and a change derived from the file (a list merged
// with what another console wrote) cannot lose a write that came a moment before. build
// returning false writes nothing (errno as it left it). Same refusals as Apply.
using ChangeBuilder = std::function<bool(std::vector<Change>* changes)>;
bool ApplyBuilt(const std::string& path, const ChangeBuilder& build);

// Single-change forms of Apply.
bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value);
bool DeleteKey(const std::string& path, std::string_view section, std::string_view key);
bool DeleteSection(const std::string& path, std::string_view section);

// True when the file exists and the reader accepts it. Otherwise false, with LastFailure
// saying why ("... is a directory", "... cannot be read: Permission denied", "... holds NUL
// bytes ...", "... has a line longer than ...", "... does not exist").
bool CheckFile(const std::string& path);

// Creates the file empty when nothing of that name exists (an existing file, whatever it is,
// is left alone); false with LastFailure when it could not be created.
bool CreateIfMissing(const std::string& path);

// Refuses every later write to the file in this process: for a file that could not be read
// when the program started, whose settings the program therefore never saw. why is the
// reason found then (as LastFailure gave it); a refused write fails with EPERM and
// LastFailure repeats it.
void RefuseWrites(const std::string& path, const std::string& why);

// Why the last failing call of this thread failed, naming the file: "/d/MMSC.INI is
// write-protected (mode 0444)". For the "Unable to write ..." messages of callers; kept until
// the next failure, like errno.
std::string LastFailure();

// Drops every cached parse, so the next read sees the files as they now stand, and gives the
// memory back.
void DropCache();

// ASCII case-insensitive equality, as names compare.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace ini
