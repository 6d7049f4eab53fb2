// The event log store: EVENTLOG.DAT in the data directory, written under flock.
//
// Line forms:
//   "#next N"                                  first line after a clear: numbering goes on at N
//   "N<TAB>time<TAB>type<TAB>source<TAB>text"  one record; TAB, LF, CR and '\' escaped in text
#include "libs/smsuser/eventlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/smsuser/smsuser.h"

namespace {

// Past this size the older half of the store is dropped on the next write.
const off_t kMaxStoreBytes = 4 * 1024 * 1024;

std::string StorePath() {
    char dir[4096] = {0};
    GetProgramDataDirectory(dir);
    return std::string(dir) + "EVENTLOG.DAT";
}

std::string Escape(const char* s) {
    std::string out;
    for (; s && *s; ++s) {
        switch (*s) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += *s;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
        } else {
            out += s[i];
        }
    }
    return out;
}

struct Parsed {
    unsigned long next = 1;  // number the next record gets
    std::vector<VelmEventRecord> records;
    std::vector<std::string> lines;  // the record lines as stored
};

void CopyField(char* dst, size_t size, const std::string& src) {
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    memcpy(dst, src.data(), n);
    dst[n] = 0;
}

bool ParseRecord(const std::string& line, VelmEventRecord* r) {
    size_t t[4];
    size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        t[i] = line.find('\t', pos);
        if (t[i] == std::string::npos) return false;
        pos = t[i] + 1;
    }
    memset(r, 0, sizeof *r);
    r->recordNumber = strtoul(line.c_str(), nullptr, 10);
    r->timeGenerated = strtoll(line.c_str() + t[0] + 1, nullptr, 10);
    r->type = atoi(line.c_str() + t[1] + 1);
    CopyField(r->source, sizeof r->source, line.substr(t[2] + 1, t[3] - t[2] - 1));
    CopyField(r->message, sizeof r->message, Unescape(line.substr(t[3] + 1)));
    return r->recordNumber != 0;
}

Parsed ParseFd(int fd) {
    Parsed p;
    std::string text;
    char buf[65536];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // a torn last line (crash mid-write) is ignored
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, 6, "#next ") == 0) {
            unsigned long n2 = strtoul(line.c_str() + 6, nullptr, 10);
            if (n2 > p.next) p.next = n2;
            continue;
        }
        VelmEventRecord r;
        if (!ParseRecord(line, &r)) continue;
        p.records.push_back(r);
        p.lines.push_back(line);
        if (r.recordNumber >= p.next) p.next = r.recordNumber + 1;
    }
    return p;
}

// A writer that died mid-line left a line without its end: that partial record is cut off
// (under the exclusive lock), so it can never join the next record's line.
void DropTornTail(int fd) {
    off_t end = lseek(fd, 0, SEEK_END);
    off_t keep = end;
    char buf[4096];
    while (keep > 0) {
        off_t from =
            keep > static_cast<off_t>(sizeof buf) ? keep - static_cast<off_t>(sizeof buf) : 0;
        ssize_t n = pread(fd, buf, static_cast<size_t>(keep - from), from);
        if (n <= 0) return;
        ssize_t i = n - 1;
        while (i >= 0 && buf[i] != '\n') --i;
        if (i >= 0) {
            keep = from + i + 1;
            break;
        }
        keep = from;
    }
    if (keep != end && ftruncate(fd, keep) != 0) {
    }
}

