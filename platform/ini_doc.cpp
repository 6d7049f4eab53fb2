// Parser of private-profile text into the compact form of ini_doc.h, and its look-ups.
#include "platform/ini_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ini::detail {

// Only spaces and tabs count as blanks here, so a stray CR or LF inside the view is kept.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A lowercase copy with the same length, used as the key of the edits' name maps so that "Net" and
// "NET" share one entry.
std::string Folded(std::string_view s) {
    std::string out(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) out[i] = Fold(s[i]);
    return out;
}

// Scans from pos to the first CR or LF. For "a\r\nb" and pos 0 it gives {0, 1, 3}. A pos at the
// end of the text gives {n, n, n}, which stops the callers' loops.
Line LineAt(std::string_view text, uint32_t pos) {
    const char* p = text.data();
    uint32_t n = uint32_t(text.size());
    uint32_t end = pos;
    while (end < n && p[end] != '\n' && p[end] != '\r') ++end;
    uint32_t next = end;
    if (next < n) {
        ++next;
        // A CR directly followed by LF is one line end; a lone CR or a lone LF each end a line
        // alone.
        if (p[end] == '\r' && next < n && p[next] == '\n') ++next;
    }
    return {pos, end, next};
}

// The key is everything before the first '=', so the value may hold '=': "  Name = a=b " gives key
// "Name" and value "a=b".
bool ParseKeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    if (start == line.size() || line[start] == ';' || line[start] == '[') return false;
    size_t eq = line.find('=', start);
    if (eq == std::string_view::npos) return false;
    std::string_view k = Trim(line.substr(start, eq - start));
    // A line such as "=x" has no key and is not a key line.
    if (k.empty()) return false;
    *key = k;
    *value = Trim(line.substr(eq + 1));
    return true;
}

// Anything after the ']' is ignored: "[ Net ] ;c" names "Net". Without a ']' the rest of the line
// is the name, so "[abc" names "abc".
bool ParseHeader(std::string_view line, std::string_view* name) {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() != '[') return false;
    size_t close = t.find(']');
    *name = Trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1));
    return true;
}

namespace {

// FNV-1a over the folded bytes, seeded so that one key name hashes apart in each section.
uint32_t HashName(std::string_view s, uint32_t seed) {
    uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
    for (char c : s) {
        h ^= uint8_t(Fold(c));
        h *= 16777619u;
    }
    return h;
}

constexpr uint32_t kSectionSeed = 0xFFFFFFFFu;

// A table of a power-of-two size at most three quarters full.
std::vector<Slot> NewTable(size_t count) {
    // Doubles from 16 until count is at most three quarters of the size: 12 keys give 16 slots, 13
    // give 32, none gives 16. At least one slot therefore stays empty, which is what ends the
    // probe loops below.
    size_t size = 16;
    while (size * 3 < count * 4) size *= 2;
    return std::vector<Slot>(size);
}

// Where a probe for hash starts and how it goes on (linear probing).
size_t Home(const std::vector<Slot>& table, uint32_t hash) {
    // The mask gives the remainder only because the size is a power of two.
    return hash & (table.size() - 1);
}

// Inserts unless an equal name is present (equal(off) tells); false when it was.
template <typename Equal>
bool Insert(std::vector<Slot>& table, uint32_t hash, uint32_t off, Equal equal) {
    // The loop leaves only at an empty slot or an equal name, so it relies on NewTable's sizing.
    // The hash is compared first, so equal() parses text only on a likely match.
    size_t mask = table.size() - 1;
    for (size_t i = Home(table, hash);; i = (i + 1) & mask) {
        Slot& s = table[i];
        if (s.off == kNone) {
            s = {off, hash};
            return true;
        }
        if (s.hash == hash && equal(s.off)) return false;
    }
}

template <typename Equal>
uint32_t Lookup(const std::vector<Slot>& table, uint32_t hash, Equal equal) {
    // A Doc that was never parsed has empty tables.
    if (table.empty()) return kNone;
    size_t mask = table.size() - 1;
    for (size_t i = Home(table, hash);; i = (i + 1) & mask) {
        const Slot& s = table[i];
        // Slots are never removed, so an empty slot proves the name is absent.
        if (s.off == kNone) return kNone;
        if (s.hash == hash && equal(s.off)) return s.off;
    }
}

// The key of the key line at off, scanned only up to its '=': the look-ups compare keys on
// every probe and need no value.
std::string_view KeyOfLine(std::string_view text, uint32_t off) {
    // Stops at the '=' or at the line end, which gives the same key as ParseKeyLine for a key
    // line.
    size_t i = off, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < n && text[i] != '=' && text[i] != '\r' && text[i] != '\n') ++i;
    return Trim(text.substr(start, i - start));
}

bool Fail(Fault* fault, int err, std::string what) {
    fault->err = err;
    fault->what = std::move(what);
    return false;
}

}  // namespace

std::string_view Doc::SectionName(uint32_t s) const {
    Line l = LineAt(text, sections[s]);
    std::string_view name;
    ParseHeader(std::string_view(text).substr(l.begin, l.end - l.begin), &name);
    return name;
}

