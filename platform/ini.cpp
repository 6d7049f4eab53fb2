// Private-profile files: parser, cache of parsed copies, and crash-safe rewrites.
//
// A file is kept as its lines, grouped by section, so that a rewrite changes only the lines a
// change touches: comments, blank lines, odd lines and the spelling of untouched keys stay as
// they were written. Each section has a case-folded index of its keys, so a read or a change
// is a hash look-up whatever the file size.
#include "platform/ini.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ini {
namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string Folded(std::string_view s) {
    std::string out(s.size(), '\0');
    for (size_t i = 0; i < s.size(); ++i) out[i] = Fold(s[i]);
    return out;
}

// Folds into a reused buffer: the hot read path must not allocate.
const std::string& FoldedScratch(std::string_view s) {
    thread_local std::string scratch;
    scratch.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) scratch[i] = Fold(s[i]);
    return scratch;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One line of a section: a key line ("key=value") or anything else (comment, blank, a line
// without '='), which is kept as it stands.
struct Entry {
    std::string text;  // the line without its line end
    uint32_t keyPos = 0, keyLen = 0, valPos = 0, valLen = 0;
    bool isKey = false;
    bool deleted = false;
    std::string_view Key() const { return std::string_view(text).substr(keyPos, keyLen); }
    std::string_view Value() const { return std::string_view(text).substr(valPos, valLen); }
};

Entry MakeEntry(std::string text) {
    Entry e;
    e.text = std::move(text);
    std::string_view line(e.text);
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start])) ++start;
    size_t eq = line.find('=', start);
    if (eq == std::string_view::npos || start == line.size() || line[start] == ';' ||
        line[start] == '[')
        return e;
    std::string_view key = Trim(line.substr(start, eq - start));
    if (key.empty()) return e;
    std::string_view val = Trim(line.substr(eq + 1));
    e.isKey = true;
    e.keyPos = uint32_t(key.data() - line.data());
    e.keyLen = uint32_t(key.size());
    e.valPos = uint32_t(val.data() - line.data());
    e.valLen = uint32_t(val.size());
    return e;
}

Entry KeyEntry(std::string_view key, std::string_view value) {
    std::string text;
    text.reserve(key.size() + 1 + value.size());
    text.append(key).append("=").append(value);
    Entry e;
    e.text = std::move(text);
    e.isKey = true;
    e.keyPos = 0;
    e.keyLen = uint32_t(key.size());
    e.valPos = uint32_t(key.size() + 1);
    e.valLen = uint32_t(value.size());
    return e;
}

// Where a key lives: in the lines read from the file, or among the keys added since.
constexpr uint32_t kAdded = 0x80000000u;

struct Section {
    std::string name;
    std::string header;            // the header line as read ("[Name]" for new sections)
    std::vector<Entry> entries;    // lines read after the header
    size_t contentEnd = 0;         // entries from here on are the trailing blank lines
    std::vector<Entry> added;      // keys appended since, written before the trailing blanks
    std::unordered_map<std::string, uint32_t> index;  // folded key -> first position
    bool hasDuplicateKeys = false;
    bool deleted = false;

    Entry& At(uint32_t pos) { return (pos & kAdded) ? added[pos & ~kAdded] : entries[pos]; }
    const Entry& At(uint32_t pos) const {
        return (pos & kAdded) ? added[pos & ~kAdded] : entries[pos];
    }
};

struct Doc {
    std::vector<std::string> preamble;  // lines before the first section
    std::vector<Section> sections;
    std::unordered_map<std::string, uint32_t> sectionIndex;  // folded name -> first section
    std::string eol = "\n";

    const Section* Find(std::string_view name) const {
        auto it = sectionIndex.find(FoldedScratch(name));
        return it == sectionIndex.end() ? nullptr : &sections[it->second];
    }
    Section* Find(std::string_view name) {
        auto it = sectionIndex.find(FoldedScratch(name));
        return it == sectionIndex.end() ? nullptr : &sections[it->second];
    }
};

