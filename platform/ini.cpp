// Private-profile files: the cache of parsed copies, reads, and crash-safe rewrites that
// refuse files which must not be written over.
#include "platform/ini.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/ini_doc.h"

namespace ini {
namespace {

using detail::Doc;
using detail::Fault;

// ---- failures ----

thread_local std::string tLastFailure;

// Records why path failed (what follows the path: "is a directory") and sets errno.
void Fail(const std::string& path, int err, const std::string& what) {
    tLastFailure = path + " " + what;
    errno = err;
}

void FailErrno(const std::string& path, const char* doing) {
    int err = errno;
    Fail(path, err, std::string(doing) + ": " + std::strerror(err));
}

// Writes refused for the whole run: path -> the reason given. Objects rather than heap copies
// behind a pointer: a companion library that links this module and is unloaded frees them.
std::mutex gRefusedLock;
std::unordered_map<std::string, std::string>& Refused() {
    static std::unordered_map<std::string, std::string> refused;
    return refused;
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

// A parsed copy, or the reason the text of that version of the file was refused (so that a
// refused 50 MB file is not read again for every setting).
struct Cached {
    StatKey key;
    std::shared_ptr<const Doc> doc;
    Fault fault;
};

std::mutex gCacheLock;
std::unordered_map<std::string, Cached>& Cache() {
    static std::unordered_map<std::string, Cached> cache;
    return cache;
}

// Copies of at least this size give their pages back to the system when dropped: the
// allocator would otherwise keep tens of MB after one large file.
constexpr size_t kTrimAfterBytes = 4u << 20;

// Lets go of a parsed copy; the last holder of a large one hands the memory back.
void Release(std::shared_ptr<const Doc> doc) {
    if (!doc) return;
    bool large = doc->Bytes() >= kTrimAfterBytes;
    bool last = doc.use_count() == 1;
    doc.reset();
    if (large && last) malloc_trim(0);
}

// Takes path's entry out of the cache (its copy is released by the caller, outside the lock).
std::shared_ptr<const Doc> Evict(const std::string& path) {
    std::lock_guard<std::mutex> g(gCacheLock);
    auto it = Cache().find(path);
    if (it == Cache().end()) return nullptr;
    std::shared_ptr<const Doc> doc = std::move(it->second.doc);
    Cache().erase(it);
    return doc;
}

// Reads the whole regular file behind fd, whose size fstat gave; refuses to grow past the
// largest file the reader accepts.
bool ReadAll(int fd, off_t size, std::string* out) {
    out->clear();
    // One byte more than the file holds, so that the end is seen without growing the buffer
    // (growing would copy the whole text into one twice its size).
    out->resize(size_t(size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == out->size()) {
            if (out->size() > kMaxFileSize) {
                errno = EFBIG;
                return false;
            }
            out->resize(out->size() + 65536);
        }
        ssize_t n = read(fd, &(*out)[have], out->size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        have += size_t(n);
    }
    out->resize(have);
    if (out->capacity() > have + 65536) out->shrink_to_fit();  // the file shrank meanwhile
    return true;
}

// What stat tells of a file the reader cannot use: false with the failure recorded.
bool UsableKind(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        Fail(path, EISDIR, "is a directory");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        Fail(path, EINVAL, "is not a regular file");
        return false;
    }
    if (uint64_t(st.st_size) > kMaxFileSize) {
        Fail(path, EFBIG, "is larger than " + std::to_string(kMaxFileSize >> 20) + " MB");
        return false;
    }
    return true;
}

// The parsed file, or nullptr when it cannot be used (LastFailure and errno say why; a file
// that does not exist is no failure). An empty document stands for a missing file when
// missingIsEmpty is set (the writer's view).
std::shared_ptr<const Doc> Load(const std::string& path, bool missingIsEmpty) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return missingIsEmpty ? std::make_shared<Doc>() : nullptr;
        FailErrno(path, "cannot be read");
        return nullptr;
    }
    if (!UsableKind(path, st)) return nullptr;
    StatKey key = KeyOf(st);
    {
        std::lock_guard<std::mutex> g(gCacheLock);
        auto it = Cache().find(path);
        if (it != Cache().end() && it->second.key == key) {
            if (it->second.doc) return it->second.doc;
            Fail(path, it->second.fault.err, it->second.fault.what);
            return nullptr;
        }
    }
    // The stale copy goes before the new one is made, so that two copies of a large file are
    // never held at once.
    Release(Evict(path));
    // Non-blocking: a FIFO put in the file's place after the stat must not hang the reader.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT && missingIsEmpty) return std::make_shared<Doc>();
        FailErrno(path, "cannot be read");
        return nullptr;
    }
    bool statted = fstat(fd, &st) == 0;
    if (!statted) FailErrno(path, "cannot be read");
    if (!statted || !UsableKind(path, st)) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    std::string text;
    bool ok = ReadAll(fd, st.st_size, &text) && fstat(fd, &st) == 0;
    int err = errno;
    close(fd);
    if (!ok) {
        errno = err;
        if (err == EFBIG)
            Fail(path, EFBIG, "is larger than " + std::to_string(kMaxFileSize >> 20) + " MB");
        else
            FailErrno(path, "cannot be read");
        return nullptr;
    }
    auto doc = std::make_shared<Doc>();
    Fault fault;
    bool parsed = detail::Parse(std::move(text), doc.get(), &fault);
    // Cached under the identity of what was read; if the file changed while it was read, the
    // next stat differs and it is read again.
    std::lock_guard<std::mutex> g(gCacheLock);
    if (!parsed) {
        Cache()[path] = Cached{KeyOf(st), nullptr, fault};
        Fail(path, fault.err, fault.what);
        return nullptr;
    }
    Cache()[path] = Cached{KeyOf(st), doc, {}};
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

bool WriteFully(int fd, std::string_view data) {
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

// The file's text goes out in blocks of this size: a rewrite never holds a second copy.
constexpr size_t kWriteBlock = 256 * 1024;

// Replaces the file with what render puts: temporary file beside it, fsync, rename, fsync of
// the directory.
bool ReplaceFile(const std::string& path,
                 const std::function<bool(const std::function<bool(std::string_view)>&)>& render) {
    std::string dir = DirOf(path);
    std::string tmpl = dir + "/." + BaseOf(path) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old;
    if (stat(path.c_str(), &old) == 0) {
        // Keep the file's mode and owner (root editing the gateway's file must not take it).
        if (fchmod(fd, old.st_mode & 07777) != 0 && errno != EPERM) { /* best effort */
        }
        if (geteuid() == 0 && fchown(fd, old.st_uid, old.st_gid) != 0) { /* best effort */
        }
    } else {
        mode_t mask = umask(0);
        umask(mask);
        (void)fchmod(fd, 0666 & ~mask);
    }
    std::string block;
    block.reserve(kWriteBlock);
    auto put = [&](std::string_view s) {
        if (block.size() + s.size() > kWriteBlock) {
            if (!WriteFully(fd, block)) return false;
            block.clear();
            if (s.size() >= kWriteBlock) return WriteFully(fd, s);
        }
        block.append(s);
        return true;
    };
    bool ok = render(put) && WriteFully(fd, block) && fsync(fd) == 0;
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

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Names that would change the file's structure if written, and lines the reader would refuse,
// are not written.
bool SafeChange(const Change& c) {
    if (c.section.empty() || HasLineBreak(c.section) || c.section.find(']') != std::string::npos ||
        c.section.size() + 2 > kMaxLineLength)
        return false;
    if (c.key) {
        std::string_view k = detail::Trim(*c.key);
        if (k.empty() || k.size() != c.key->size() || HasLineBreak(k) ||
            k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';')
            return false;
    }
    if (c.key && c.value &&
        (HasLineBreak(*c.value) || c.value->find('\0') != std::string::npos ||
         c.key->size() + 1 + c.value->size() > kMaxLineLength))
        return false;
    return c.section.find('\0') == std::string::npos &&
           (!c.key || c.key->find('\0') == std::string::npos);
}

// Whether writes to path (or the file it leads to) are refused for this run, and why.
bool WritesRefused(const std::string& path, const std::string& target, std::string* why) {
    std::lock_guard<std::mutex> g(gRefusedLock);
    for (const std::string* p : {&path, &target}) {
        auto it = Refused().find(*p);
        if (it != Refused().end()) {
            *why = it->second;
            return true;
        }
    }
    return false;
}

// A file that exists but must not be replaced: no write permission bit at all (root's
// rename would otherwise go through), or none for this user.
bool WriteProtected(const std::string& target) {
    struct stat st;
    if (stat(target.c_str(), &st) != 0) return false;
    if ((st.st_mode & 0222) == 0) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        Fail(target, EACCES, std::string("is write-protected (mode ") + mode + ")");
        return true;
    }
    if (geteuid() != 0 && S_ISREG(st.st_mode) &&
        faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        FailErrno(target, "cannot be written");
        return true;
    }
    return false;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (detail::Fold(a[i]) != detail::Fold(b[i])) return false;
    return true;
}

std::string ReadString(const std::string& path, std::string_view section, std::string_view key,
                       std::string_view def) {
    auto doc = Load(path, false);
    if (!doc) return std::string(def);
    uint32_t s = doc->FindSection(section);
    if (s == detail::kNone) return std::string(def);
    uint32_t off = doc->FindKey(s, detail::Trim(key));
    if (off == detail::kNone) return std::string(def);
    std::string_view k, v;
    doc->KeyAt(off, &k, &v);
    return std::string(v);
}

bool HasKey(const std::string& path, std::string_view section, std::string_view key) {
    auto doc = Load(path, false);
    if (!doc) return false;
    uint32_t s = doc->FindSection(section);
    return s != detail::kNone && doc->FindKey(s, detail::Trim(key)) != detail::kNone;
}

bool ReadSection(const std::string& path, std::string_view section,
                 std::vector<std::string>* lines) {
    lines->clear();
    auto doc = Load(path, false);
    if (!doc) return false;
    uint32_t s = doc->FindSection(section);
    if (s == detail::kNone) return false;
    std::string_view text(doc->text);
    for (uint32_t pos = doc->BodyStart(s), end = doc->SectionEnd(s); pos < end;) {
        detail::Line l = detail::LineAt(text, pos);
        std::string_view k, v;
        if (detail::ParseKeyLine(text.substr(l.begin, l.end - l.begin), &k, &v)) {
            std::string line;
            line.reserve(k.size() + 1 + v.size());
            lines->push_back(line.append(k).append("=").append(v));
        }
        pos = l.next;
    }
    return true;
}

std::vector<std::string> SectionNames(const std::string& path) {
    std::vector<std::string> names;
    auto doc = Load(path, false);
    if (!doc) return names;
    for (uint32_t s = 0; s < doc->sections.size(); ++s) {
        std::string_view name = doc->SectionName(s);
        if (!doc->duplicateSections || doc->FindSection(name) == s) names.emplace_back(name);
    }
    return names;
}

// False (EINVAL, LastFailure) when a change would break the file's lines.
static bool SafeChanges(const std::string& path, const std::vector<Change>& changes) {
    for (const auto& c : changes) {
        if (!SafeChange(c)) {
            Fail(path, EINVAL,
                 "is not written: a section, key or value would break its lines or is too long");
            return false;
        }
    }
    return true;
}

bool Apply(const std::string& path, const std::vector<Change>& changes) {
    // Refused before the lock is taken: unsafe input never touches the file or its folder.
    if (!SafeChanges(path, changes)) return false;
    if (changes.empty()) return true;
    return ApplyBuilt(path, [&](std::vector<Change>* out) {
        *out = changes;
        return true;
    });
}

bool ApplyBuilt(const std::string& path, const ChangeBuilder& build) {
    std::string target = RealTarget(path);
    std::string why;
    if (WritesRefused(path, target, &why)) {
        tLastFailure = why + "; it is not written until the program is started again";
        errno = EPERM;
        return false;
    }
    if (WriteProtected(target)) return false;
    WriteLock lock(target);
    if (lock.fd < 0) {
        FailErrno(target, "cannot be written");
        return false;
    }
    // Read under the lock, so that a key another writer added a moment ago is kept.
    std::shared_ptr<const Doc> current = Load(target, true);
    if (!current) return false;
    // The changes are made now, from reads that see the file as it stands under the lock.
    std::vector<Change> changes;
    if (!build(&changes) || !SafeChanges(path, changes)) return false;
    if (changes.empty()) return true;
    detail::Edits edits;
    for (const auto& c : changes) detail::ApplyChange(*current, c, &edits);
    bool written = ReplaceFile(target, [&](const std::function<bool(std::string_view)>& put) {
        return detail::Render(*current, edits, put);
    });
    int err = errno;
    // The next read parses the file as written; the copy it replaces goes now.
    Release(Evict(target));
    if (target != path) Release(Evict(path));
    edits = detail::Edits();
    Release(std::move(current));
    if (!written) {
        errno = err;
        FailErrno(target, "cannot be written");
        return false;
    }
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

bool CheckFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        Fail(path, ENOENT, "does not exist");
        return false;
    }
    return Load(path, false) != nullptr;
}

bool CreateIfMissing(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return true;
    if (errno != ENOENT) {
        FailErrno(path, "cannot be read");
        return false;
    }
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        FailErrno(path, "cannot be created");
        return false;
    }
    close(fd);
    return true;
}

void RefuseWrites(const std::string& path, const std::string& why) {
    std::string target = RealTarget(path);
    std::lock_guard<std::mutex> g(gRefusedLock);
    Refused()[path] = why;
    Refused()[target] = why;
}

std::string LastFailure() {
    return tLastFailure;
}

void DropCache() {
    std::unordered_map<std::string, Cached> old;
    {
        std::lock_guard<std::mutex> g(gCacheLock);
        old.swap(Cache());
    }
    for (auto& entry : old) Release(std::move(entry.second.doc));
}

}  // namespace ini
