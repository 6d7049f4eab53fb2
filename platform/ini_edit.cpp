// The changes of one batch over a parsed file, and the rewrite that streams the file out with
// them: comments, blank lines, odd lines and the spelling of untouched keys stay as they were
// written; only the line ends follow the file's first one.
#include "platform/ini_doc.h"

namespace ini::detail {
namespace {

// The section that name now stands for, or kNone; a section of the file is entered into the
// edits on first touch.
uint32_t LiveSection(const Doc& doc, std::string_view name, Edits* edits) {
    std::string folded = Folded(name);
    auto it = edits->names.find(folded);
    if (it != edits->names.end()) return it->second;
    uint32_t base = doc.FindSection(name);
    if (base == kNone) return kNone;
    auto known = edits->baseSection.find(base);
    if (known != edits->baseSection.end()) return uint32_t(known->second);
    Edits::Section s;
    s.base = base;
    edits->sections.push_back(std::move(s));
    uint32_t index = uint32_t(edits->sections.size() - 1);
    edits->baseSection[base] = index;
    edits->names[folded] = index;
    return index;
}

// Where the live key is: an added key (index into added), a line of the file (offset), or
// neither.
struct KeyPlace {
    size_t added = SIZE_MAX;
    uint32_t line = kNone;
};

KeyPlace FindLiveKey(const Doc& doc, const Edits& edits, const Edits::Section& s,
                     std::string_view key) {
    KeyPlace p;
    auto it = s.addedAt.find(Folded(key));
    if (it != s.addedAt.end() && !s.added[it->second].deleted) {
        p.added = it->second;
        return p;
    }
    if (s.base == kNone) return p;
    uint32_t off = doc.FindKey(s.base, key);
    if (off == kNone) return p;
    auto edited = edits.lines.find(off);
    if (edited != edits.lines.end() && !edited->second) return p;  // removed by this batch
    p.line = off;
    return p;
}

void RemoveSection(const Doc& doc, const std::string& name, Edits* edits) {
    uint32_t live = LiveSection(doc, name, edits);
    if (live == kNone) return;
    edits->sections[live].deleted = true;
    uint32_t base = edits->sections[live].base;
    if (base != kNone && doc.duplicateSections) {
        // Later sections of the same name go with the first, as they would surface otherwise.
        for (uint32_t s = base + 1; s < doc.sections.size(); ++s) {
            if (!NamesEqual(doc.SectionName(s), name)) continue;
            auto known = edits->baseSection.find(s);
            if (known != edits->baseSection.end()) {
                edits->sections[known->second].deleted = true;
                continue;
            }
            Edits::Section gone;
            gone.base = s;
            gone.deleted = true;
            edits->sections.push_back(std::move(gone));
            edits->baseSection[s] = edits->sections.size() - 1;
        }
    }
    edits->names[Folded(name)] = kNone;
}

void RemoveKey(const Doc& doc, Edits::Section& s, std::string_view key, Edits* edits) {
    KeyPlace p = FindLiveKey(doc, *edits, s, key);
    if (p.added != SIZE_MAX) s.added[p.added].deleted = true;
    if (p.line == kNone) return;
    edits->lines[p.line] = std::nullopt;
    if (!doc.HasDuplicateKeys(s.base)) return;
    // A later line of the same name would surface once the first is gone: remove them all.
    std::string_view text(doc.text);
    for (uint32_t pos = doc.BodyStart(s.base), end = doc.SectionEnd(s.base); pos < end;) {
        Line l = LineAt(text, pos);
        std::string_view k, v;
        if (ParseKeyLine(text.substr(l.begin, l.end - l.begin), &k, &v) && NamesEqual(k, key))
            edits->lines[l.begin] = std::nullopt;
        pos = l.next;
    }
}

void SetKey(const Doc& doc, Edits::Section& s, const std::string& key, const std::string& value,
            Edits* edits) {
    KeyPlace p = FindLiveKey(doc, *edits, s, key);
    if (p.added != SIZE_MAX) {
        s.added[p.added].value = value;
        return;
    }
    if (p.line != kNone) {
        // The stored spelling of the key is kept; the line is rewritten as key=value.
        std::string_view k, v;
        doc.KeyAt(p.line, &k, &v);
        std::string line;
        line.reserve(k.size() + 1 + value.size());
        line.append(k).append("=").append(value);
        edits->lines[p.line] = std::move(line);
        return;
    }
    s.added.push_back({key, value, false});
    s.addedAt[Folded(key)] = s.added.size() - 1;
}

}  // namespace

void ApplyChange(const Doc& doc, const Change& c, Edits* edits) {
    if (!c.key) {
        RemoveSection(doc, c.section, edits);
        return;
    }
    uint32_t live = LiveSection(doc, c.section, edits);
    if (!c.value) {
        if (live != kNone) RemoveKey(doc, edits->sections[live], *c.key, edits);
        return;
    }
    if (live == kNone) {
        Edits::Section s;
        s.name = c.section;
        edits->sections.push_back(std::move(s));
        live = uint32_t(edits->sections.size() - 1);
        edits->names[Folded(c.section)] = live;
    }
    SetKey(doc, edits->sections[live], *c.key, *c.value, edits);
}

bool Render(const Doc& doc, const Edits& edits, const std::function<bool(std::string_view)>& put) {
    std::string_view text(doc.text);
    std::string_view eol(doc.eol);
    auto putLine = [&](std::string_view line) { return put(line) && put(eol); };
    auto putAdded = [&](const Edits::Section* s) {
        if (!s) return true;
        for (const auto& a : s->added) {
            if (a.deleted) continue;
            if (!put(a.key) || !put("=") || !put(a.value) || !put(eol)) return false;
        }
        return true;
    };
    // A byte order mark stays in front of the first line.
    if (doc.start && !put(text.substr(0, doc.start))) return false;
    uint32_t firstSection = doc.sections.empty() ? uint32_t(text.size()) : doc.sections[0];
    for (uint32_t pos = doc.start; pos < firstSection;) {
        Line l = LineAt(text, pos);
        if (!putLine(text.substr(l.begin, l.end - l.begin))) return false;
        pos = l.next;
    }
    for (uint32_t s = 0; s < doc.sections.size(); ++s) {
        auto known = edits.baseSection.find(s);
        const Edits::Section* e =
            known == edits.baseSection.end() ? nullptr : &edits.sections[known->second];
        if (e && e->deleted) continue;
        Line header = LineAt(text, doc.sections[s]);
        if (!putLine(text.substr(header.begin, header.end - header.begin))) return false;
        // Blank lines are held back until a line with content follows: those at the end of the
        // section go after the keys this batch appends.
        uint32_t blanks = kNone;
        uint32_t end = doc.SectionEnd(s);
        for (uint32_t pos = header.next; pos < end;) {
            Line l = LineAt(text, pos);
            std::string_view line = text.substr(l.begin, l.end - l.begin);
            pos = l.next;
            if (Trim(line).empty()) {
                if (blanks == kNone) blanks = l.begin;
                continue;
            }
            for (uint32_t b = blanks; b != kNone && b < l.begin;) {
                Line bl = LineAt(text, b);
                if (!putLine(text.substr(bl.begin, bl.end - bl.begin))) return false;
                b = bl.next;
            }
            blanks = kNone;
            if (e) {
                auto edited = edits.lines.find(l.begin);
                if (edited != edits.lines.end()) {
                    if (edited->second && !putLine(*edited->second)) return false;
                    continue;
                }
            }
            if (!putLine(line)) return false;
        }
        if (!putAdded(e)) return false;
        for (uint32_t b = blanks; b != kNone && b < end;) {
            Line bl = LineAt(text, b);
            if (!putLine(text.substr(bl.begin, bl.end - bl.begin))) return false;
            b = bl.next;
        }
    }
    for (const auto& s : edits.sections) {
        if (s.base != kNone || s.deleted) continue;
        if (!put("[") || !put(s.name) || !put("]") || !put(eol) || !putAdded(&s)) return false;
    }
    return true;
}

}  // namespace ini::detail