// Only the first section of each name is in the table, so a later one of that name is never found.
uint32_t Doc::FindSection(std::string_view name) const {
    return Lookup(sectionTable, HashName(name, kSectionSeed),
                  [&](uint32_t s) { return NamesEqual(SectionName(s), name); });
}

void Doc::KeyAt(uint32_t off, std::string_view* key, std::string_view* value) const {
    Line l = LineAt(text, off);
    ParseKeyLine(std::string_view(text).substr(l.begin, l.end - l.begin), key, value);
}

// Key lines of every section share one table, so a slot whose hash matches may belong to another
// section. The offset must lie after this section's header and before the next one.
uint32_t Doc::FindKey(uint32_t section, std::string_view key) const {
    uint32_t lo = sections[section], hi = SectionEnd(section);
    return Lookup(keyTable, HashName(key, section), [&](uint32_t off) {
        return off > lo && off < hi && NamesEqual(KeyOfLine(text, off), key);
    });
}

// Binary search holds because Parse appends the section numbers in increasing order.
bool Doc::HasDuplicateKeys(uint32_t section) const {
    const auto& d = sectionsWithDuplicateKeys;
    auto it = std::lower_bound(d.begin(), d.end(), section);
    return it != d.end() && *it == section;
}

// Counts capacities rather than sizes, because the cache holds the reserved memory too.
size_t Doc::Bytes() const {
    return text.capacity() + sections.capacity() * sizeof(uint32_t) +
           (sectionTable.capacity() + keyTable.capacity()) * sizeof(Slot) +
           sectionsWithDuplicateKeys.capacity() * sizeof(uint32_t);
}

bool Parse(std::string text, Doc* doc, Fault* fault) {
    if (text.size() > kMaxFileSize)
        return Fail(fault, EFBIG, "is larger than " + std::to_string(kMaxFileSize >> 20) + " MB");
    if (std::memchr(text.data(), '\0', text.size()))
        return Fail(fault, EILSEQ, "holds NUL bytes (a binary file, or text saved as UTF-16)");
    doc->text = std::move(text);
    std::string_view t(doc->text);
    doc->start = t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    // The first line end decides: "a\rb" gives "\r". Text without any line end keeps the Doc's
    // default "\n".
    size_t firstEnd = t.find_first_of("\r\n");
    if (firstEnd != std::string_view::npos) {
        if (t[firstEnd] == '\n')
            doc->eol = "\n";
        else if (firstEnd + 1 < t.size() && t[firstEnd + 1] == '\n')
            doc->eol = "\r\n";
        else
            doc->eol = "\r";
    }
    // First pass: check the lines and count sections and keys, so each table is made once at
    // its final size (growing it would hold two tables at once).
    size_t keys = 0, lineNo = 0;
    bool inSection = false;
    // Lines before the first header belong to no section and are not counted as keys.
    for (uint32_t pos = doc->start; pos < t.size();) {
        Line l = LineAt(t, pos);
        ++lineNo;
        if (l.end - l.begin > kMaxLineLength)
            return Fail(fault, EOVERFLOW,
                        "has a line longer than " + std::to_string(kMaxLineLength) +
                            " bytes (line " + std::to_string(lineNo) + ")");
        std::string_view line = t.substr(l.begin, l.end - l.begin), a, b;
        if (ParseHeader(line, &a)) {
            doc->sections.push_back(l.begin);
            inSection = true;
        } else if (inSection && ParseKeyLine(line, &a, &b)) {
            ++keys;
        }
        pos = l.next;
    }
    // Drops the slack of push_back, since the parsed copy may stay cached.
    doc->sections.shrink_to_fit();
    doc->sectionTable = NewTable(doc->sections.size());
    doc->keyTable = NewTable(keys);
    for (uint32_t s = 0; s < doc->sections.size(); ++s) {
        std::string_view name = doc->SectionName(s);
        if (!Insert(doc->sectionTable, HashName(name, kSectionSeed), s,
                    [&](uint32_t o) { return NamesEqual(doc->SectionName(o), name); })) {
            doc->duplicateSections = true;  // a later section of a name is kept, never looked up
        }
        bool duplicates = false;
        // The second pass inserts each section's keys, scanning only between its header and the
        // next header.
        for (uint32_t pos = doc->BodyStart(s), end = doc->SectionEnd(s); pos < end;) {
            Line l = LineAt(t, pos);
            std::string_view k, v;
            if (ParseKeyLine(t.substr(l.begin, l.end - l.begin), &k, &v)) {
                // Keys of earlier sections lie before this header, so the offset test keeps a
                // same-hash key there from counting as a duplicate. Later sections are not
                // inserted yet.
                bool added = Insert(doc->keyTable, HashName(k, s), l.begin, [&](uint32_t o) {
                    return o > doc->sections[s] && NamesEqual(KeyOfLine(t, o), k);
                });
                // On a duplicate, the first line of the name stays in the table and is the one
                // that reads find.
                duplicates |= !added;
            }
            pos = l.next;
        }
        // Sections are visited in increasing order, which keeps this list sorted for
        // HasDuplicateKeys.
        if (duplicates) doc->sectionsWithDuplicateKeys.push_back(s);
    }
    return true;
}

}  // namespace ini::detail