// The number the next record gets, from the numbering line at the start and the last whole
// record line, without reading the whole store.
unsigned long NextNumber(int fd) {
    unsigned long next = 1;
    char head[64] = {0};
    ssize_t n = pread(fd, head, sizeof head - 1, 0);
    if (n > 6 && strncmp(head, "#next ", 6) == 0) next = strtoul(head + 6, nullptr, 10);
    off_t end = lseek(fd, 0, SEEK_END);
    const off_t kTail = 8192;
    off_t from = end > kTail ? end - kTail : 0;
    std::string tail(static_cast<size_t>(end - from), '\0');
    n = pread(fd, &tail[0], tail.size(), from);
    if (n <= 0) return next;
    tail.resize(static_cast<size_t>(n));
    size_t stop = tail.rfind('\n');
    while (stop != std::string::npos && stop > 0) {
        size_t start = tail.rfind('\n', stop - 1);
        std::string line = tail.substr(start == std::string::npos ? 0 : start + 1,
                                       stop - (start == std::string::npos ? 0 : start + 1));
        VelmEventRecord r;
        if ((start != std::string::npos || from == 0) && ParseRecord(line, &r)) {
            if (r.recordNumber >= next) next = r.recordNumber + 1;
            break;
        }
        if (start == std::string::npos) break;
        stop = start;
    }
    return next;
}

