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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libs/smsuser/smsuser.h"

namespace {

// Past this size the oldest half of the records is dropped on the next write.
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
        Parsed p = ParseFd(fd);
        std::vector<std::string> keep(p.lines.begin() + static_cast<long>(p.lines.size() / 2),
                                      p.lines.end());
        Rewrite(fd, p.next, keep);
        next = p.next;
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
    Parsed p = ParseFd(fd);
    bool ok = Rewrite(fd, p.next, {});
    close(fd);
    return ok ? 1 : 0;
}

extern "C" void EventLogPath(char* buf, unsigned long size) {
    if (!buf || size == 0) return;
    std::string p = StorePath();
    snprintf(buf, size, "%s", p.c_str());
}