void IndexEntry(Section& s, uint32_t pos) {
    const Entry& e = s.At(pos);
    if (!e.isKey) return;
    auto res = s.index.emplace(Folded(e.Key()), pos);
    if (!res.second) s.hasDuplicateKeys = true;
}

void CloseSection(Section& s) {
    size_t end = s.entries.size();
    while (end > 0 && Trim(s.entries[end - 1].text).empty()) --end;
    s.contentEnd = end;
}

void AddSection(Doc& doc, Section s) {
    auto res = doc.sectionIndex.emplace(Folded(s.name), uint32_t(doc.sections.size()));
    (void)res;  // a later section of the same name is kept but never looked up
    doc.sections.push_back(std::move(s));
}

std::shared_ptr<Doc> Parse(std::string_view text) {
    auto doc = std::make_shared<Doc>();
    // The first line end decides the style a rewrite keeps.
    size_t firstEnd = text.find_first_of("\r\n");
    if (firstEnd != std::string_view::npos) {
        if (text[firstEnd] == '\n')
            doc->eol = "\n";
        else if (firstEnd + 1 < text.size() && text[firstEnd + 1] == '\n')
            doc->eol = "\r\n";
        else
            doc->eol = "\r";
    }
    Section* cur = nullptr;
    Section pending;
    bool havePending = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next;
        if (end == std::string_view::npos) {
            end = text.size();
            next = end;
        } else {
            next = end + 1;
            if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = next;
        std::string_view t = Trim(line);
        if (!t.empty() && t.front() == '[') {
            if (havePending) {
                CloseSection(pending);
                AddSection(*doc, std::move(pending));
            }
            pending = Section();
            havePending = true;
            size_t close = t.find(']');
            std::string_view name = t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1);
            pending.name = std::string(Trim(name));
            pending.header = std::string(line);
            cur = &pending;
            continue;
        }
        if (!cur) {
            doc->preamble.emplace_back(line);
            continue;
        }
        cur->entries.push_back(MakeEntry(std::string(line)));
        IndexEntry(*cur, uint32_t(cur->entries.size() - 1));
    }
    if (havePending) {
        CloseSection(pending);
        AddSection(*doc, std::move(pending));
    }
    return doc;
}

std::string Render(const Doc& doc) {
    std::string out;
    size_t guess = 0;
    for (const auto& l : doc.preamble) guess += l.size() + 2;
    for (const auto& s : doc.sections)
        for (const auto& e : s.entries) guess += e.text.size() + 2;
    out.reserve(guess + 4096);
    auto put = [&](std::string_view l) { out.append(l).append(doc.eol); };
    for (const auto& l : doc.preamble) put(l);
    for (const auto& s : doc.sections) {
        if (s.deleted) continue;
        put(s.header);
        for (size_t i = 0; i < s.contentEnd; ++i)
            if (!s.entries[i].deleted) put(s.entries[i].text);
        for (const auto& e : s.added)
            if (!e.deleted) put(e.text);
        for (size_t i = s.contentEnd; i < s.entries.size(); ++i)
            if (!s.entries[i].deleted) put(s.entries[i].text);
    }
    return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Names that would change the file's structure if written are refused.
bool SafeChange(const Change& c) {
    if (c.section.empty() || HasLineBreak(c.section) || c.section.find(']') != std::string::npos)
        return false;
    if (c.key) {
        std::string_view k = Trim(*c.key);
        if (k.empty() || k.size() != c.key->size() || HasLineBreak(k) ||
            k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
            return false;
    }
    if (c.value && HasLineBreak(*c.value)) return false;
    return true;
}

void RemoveKey(Section& s, std::string_view key) {
    auto it = s.index.find(FoldedScratch(key));
    if (it == s.index.end()) return;
    s.At(it->second).deleted = true;
    s.index.erase(it);
    if (!s.hasDuplicateKeys) return;
    // A later line of the same name would surface once the first is gone: remove them all.
    for (auto* list : {&s.entries, &s.added})
        for (auto& e : *list)
            if (!e.deleted && e.isKey && NamesEqual(e.Key(), key)) e.deleted = true;
}

void ApplyOne(Doc& doc, const Change& c) {
    if (!c.key) {
        auto it = doc.sectionIndex.find(Folded(c.section));
        if (it == doc.sectionIndex.end()) return;
        doc.sectionIndex.erase(it);
        for (auto& s : doc.sections)
            if (!s.deleted && NamesEqual(s.name, c.section)) s.deleted = true;
        return;
    }
    Section* s = doc.Find(c.section);
    if (!c.value) {
        if (s) RemoveKey(*s, *c.key);
        return;
    }
    if (!s) {
        Section ns;
        ns.name = c.section;
        ns.header = "[" + c.section + "]";
        AddSection(doc, std::move(ns));
        s = &doc.sections.back();
    }
    auto it = s->index.find(FoldedScratch(*c.key));
    if (it != s->index.end()) {
        Entry& e = s->At(it->second);
        // The stored spelling of the key is kept; the line is rewritten as key=value.
        e = KeyEntry(std::string(e.Key()), *c.value);
        return;
    }
    s->added.push_back(KeyEntry(*c.key, *c.value));
    IndexEntry(*s, kAdded | uint32_t(s->added.size() - 1));
}

// ---- cache ----

struct StatKey {
    dev_t dev;
    ino_t ino;
    off_t size;
    long sec, nsec;
    bool operator==(const StatKey& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && sec == o.sec && nsec == o.nsec;
    }
};

StatKey KeyOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, long(st.st_mtim.tv_sec), long(st.st_mtim.tv_nsec)};
}