// Opens the store and takes the lock (shared for readers, exclusive for writers).
int OpenLocked(bool write) {
    std::string path = StorePath();
    int fd = open(path.c_str(), (write ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (flock(fd, write ? LOCK_EX : LOCK_SH) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool WriteAllAt(int fd, const std::string& text) {
    size_t off = 0;
    while (off < text.size()) {
        ssize_t w = write(fd, text.data() + off, text.size() - off);
        if (w <= 0) return false;
        off += static_cast<size_t>(w);
    }
    return true;
}

// Rewrites the store in place (under the exclusive lock) with a numbering line and lines.
bool Rewrite(int fd, unsigned long next, const std::vector<std::string>& lines) {
    std::string text = "#next " + std::to_string(next) + "\n";
    for (const std::string& l : lines) text += l + "\n";
    if (ftruncate(fd, 0) != 0) return false;
    lseek(fd, 0, SEEK_SET);
    return WriteAllAt(fd, text) && fsync(fd) == 0;
}

// Keeps the newer half of a store that outgrew its size (by bytes, from the first line that
// begins past the middle), moved to the front piece by piece under the exclusive lock, so a
// store of any size is trimmed without being held in memory. Returns the number the next
// record gets.
unsigned long DropOldestHalf(int fd, off_t size) {
    unsigned long next = NextNumber(fd);
    std::vector<char> buf(1 << 20);
    off_t from = size / 2;
    // The first line that begins past the middle.
    for (;;) {
        ssize_t n = pread(fd, buf.data(), buf.size(), from);
        if (n <= 0) {
            from = size;
            break;
        }
        const void* nl = memchr(buf.data(), '\n', static_cast<size_t>(n));
        if (nl) {
            from += static_cast<const char*>(nl) - buf.data() + 1;
            break;
        }
        from += n;
    }
    std::string head = "#next " + std::to_string(next) + "\n";
    off_t to = static_cast<off_t>(head.size());
    bool ok = pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    // The kept part lies after the numbering line: copying forward never overwrites what is
    // still to be copied.
    while (ok && from < size) {
        ssize_t n = pread(fd, buf.data(), buf.size(), from);
        if (n <= 0) break;
        ok = pwrite(fd, buf.data(), static_cast<size_t>(n), to) == n;
        from += n;
        to += n;
    }
    if (ftruncate(fd, to) != 0 || fsync(fd) != 0) {
    }
    return next;
}

int SyslogPriority(int type) {
    if (type == VELM_EVENT_ERROR || type == VELM_EVENT_AUDIT_FAILURE) return LOG_ERR;
    if (type == VELM_EVENT_WARNING) return LOG_WARNING;
    return LOG_INFO;
}

}  // namespace

extern "C" unsigned long EventLogWrite(const char* source, int type, const char* message) {
    syslog(LOG_DAEMON | SyslogPriority(type), "%s: %s", source ? source : "",
           message ? message : "");
    int fd = OpenLocked(true);
    if (fd < 0) return 0;
    struct stat st;
    unsigned long next;
    if (fstat(fd, &st) == 0 && st.st_size > kMaxStoreBytes) {
        next = DropOldestHalf(fd, st.st_size);
    } else {
        next = NextNumber(fd);
    }
    std::string src = Escape(source ? source : "");
    if (src.size() > 63) src.resize(63);
    char head[96];
    snprintf(head, sizeof head, "%lu\t%lld\t%d\t", next, static_cast<long long>(time(nullptr)),
             type);
    std::string line = head + src + "\t" + Escape(message) + "\n";
    DropTornTail(fd);
    lseek(fd, 0, SEEK_END);
    bool ok = WriteAllAt(fd, line);
    close(fd);
    return ok ? next : 0;
}

extern "C" int EventLogInfo(unsigned long* oldest, unsigned long* count) {
    *oldest = 0;
    *count = 0;
    int fd = OpenLocked(false);
    if (fd < 0) return 1;  // no store yet: an empty log
    Parsed p = ParseFd(fd);
    close(fd);
    if (!p.records.empty()) {
        *oldest = p.records.front().recordNumber;
        *count = p.records.size();
    }
    return 1;
}

extern "C" int EventLogRead(unsigned long from, VelmEventRecord* out, int max) {
    int fd = OpenLocked(false);
    if (fd < 0) return 0;
    Parsed p = ParseFd(fd);
    close(fd);
    int n = 0;
    for (const VelmEventRecord& r : p.records) {
        if (n >= max) break;
        if (r.recordNumber >= from) out[n++] = r;
    }
    return n;
}

extern "C" int EventLogClear(void) {
    int fd = OpenLocked(true);
    if (fd < 0) return 0;
    // Only the numbering goes on: the records need not be read (a large store would otherwise
    // be held in memory whole just to be dropped).
    bool ok = Rewrite(fd, NextNumber(fd), {});
    close(fd);
    return ok ? 1 : 0;
}

extern "C" void EventLogPath(char* buf, unsigned long size) {
    if (!buf || size == 0) return;
    std::string p = StorePath();
    snprintf(buf, size, "%s", p.c_str());
}

// ---- a store of any size, a piece at a time ------------------------------------------------

namespace {

// Reads go in pieces of this size; a line longer than a piece is followed piece by piece.
const size_t kPiece = 1 << 20;
// The part of a record line a reader needs (number, time, type, source and a message of up to
// 1023 characters, escaped).
const size_t kRecordPrefix = 4096;
// A missing store's generation; a real store's is never this.
const unsigned long long kMissingGeneration = 1;

// A writer holds its lock for the time of one append (a rewrite of a full store a little
// longer): a few short tries before the store counts as busy.
int TryLockShared(int fd) {
    for (int i = 0; i < 5; ++i) {
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) return VELM_EVENTLOG_OK;
        if (errno != EWOULDBLOCK && errno != EINTR) return VELM_EVENTLOG_FAILED;
        usleep(2000);
    }
    return VELM_EVENTLOG_BUSY;
}

// The store's identity for positions: the file, and its numbering line, which a rewrite
// always changes (it carries the number the next record gets, and records only grow).
unsigned long long Generation(int fd, const struct stat& st) {
    char head[64] = {0};
    ssize_t n = pread(fd, head, sizeof head - 1, 0);
    size_t len = 0;
    if (n > 6 && strncmp(head, "#next ", 6) == 0)
        while (len < static_cast<size_t>(n) && head[len] != '\n') ++len;
    unsigned long long h = 1469598103934665603ull;
    auto mix = [&h](const void* p, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            h ^= static_cast<const unsigned char*>(p)[i];
            h *= 1099511628211ull;
        }
    };
    unsigned long long dev = st.st_dev, ino = st.st_ino;
    mix(&dev, sizeof dev);
    mix(&ino, sizeof ino);
    mix(head, len);
    return h <= kMissingGeneration ? h + 2 : h;
}

// The open store for a reader: the shared lock held, its size and generation known.
struct ReadView {
    int fd = -1;
    unsigned long long size = 0;
    unsigned long long generation = kMissingGeneration;
    ~ReadView() {
        if (fd >= 0) close(fd);
    }
};

// Opens the store for reading without blocking on anything: not on a writer's lock for more
// than a moment, and not on a store that is a pipe or a device (only a regular file is read).
int OpenView(ReadView* v) {
    std::string path = StorePath();
    v->fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (v->fd < 0) return errno == ENOENT ? VELM_EVENTLOG_OK : VELM_EVENTLOG_FAILED;
    struct stat st;
    if (fstat(v->fd, &st) != 0) return VELM_EVENTLOG_FAILED;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return VELM_EVENTLOG_FAILED;
    }
    int r = TryLockShared(v->fd);
    if (r != VELM_EVENTLOG_OK) return r;
    if (fstat(v->fd, &st) != 0) return VELM_EVENTLOG_FAILED;
    v->size = static_cast<unsigned long long>(st.st_size);
    v->generation = Generation(v->fd, st);
    return VELM_EVENTLOG_OK;
}

bool ReadFully(int fd, char* buf, size_t len, unsigned long long at) {
    size_t got = 0;
    while (got < len) {
        ssize_t n = pread(fd, buf + got, len - got, static_cast<off_t>(at + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The fields a scan needs from a record line, by the rule ParseRecord reads the line with: four
// TABs, and a non-zero number at its start. false for other lines (the numbering line,
// garbage).
bool ScanFields(const char* line, size_t len, unsigned long* number, const char** source,
                unsigned* sourceLen) {
    const char* tab[4];
    const char* p = line;
    const char* end = line + len;
    for (int i = 0; i < 4; ++i) {
        tab[i] = static_cast<const char*>(memchr(p, '\t', static_cast<size_t>(end - p)));
        if (!tab[i]) return false;
        p = tab[i] + 1;
    }
    char digits[32];
    size_t n = static_cast<size_t>(tab[0] - line);
    if (n >= sizeof digits) n = sizeof digits - 1;
    memcpy(digits, line, n);
    digits[n] = 0;
    *number = strtoul(digits, nullptr, 10);
    *source = tab[2] + 1;
    *sourceLen = static_cast<unsigned>(tab[3] - tab[2] - 1);
    return *number != 0;
}

// The end of the store's whole records: just after its last line end, looked for in the last
// piece only (a torn line longer than that is cut where the piece begins).
unsigned long long WholeRecordsEnd(int fd, unsigned long long size, std::vector<char>& buf) {
    unsigned long long from = size > kPiece ? size - kPiece : 0;
    size_t len = static_cast<size_t>(size - from);
    buf.resize(len);
    if (len == 0 || !ReadFully(fd, buf.data(), len, from)) return from;
    const void* nl = memrchr(buf.data(), '\n', len);
    return nl ? from + static_cast<unsigned long long>(static_cast<const char*>(nl) - buf.data()) +
                    1
              : from;
}

// Checks that the store is still the one the scan's positions belong to.
int CheckScan(const ReadView& v, const VelmEventScan* scan) {
    if (v.generation != scan->generation || v.size < scan->size) return VELM_EVENTLOG_CHANGED;
    return VELM_EVENTLOG_OK;
}

// Visits the line [start, start + len) of the store when it is a record; false when the
// visitor asked to stop.
bool VisitLine(const char* line, size_t len, unsigned long long start, VelmEventVisitor visit,
               void* ctx) {
    unsigned long number;
    const char* source;
    unsigned sourceLen;
    if (!ScanFields(line, len, &number, &source, &sourceLen)) return true;
    return visit(ctx, start, number, source, sourceLen) != 0;
}

// A line longer than a piece: its start, found by reading back piece by piece from before
// (at most to low).
unsigned long long LongLineStart(int fd, unsigned long long before, unsigned long long low,
                                 std::vector<char>& buf, unsigned long long* read) {
    while (before > low) {
        unsigned long long from = before - low > kPiece ? before - kPiece : low;
        size_t len = static_cast<size_t>(before - from);
        buf.resize(len);
        if (!ReadFully(fd, buf.data(), len, from)) return low;
        *read += len;
        const void* nl = memrchr(buf.data(), '\n', len);
        if (nl)
            return from +
                   static_cast<unsigned long long>(static_cast<const char*>(nl) - buf.data()) + 1;
        before = from;
    }
    return low;
}

void StepBackward(int fd, VelmEventScan* scan, unsigned long long maxBytes, VelmEventVisitor visit,
                  void* ctx) {
    std::vector<char> buf;
    unsigned long long read = 0;
    while (scan->high > scan->low && read < maxBytes) {
        unsigned long long from = scan->high - scan->low > kPiece ? scan->high - kPiece : scan->low;
        size_t len = static_cast<size_t>(scan->high - from);
        buf.resize(len);
        if (!ReadFully(fd, buf.data(), len, from)) return;
        read += len;
        // The lines that end in this piece, last first. high is a line's start (or the end of
        // the whole records), so the piece's last byte ends a line.
        size_t end = len;
        bool stopped = false;
        while (end > 0) {
            const void* nl = end > 1 ? memrchr(buf.data(), '\n', end - 1) : nullptr;
            size_t start;
            if (nl)
                start = static_cast<size_t>(static_cast<const char*>(nl) - buf.data()) + 1;
            else if (from == scan->low)
                start = 0;
            else
                break;  // the line goes on before this piece
            size_t lineLen = end - start;
            if (lineLen > 0 && buf[start + lineLen - 1] == '\n') --lineLen;
            end = start;
            if (!VisitLine(buf.data() + start, lineLen, from + start, visit, ctx)) {
                stopped = true;
                break;
            }
        }
        if (end == len) {
            // Not one line ends in a whole piece: a line longer than a piece. Its first part
            // says whether it is a record.
            unsigned long long start = LongLineStart(fd, from, scan->low, buf, &read);
            size_t head = static_cast<size_t>(
                std::min<unsigned long long>(scan->high - start, kRecordPrefix));
            buf.resize(head);
            scan->high = start;
            if (ReadFully(fd, buf.data(), head, start) &&
                !VisitLine(buf.data(), head, start, visit, ctx))
                return;
            continue;
        }
        scan->high = from + end;
        if (stopped) return;
    }
}

void StepForward(int fd, VelmEventScan* scan, unsigned long long maxBytes, VelmEventVisitor visit,
                 void* ctx) {
    std::vector<char> buf;
    unsigned long long read = 0;
    while (scan->low < scan->high && read < maxBytes) {
        size_t len =
            static_cast<size_t>(std::min<unsigned long long>(scan->high - scan->low, kPiece));
        buf.resize(len);
        if (!ReadFully(fd, buf.data(), len, scan->low)) return;
        read += len;
        size_t start = 0;
        while (start < len) {
            const void* nl = memchr(buf.data() + start, '\n', len - start);
            if (!nl) break;
            size_t stop = static_cast<size_t>(static_cast<const char*>(nl) - buf.data());
            bool go = VisitLine(buf.data() + start, stop - start, scan->low + start, visit, ctx);
            start = stop + 1;
            if (!go) {
                scan->low += start;
                if (scan->low > scan->size) scan->size = scan->low;
                return;
            }
        }
        if (start == 0) {
            // A line longer than a piece: visited by its first part once its end is found; a
            // line without an end is a writer's torn last line, no record.
            unsigned long long at = scan->low + len;
            const char* found = nullptr;
            std::vector<char> more;
            while (at < scan->high && !found) {
                size_t n =
                    static_cast<size_t>(std::min<unsigned long long>(scan->high - at, kPiece));
                more.resize(n);
                if (!ReadFully(fd, more.data(), n, at)) return;
                read += n;
                found = static_cast<const char*>(memchr(more.data(), '\n', n));
                if (!found) at += n;
            }
            if (!found) return;
            unsigned long long next = at + static_cast<unsigned long long>(found - more.data()) + 1;
            bool go = VisitLine(buf.data(), std::min(len, kRecordPrefix), scan->low, visit, ctx);
            scan->low = next;
            if (scan->low > scan->size) scan->size = scan->low;
            if (!go) return;
            continue;
        }
        scan->low += start;
        if (scan->low > scan->size) scan->size = scan->low;
        if (start < len && scan->low + (len - start) >= scan->high) return;  // torn last line
    }
}

}  // namespace

extern "C" int EventLogScanStart(VelmEventScan* scan) {
    ReadView v;
    int r = OpenView(&v);
    if (r != VELM_EVENTLOG_OK) return r;
    std::vector<char> buf;
    unsigned long long end = v.fd >= 0 ? WholeRecordsEnd(v.fd, v.size, buf) : 0;
    scan->generation = v.generation;
    scan->size = end;
    scan->low = 0;
    scan->high = end;
    return VELM_EVENTLOG_OK;
}

extern "C" int EventLogScanGrow(VelmEventScan* scan) {
    ReadView v;
    int r = OpenView(&v);
    if (r != VELM_EVENTLOG_OK) return r;
    if ((r = CheckScan(v, scan)) != VELM_EVENTLOG_OK) return r;
    scan->high = v.size;
    return VELM_EVENTLOG_OK;
}

extern "C" int EventLogScanStep(VelmEventScan* scan, int backward, unsigned long long maxBytes,
                                VelmEventVisitor visit, void* ctx) {
    ReadView v;
    int r = OpenView(&v);
    if (r != VELM_EVENTLOG_OK) return r;
    if ((r = CheckScan(v, scan)) != VELM_EVENTLOG_OK) return r;
    if (v.fd < 0) {  // still no store: nothing to visit
        scan->low = scan->high;
        return VELM_EVENTLOG_OK;
    }
    if (scan->high > v.size) scan->high = v.size;
    if (maxBytes == 0) maxBytes = 1;
    if (backward)
        StepBackward(v.fd, scan, maxBytes, visit, ctx);
    else
        StepForward(v.fd, scan, maxBytes, visit, ctx);
    return VELM_EVENTLOG_OK;
}

extern "C" int EventLogReadAt(unsigned long long generation, unsigned long long position,
                              VelmEventRecord* out) {
    ReadView v;
    int r = OpenView(&v);
    if (r != VELM_EVENTLOG_OK) return r;
    if (v.generation != generation) return VELM_EVENTLOG_CHANGED;
    // A record begins at the store's start or just after a line end.
    char buf[kRecordPrefix + 1];
    unsigned long long from = position > 0 ? position - 1 : 0;
    if (position >= v.size) {
        errno = ENOENT;
        return VELM_EVENTLOG_FAILED;
    }
    size_t len = static_cast<size_t>(std::min<unsigned long long>(v.size - from, sizeof buf));
    if (!ReadFully(v.fd, buf, len, from)) return VELM_EVENTLOG_FAILED;
    const char* line = buf;
    if (position > 0) {
        if (buf[0] != '\n') {
            errno = ENOENT;
            return VELM_EVENTLOG_FAILED;
        }
        ++line;
        --len;
    }
    const char* nl = static_cast<const char*>(memchr(line, '\n', len));
    std::string text(line, nl ? static_cast<size_t>(nl - line) : len);
    if (!ParseRecord(text, out)) {
        errno = ENOENT;
        return VELM_EVENTLOG_FAILED;
    }
    return VELM_EVENTLOG_OK;
}

extern "C" int EventLogTryClear(void) {
    std::string path = StorePath();
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return VELM_EVENTLOG_FAILED;
    struct stat st;
    int r = VELM_EVENTLOG_OK;
    if (fstat(fd, &st) != 0) {
        r = VELM_EVENTLOG_FAILED;
    } else if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        r = VELM_EVENTLOG_FAILED;
    } else {
        r = VELM_EVENTLOG_BUSY;
        for (int i = 0; i < 25 && r == VELM_EVENTLOG_BUSY; ++i) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0)
                r = VELM_EVENTLOG_OK;
            else if (errno != EWOULDBLOCK && errno != EINTR)
                r = VELM_EVENTLOG_FAILED;
            else
                usleep(4000);
        }
        if (r == VELM_EVENTLOG_OK && !Rewrite(fd, NextNumber(fd), {})) r = VELM_EVENTLOG_FAILED;
    }
    int saved = errno;
    close(fd);
    errno = saved;
    return r;
}
