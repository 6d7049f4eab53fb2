// Reading the gateway's and the MMSC's daily outcome logs.
#include "queues/outcome_log.h"

#include <cstdio>
#include <ctime>
#include <vector>

#include "config/directories.h"
#include "queues/queuefs.h"

namespace {

constexpr size_t kMaxLine = 4095;
// Read from the file this much at a time; a line needs at most kMaxLine + 2 bytes in view
// (its text plus a CR CR LF end).
constexpr size_t kReadSize = 65536;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

bool StartsWithNoCase(const std::string& text, size_t at, const std::string& prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[at + i]) != Lower(prefix[i])) return false;
    return true;
}

// Keeps at least `want` unconsumed bytes in view unless the file ends first.
void Fill(LogLineReader* r, size_t want) {
    while (!r->atEnd && r->buffer.size() - r->start < want) {
        if (r->start > 0) {
            r->buffer.erase(0, r->start);
            r->start = 0;
        }
        size_t had = r->buffer.size();
        r->buffer.resize(had + kReadSize);
        long n = queuefs::ReadSome(r->fd, &r->buffer[had], kReadSize);
        if (n <= 0) {
            r->buffer.resize(had);
            r->atEnd = true;
        } else {
            r->buffer.resize(had + size_t(n));
        }
    }
}

// Offsets of the commas of a line.
std::vector<size_t> Commas(const std::string& line) {
    std::vector<size_t> at;
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == ',') at.push_back(i);
    return at;
}

TestOutcome Outcome(std::string text) {
    TestOutcome o;
    o.found = true;
    o.sent = text.size() >= 2 && Lower(text[0]) == 'o' && Lower(text[1]) == 'k';
    if (!o.sent) o.detail = std::move(text);
    return o;
}

}  // namespace

bool OpenLogLineReader(const std::string& path, LogLineReader* reader) {
    *reader = LogLineReader();
    reader->fd = queuefs::OpenForReading(path);
    if (reader->fd < 0) return false;
    int64_t size;
    if (!queuefs::FileSize(reader->fd, &size)) {  // a FIFO or a directory is no log
        CloseLogLineReader(reader);
        return false;
    }
    return true;
}

void CloseLogLineReader(LogLineReader* reader) {
    queuefs::CloseFile(reader->fd);
    reader->fd = -1;
    reader->buffer.clear();
    reader->start = 0;
}

bool NextLogLine(LogLineReader* r, std::string* line) {
    line->clear();
    if (r->fd < 0) return false;
    Fill(r, kMaxLine + 2);
    size_t avail = r->buffer.size() - r->start;
    if (avail == 0) return false;
    const char* p = r->buffer.data() + r->start;
    size_t piece = avail < kMaxLine ? avail : kMaxLine;
    size_t end = 0;
    while (end < piece && p[end] != '\r' && p[end] != '\n') ++end;
    size_t consumed;
    if (end < piece) {
        consumed = end + 1;
        if (p[end] == '\r') {
            if (consumed < avail && p[consumed] == '\n') {
                ++consumed;
            } else if (consumed + 1 < avail && p[consumed] == '\r' && p[consumed + 1] == '\n') {
                consumed += 2;
            }
        }
    } else if (piece == kMaxLine && avail > kMaxLine) {
        // A full piece with no end: cut after its last space, the rest is the next line.
        size_t space = piece;
        while (space > 0 && p[space - 1] != ' ') --space;
        end = consumed = space > 0 ? space : piece;
    } else {
        end = consumed = piece;  // the last line of the file, without an end
    }
    size_t from = 0;
    while (from < end && p[from] == 0x1A) ++from;
    line->assign(p + from, end - from);
    r->start += consumed;
    return true;
}

namespace {

// The last line with at least `commas` commas whose field idField (0-based) begins with id
// (letter case ignored) decides; its outcome runs from the start of field fromField to the next
// comma after it that ends field `commas` (or to the line's end).
TestOutcome FindOutcome(const std::string& logPath, const std::string& id, size_t idField,
                        size_t fromField, size_t commas) {
    TestOutcome result;
    LogLineReader r;
    if (!OpenLogLineReader(logPath, &r)) return result;
    std::string line;
    while (NextLogLine(&r, &line)) {
        std::vector<size_t> c = Commas(line);
        if (c.size() < commas || !StartsWithNoCase(line, c[idField - 1] + 1, id)) continue;
        size_t from = c[fromField - 1] + 1;
        size_t to = c.size() > commas ? c[commas] : line.size();
        result = Outcome(line.substr(from, to - from));
    }
    CloseLogLineReader(&r);
    return result;
}

}  // namespace

TestOutcome FindSmsOutcome(const std::string& logPath, const std::string& id) {
    // The id is the second field; the outcome the fifth.
    return FindOutcome(logPath, id, 1, 4, 4);
}

TestOutcome FindMmsOutcome(const std::string& logPath, const std::string& id) {
    // The id is the seventh field; the outcome runs from the sixth to the seventh's end.
    return FindOutcome(logPath, id, 6, 5, 6);
}

std::string TodaysLogPath(const char* prefix) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char name[64];
    std::snprintf(name, sizeof name, "%s-%04d%02d%02d.LOG", prefix, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday);
    return DataDirectory() + name;
}
