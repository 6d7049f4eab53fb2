// Retry details, outcome lines, counters and status files of outbound requests.
#include "services/outbound_outcome.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/directories.h"

namespace {

// Loops over partial writes and retries on EINTR. A write returning 0 counts as a failure, so the
// loop cannot spin forever.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Appends to *text until end of file, without clearing what it already held.
bool ReadWhole(int fd, std::string* text) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text->append(buf, size_t(n));
    }
}

// The line's first non-blank byte onward starts with the section header (any letter case).
bool IsHeader(const std::string& text, size_t begin, size_t end) {
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    // Any line whose first non-blank byte is '[' counts as a header, whatever follows it.
    return begin < end && text[begin] == '[';
}

// Compares only the prefix, case-insensitively against the lowercase name, so "[ErrorDetail]" in
// any case, with or without trailing text, matches.
bool IsErrorDetailHeader(const std::string& text, size_t begin, size_t end) {
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
    static const char kName[] = "[errordetail]";
    size_t n = sizeof kName - 1;
    // Keeps the prefix loop from reading past the line's end.
    if (end - begin < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (tolower(static_cast<unsigned char>(text[begin + i])) != kName[i]) return false;
    return true;
}

}  // namespace

std::string LogField(std::string text) {
    for (char& c : text) {
        // For example "a,b\r\n" becomes "a;b  ".
        if (c == ',') c = ';';
        if (c == '\r' || c == '\n' || c == '\0' || c == '\x1A') c = ' ';
    }
    return text;
}

std::string QueueTimestamp(std::time_t when) {
    struct tm t {};
    localtime_r(&when, &t);
    char buf[80];
    // 14:05:09 local time on 2015-10-21 gives "20151021140509".
    snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::time_t ParseLocalTimestamp(const std::string& text) {
    // Only the first 14 characters are read, and anything after them is ignored.
    if (text.size() < 14) return -1;
    for (size_t i = 0; i < 14; ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
    auto num = [&](size_t at, size_t n) { return std::stoi(text.substr(at, n)); };
    struct tm t {};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(4, 2) - 1;
    t.tm_mday = num(6, 2);
    t.tm_hour = num(8, 2);
    t.tm_min = num(10, 2);
    t.tm_sec = num(12, 2);
    // With tm_isdst -1, mktime decides whether daylight saving time applies.
    t.tm_isdst = -1;
    return mktime(&t);
}

std::string LogTime(std::time_t when) {
    struct tm t {};
    localtime_r(&when, &t);
    char stamp[80];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
             t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return stamp;
}

std::string DailyLogPath(const char* prefix) {
    std::time_t now = std::time(nullptr);
    struct tm t {};
    localtime_r(&now, &t);
    char name[96];
    // The date is taken at the moment of the call, so a call after midnight names the next day's
    // file.
    snprintf(name, sizeof name, "%s-%04u%02u%02u.LOG", prefix, unsigned(t.tm_year + 1900),
             unsigned(t.tm_mon + 1), unsigned(t.tm_mday));
    return DataDirectory() + name;
}

std::string OutcomeLine(std::time_t when, const std::string& fileName,
                        const std::string& phoneNumber, const std::string& connection, bool sent,
                        const std::string& detail) {
    // A failure never reads as success, whatever its reason says.
    std::string outcome = sent ? "OK" : "FAILED: " + detail;
    std::string line = LogTime(when) + "," + LogField(fileName) + "," + LogField(phoneNumber) +
                       "," + LogField(connection) + "," + LogField(outcome);
    // Only when the request was sent does the detail, such as a message id, become a sixth field,
    // giving "...,OK,npm-7". A failure's detail instead sits in the fifth field after "FAILED: ".
    if (sent && !detail.empty()) line += "," + LogField(detail);
    return line;
}

bool AppendLogLine(const std::string& path, const std::string& line) {
    int fd =
        open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat st {};
    // One write, so that lines of two writers never interleave.
    bool ok =
        fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && WriteAll(fd, line + "\r\n") && fsync(fd) == 0;
    close(fd);
    return ok;
}

bool AppendOutcomeLine(const std::string& line) {
    return AppendLogLine(DailyLogPath("SMSOUT"), line);
}

// Walks the text line by line. A header line switches the state, and lines are kept only outside
// the [ErrorDetail] section, which any later header ends. From
// "[SMS]\r\nData=x\r\n[ErrorDetail]\r\nRetryCount=1\r\n" only the first two lines stay.
std::string WithRetryDetail(const std::string& text, int retryCount, std::time_t first,
                            std::time_t last, const std::string& lastError) {
    // Everything but the old [ErrorDetail] section, line ends as they stand.
    std::string kept;
    bool inDetail = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        size_t next = text.size();
        if (end != std::string::npos)  // one line end: CR, LF or CR LF
            next =
                end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        size_t lineEnd = end == std::string::npos ? text.size() : end;
        // Only header lines change inDetail; the lines under a header follow its state.
        if (IsHeader(text, pos, lineEnd)) inDetail = IsErrorDetailHeader(text, pos, lineEnd);
        if (!inDetail) kept.append(text, pos, next - pos);
        pos = next;
    }
    // A text without a final line end gets CR LF, so the new header starts on a line of its own.
    if (!kept.empty() && kept.back() != '\n' && kept.back() != '\r') kept += "\r\n";
    // LastErrorInfo is cut to 199 characters, and line breaks and NUL bytes become spaces, so the
    // value stays on one line.
    std::string error = lastError.substr(0, 199);
    for (char& c : error)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    kept += "[ErrorDetail]\r\nRetryCount=" + std::to_string(retryCount) +
            "\r\nLastRetryTime=" + QueueTimestamp(last) +
            "\r\nFirstAttemptTime=" + QueueTimestamp(first) + "\r\nLastErrorInfo=" + error + "\r\n";
    return kept;
}

// Reads the whole file and writes the edited text to a temporary file beside it, with the same
// permission bits, then forces it to disk and renames it over the request. A reader therefore sees
// either the old file or the new one, never a mix.
bool WriteRetryDetail(const std::string& path, int retryCount, std::time_t first, std::time_t last,
                      const std::string& lastError) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;  // withdrawn
    std::string text;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadWhole(fd, &text);
    close(fd);
    if (!ok) return false;
    std::string tmp = path + ".tmp-retry";
    int out =
        open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, st.st_mode & 07777);
    if (out < 0) return false;
    ok =
        WriteAll(out, WithRetryDetail(text, retryCount, first, last, lastError)) && fsync(out) == 0;
    close(out);
    // The console may have withdrawn the request while it was read: a rename would bring it
    // back. (The window between this check and the rename is a few microseconds.)
    if (ok && access(path.c_str(), F_OK) != 0) ok = false;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    // On any failure the temporary file is removed and the request stays as it was.
    if (!ok) unlink(tmp.c_str());
    return ok;
}

void SetConnectionStatus(const std::string& connection, const std::string& error) {
    std::string path = PrivateDataDirectory() + FileSafeName(connection) + ".ERR";
    // An empty error removes the file; an unlink that finds nothing is ignored.
    if (error.empty()) {
        unlink(path.c_str());
        return;
    }
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) return;
    // At most 250 bytes are kept. It is written through a temporary file and a rename, and
    // failures are silent.
    bool ok = WriteAll(fd, error.substr(0, 250));
    close(fd);
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) unlink(tmp.c_str());
}
