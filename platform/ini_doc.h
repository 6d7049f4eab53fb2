// The parsed form of one private-profile file, inside the INI module (not for other modules).
//
// The file's text is kept once, as read; nothing is copied out of it. Two open-addressing
// hash tables of 32-bit offsets into the text find a section by name and a key by section
// and name; a key line is parsed again from the text when it is read, which costs a few bytes
// of scanning and saves keeping every line as an object. A 50 MB file so takes the text plus
// about 16 bytes per key, where one string per line took twenty times the file.
//
// A rewrite never changes the parsed copy: the changes of one batch are collected as Edits
// over it and streamed out with the untouched lines (ini_edit.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ini.h"

namespace ini::detail {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// Inline: names are compared a byte at a time on every look-up.
inline char Fold(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}
std::string_view Trim(std::string_view s);
std::string Folded(std::string_view s);

// One line of the text: [begin, end) without its line end; next is where the next line starts
// (CR, LF and CR LF all end a line).
struct Line {
    uint32_t begin, end, next;
};
Line LineAt(std::string_view text, uint32_t pos);

// "key=value" with the blanks around both trimmed; false for comments, blank lines, section
// headers and lines without '=' or without a key.
bool ParseKeyLine(std::string_view line, std::string_view* key, std::string_view* value);
// "[name]" (blanks around the line and the name allowed, the "]" may be missing).
bool ParseHeader(std::string_view line, std::string_view* name);

struct Slot {
    uint32_t off = kNone;  // section number, or the offset of a key line
    uint32_t hash = 0;
};

struct Doc {
    std::string text;
    uint32_t start = 0;              // where the first line begins: after a UTF-8 byte order mark
    std::string eol = "\n";          // the first line end of the file: what a rewrite writes
    std::vector<uint32_t> sections;  // offset of each section header line, in file order
    std::vector<Slot> sectionTable;  // first section of each name
    std::vector<Slot> keyTable;      // first line of each key name within its section
    std::vector<uint32_t> sectionsWithDuplicateKeys;  // sorted section numbers
    bool duplicateSections = false;

    uint32_t SectionEnd(uint32_t s) const {
        return s + 1 < sections.size() ? sections[s + 1] : uint32_t(text.size());
    }
    // Where the section's lines begin, after its header line.
    uint32_t BodyStart(uint32_t s) const { return LineAt(text, sections[s]).next; }
    std::string_view SectionName(uint32_t s) const;
    // The first section of that name, or kNone.
    uint32_t FindSection(std::string_view name) const;
    // The offset of the first line of the section holding that key, or kNone.
    uint32_t FindKey(uint32_t section, std::string_view key) const;
    bool HasDuplicateKeys(uint32_t section) const;
    // The key line at offset: its key and value.
    void KeyAt(uint32_t off, std::string_view* key, std::string_view* value) const;
    // Bytes held by this copy (the text and the tables).
    size_t Bytes() const;
};

// What made a file unusable: errno and the reason after the file's name ("is a directory").
struct Fault {
    int err = 0;
    std::string what;
};

// Parses text (taken over) into doc. False with fault for text the reader does not accept:
// NUL bytes, a line longer than kMaxLineLength, more than kMaxFileSize bytes.
bool Parse(std::string text, Doc* doc, Fault* fault);

// ---- edits of one batch (ini_edit.cpp) ------------------------------------------------------

struct Edits {
    struct Added {
        std::string key, value;
        bool deleted = false;
    };
    // A section the batch touched: one of the file (base) or one the batch added.
    struct Section {
        uint32_t base = kNone;
        std::string name;  // of an added section
        bool deleted = false;
        std::vector<Added> added;                         // keys appended at its end
        std::unordered_map<std::string, size_t> addedAt;  // folded key -> index in added
    };
    std::vector<Section> sections;                     // in the order the batch touched them
    std::unordered_map<uint32_t, size_t> baseSection;  // section of the file -> index above
    // Folded name -> index above of the section now holding that name, or kNone when the
    // batch removed it; names not here are looked up in the file.
    std::unordered_map<std::string, uint32_t> names;
    // Key lines of the file the batch changed: the new line, or nothing when removed.
    std::unordered_map<uint32_t, std::optional<std::string>> lines;
};

void ApplyChange(const Doc& doc, const Change& change, Edits* edits);

// Writes the file as the edits leave it through put (false from put stops and fails).
bool Render(const Doc& doc, const Edits& edits, const std::function<bool(std::string_view)>& put);

}  // namespace ini::detail