struct Cached {
    StatKey key;
    std::shared_ptr<const Doc> doc;
};

std::mutex gCacheLock;
std::unordered_map<std::string, Cached>& Cache() {
    static auto* cache = new std::unordered_map<std::string, Cached>();
    return *cache;
}

bool ReadAll(int fd, std::string* out) {
    out->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out->append(buf, size_t(n));
    }
}

// The parsed file, or nullptr when it cannot be read. An empty document stands for a missing
// file when missingIsEmpty is set (the writer's view).
std::shared_ptr<const Doc> Load(const std::string& path, bool missingIsEmpty) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return missingIsEmpty && errno == ENOENT ? std::make_shared<Doc>() : nullptr;
    }
    StatKey key = KeyOf(st);
    {
        std::lock_guard<std::mutex> g(gCacheLock);
        auto it = Cache().find(path);
        if (it != Cache().end() && it->second.key == key) return it->second.doc;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return missingIsEmpty && errno == ENOENT ? std::make_shared<Doc>() : nullptr;
    std::string text;
    bool ok = ReadAll(fd, &text) && fstat(fd, &st) == 0;
    close(fd);
    if (!ok) return nullptr;
    std::shared_ptr<const Doc> doc = Parse(text);
    // Cache under the identity of what was read; if the file changed while it was read, the
    // next stat differs and it is read again.
    std::lock_guard<std::mutex> g(gCacheLock);
    Cache()[path] = Cached{KeyOf(st), doc};
    return doc;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes go to the file a symbolic link points at, so that the link stays a link.
std::string RealTarget(const std::string& path) {
    char buf[PATH_MAX];
    std::string cur = path;
    for (int hops = 0; hops < 16; ++hops) {
        ssize_t n = readlink(cur.c_str(), buf, sizeof buf - 1);
        if (n < 0) return cur;
        std::string target(buf, size_t(n));
        cur = (target[0] == '/') ? target : DirOf(cur) + "/" + target;
    }
    return cur;
}

bool WriteFully(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Replaces the file with text: temporary file beside it, fsync, rename, fsync of the directory.
bool ReplaceFile(const std::string& path, const std::string& text, struct stat* written) {
    std::string dir = DirOf(path);
    std::string tmpl = dir + "/." + BaseOf(path) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old;
    if (stat(path.c_str(), &old) == 0) {
        // Keep the file's mode and owner (root editing the gateway's file must not take it).
        if (fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM) { /* best effort */ }
        if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) { /* best effort */ }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    bool ok = WriteFully(fd, text) && fsync(fd) == 0 && fstat(fd, written) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        unlink(name.data());
        errno = saved;
        return false;
    }
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

// Serialises writers of one file across processes. The lock sits on a file of its own beside
// the INI file, because the INI file itself is replaced by every write.
struct WriteLock {
    int fd = -1;
    explicit WriteLock(const std::string& path) {
        std::string lockPath = DirOf(path) + "/." + BaseOf(path) + ".lock";
        fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~WriteLock() {
        if (fd >= 0) close(fd);  // closing releases the lock
    }
};

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(a[i]) != Fold(b[i])) return false;
    return true;
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view def) {
    auto doc = Load(path, false);
    if (!doc) return std::string(def);
    const Section* s = doc->Find(section);
    if (!s) return std::string(def);
    auto it = s->index.find(FoldedScratch(Trim(key)));
    if (it == s->index.end()) return std::string(def);
    return std::string(s->At(it->second).Value());
}

bool HasKey(const std::string& path, std::string_view section, std::string_view key) {
    auto doc = Load(path, false);
    if (!doc) return false;
    const Section* s = doc->Find(section);
    return s && s->index.count(FoldedScratch(Trim(key))) > 0;
}

bool ReadSection(const std::string& path, std::string_view section, std::vector<std::string>* lines) {
    lines->clear();
    auto doc = Load(path, false);
    if (!doc) return false;
    const Section* s = doc->Find(section);
    if (!s) return false;
    auto take = [&](const Entry& e) {
        if (!e.deleted && e.isKey) lines->push_back(std::string(e.Key()) + "=" + std::string(e.Value()));
    };
    for (const auto& e : s->entries) take(e);
    for (const auto& e : s->added) take(e);
    return true;
}

std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<std::string> names;
    auto doc = Load(path, false);
    if (!doc) return names;
    for (const auto& s : doc->sections) {
        auto it = doc->sectionIndex.find(Folded(s.name));
        if (!s.deleted && it != doc->sectionIndex.end() && &doc->sections[it->second] == &s)
            names.push_back(s.name);
    }
    return names;
}

bool Apply(const std::string& path, const std::vector<Change>& changes) {
    for (const auto& c : changes) {
        if (!SafeChange(c)) {
            errno = EINVAL;
            return false;
        }
    }
    if (changes.empty()) return true;
    std::string target = RealTarget(path);
    WriteLock lock(target);
    if (lock.fd < 0) return false;
    // Read under the lock, so that a key another writer added a moment ago is kept.
    auto current = Load(target, true);
    if (!current) return false;
    auto doc = std::make_shared<Doc>(*current);
    for (const auto& c : changes) ApplyOne(*doc, c);
    std::string text = Render(*doc);
    struct stat st;
    if (!ReplaceFile(target, text, &st)) return false;
    // The freshly written file is parsed again rather than reusing doc, so the cached copy is
    // exactly what a reader of the file would parse.
    std::shared_ptr<const Doc> fresh = Parse(text);
    std::lock_guard<std::mutex> g(gCacheLock);
    Cache()[target] = Cached{KeyOf(st), fresh};
    if (target != path) Cache().erase(path);
    return true;
}

bool WriteString(const std::string& path, std::string_view section, std::string_view key,
                 std::string_view value) {
    return Apply(path, {Change{std::string(section), std::string(key), std::string(value)}});
}

bool DeleteKey(const std::string& path, std::string_view section, std::string_view key) {
    return Apply(path, {Change{std::string(section), std::string(key), std::nullopt}});
}

bool DeleteSection(const std::string& path, std::string_view section) {
    return Apply(path, {Change{std::string(section), std::nullopt, std::nullopt}});
}

void DropCache() {
    std::lock_guard<std::mutex> g(gCacheLock);
    Cache().clear();
}

}  // namespace ini
