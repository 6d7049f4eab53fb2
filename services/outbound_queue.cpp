// The outbound queue worker of the stand-in gateway: scanning, one request from file to outcome.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "config/directories.h"
#include "libs/smsuser/eventlog.h"
#include "monitor/counters.h"
#include "queues/listings.h"
#include "queues/queuefs.h"
#include "services/daycounters.h"
#include "services/outbound.h"
#include "services/outbound_outcome.h"
#include "services/outbound_route.h"
#include "services/outbound_worker.h"
#include "services/send_cimd.h"
#include "services/send_http.h"
#include "services/send_modem.h"
#include "services/send_smpp.h"
#include "services/send_ucp.h"

namespace {

// The senders by connection name prefix, and what the other kinds of connection are called in
// the reason of a request this gateway cannot send over them.
struct Sender {
    const char* prefix;
    const char* kind;
    SendFn send;  // null: not available
};
const Sender kSenders[] = {
    {"SMPP - ", "SMPP", SendSmpp},         {"HTTP - ", "HTTP", SendHttp},
    {"UCP - ", "UCP/EMI", SendUcp},        {"CIMD - ", "CIMD2", SendCimd},
    {"IPModem - ", "IP modem", SendModem}, {"VelmSMSModem - ", "Android modem", nullptr},
};

QueueWorker g_worker;
std::atomic<int> g_socket{-1};
std::mutex g_lock;  // g_socket's changes and the maps below
// When a request whose retry could not be recorded in its file may be tried again.
std::map<std::string, std::time_t> g_notBefore;
// Attempts of requests whose file could not take its retry section.
std::map<std::string, int> g_unrecorded;
// Connections found down, and when they may be tried again.
std::map<std::string, std::time_t> g_downUntil;

// A request holds at most 8191 characters of text and a few short fields; a file far bigger is
// not one.
constexpr int64_t kMaxRequestFile = 1 << 20;

void Pass(bool* young) {
    ProcessOutboundQueue(young);
}

int EnvNumber(const char* name, int def) {
    const char* v = getenv(name);
    return v && atoi(v) > 0 ? atoi(v) : def;
}

int RetryLimit() {
    return EnvNumber("VELMSMS_RETRY_LIMIT", 10);
}

// Seconds before attempt number retryCount + 1.
std::time_t RetryDelay(int retryCount) {
    int ms = EnvNumber("VELMSMS_RETRY_DELAY_MS", 30000);
    if (retryCount >= 5) ms *= 2;
    return (ms + 999) / 1000;
}

const Sender* SenderFor(const std::string& connection) {
    for (const Sender& s : kSenders)
        if (strncasecmp(connection.c_str(), s.prefix, strlen(s.prefix)) == 0) return &s;
    return nullptr;
}

std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool KeyAt(const char* line, const char* end, const char* key) {
    size_t n = strlen(key);
    if (size_t(end - line) < n) return false;
    return strncasecmp(line, key, n) == 0;
}

// Length of the raw Data= value of the message section (the parser keeps 8191 characters of it,
// which must not become a shortened message on the air). -1 when there is none.
long RawDataLength(const char* text, size_t len) {
    const char* p = text;
    const char* end = text + len;
    bool inSms = false;
    long found = -1;
    while (p < end) {
        while (p < end && static_cast<unsigned char>(*p) >= 0x01 && *p <= 0x20) ++p;
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
        if (p < lineEnd && *p == '[')
            inSms = KeyAt(p, lineEnd, "[SMS]") || KeyAt(p, lineEnd, "[SMS-IN]");
        else if (inSms && KeyAt(p, lineEnd, "Data="))
            found = long(lineEnd - p) - 5;
        p = lineEnd;
    }
    return found;
}

std::time_t ToTime(const QueueTime& t) {
    struct tm tm {};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// The request's outcome: its log line first (a request whose outcome cannot be written stays
// queued), then the counters, then the file goes. unsubmitted: a request that ends before it
// was counted as submitted (it could not be read or routed) is counted now, so that the
// submitted count is always the sent, the failed and the waiting together.
void Finish(const std::string& path, const SmsFileRecord& r, const std::string& connection,
            bool sent, const std::string& detail, bool unsubmitted = false) {
    std::string line =
        OutcomeLine(std::time(nullptr), BaseName(path), r.PhoneNumber, connection, sent, detail);
    if (!AppendOutcomeLine(line)) {
        std::string text = "Cannot write the SMSOUT log in " + DataDirectory() + "; the request " +
                           path + " stays queued";
        EventLogWrite("VelmSMS", VELM_EVENT_ERROR, text.c_str());
        std::lock_guard<std::mutex> hold(g_lock);
        g_notBefore[path] = std::time(nullptr) + RetryDelay(0);
        return;
    }
    if (unsubmitted && r.RetryCount <= 0) CountToday("SMSSUBMIT", 1);
    if (sent) {
        CountToday("SMSSENT", 1);
        int year, month, day;
        LocalToday(&year, &month, &day);
        AddToDayCounter(ConnectionCounterPath(connection, year, false), DayIndex(year, month, day),
                        1);
    } else {
        CountToday("SMSFAILED", 1);
    }
    RemoveFinished(path, "VelmSMS");
    std::lock_guard<std::mutex> hold(g_lock);
    g_notBefore.erase(path);
    g_unrecorded.erase(path);
}

// A request the gateway cannot take as it stands: the reason, or empty.
std::string Unsendable(const char* text, size_t len, const SmsFileRecord& r) {
    if (const void* nul = memchr(text, 0, len))
        return "The request file holds binary bytes (a NUL at offset " +
               std::to_string(static_cast<const char*>(nul) - text) + "); it is not a message file";
    if (r.PhoneNumber[0] == '\0')
        return "The request file names no PhoneNumber in an [SMS] section";
    long data = RawDataLength(text, len);
    if (data >= long(sizeof r.Data))
        return "The message text is " + std::to_string(data) + " characters long; at most " +
               std::to_string(sizeof r.Data - 1) + " can be sent";
    return "";
}

}  // namespace

bool OutboundStopping() {
    return g_worker.stopping.load();
}

void SetOutboundSocket(int fd) {
    // Under the lock, so that the stop never shuts down a number that was closed and reused.
    std::lock_guard<std::mutex> hold(g_lock);
    g_socket.store(fd);
    // A stop that came while the socket was being opened still ends the attempt.
    if (fd >= 0 && OutboundStopping()) shutdown(fd, SHUT_RDWR);
}

void ProcessRequestFile(const std::string& path) {
    if (IsFinished(path)) return;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_notBefore.find(path);
        if (it != g_notBefore.end() && std::time(nullptr) < it->second) return;
    }
    int fd = queuefs::OpenForReading(path);
    if (fd < 0) return;  // withdrawn or taken meanwhile
    int64_t size = 0;
    char fixed[8192];
    std::unique_ptr<char[]> heap;
    size_t len = 0;
    bool sized = queuefs::FileSize(fd, &size);
    auto record = std::make_unique<SmsFileRecord>();
    SmsFileRecord& r = *record;
    if (sized && size > kMaxRequestFile) {
        // Not read: no request is that big, and reading it would only cost memory.
        queuefs::CloseFile(fd);
        Finish(path, r, "", false,
               "The request file is " + std::to_string(size) +
                   " bytes long; a request is at most " + std::to_string(kMaxRequestFile) +
                   " bytes",
               true);
        return;
    }
    const char* text =
        sized ? queuefs::ReadText(fd, size, fixed, sizeof fixed, &heap, &len) : nullptr;
    queuefs::CloseFile(fd);
    if (text == nullptr) return;
    ParseSmsText(text, len, &r);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto kept = g_unrecorded.find(path);
        if (kept != g_unrecorded.end() && kept->second > r.RetryCount) r.RetryCount = kept->second;
    }

    std::string bad = Unsendable(text, len, r);
    if (!bad.empty()) {
        Finish(path, r, "", false, bad, true);
        return;
    }
    std::time_t now = std::time(nullptr);
    if (r.RetryCount > 0 && now < ToTime(r.LastRetryTime) + RetryDelay(r.RetryCount)) return;

    std::string connection, why;
    if (!FindRoute(r, &connection, &why)) {
        Finish(path, r, r.SmscRoute, false, why, true);
        return;
    }
    {
        // A connection found down is left alone until its next attempt is due: the requests
        // queued behind the one that found it down wait untouched, instead of each spending a
        // connect timeout and an attempt on it.
        std::lock_guard<std::mutex> hold(g_lock);
        auto down = g_downUntil.find(connection);
        if (down != g_downUntil.end() && now < down->second) return;
    }
    if (r.RetryCount <= 0) CountToday("SMSSUBMIT", 1);
    // A name without a protocol prefix is a modem port or line.
    const Sender* sender = SenderFor(connection);
    SendFn send = sender ? sender->send : SendModem;
    SendOutcome o;
    if (send) {
        o = send(connection, r);
    } else {
        o.reason = std::string("Sending over ") + sender->kind +
                   " connections is not available in this gateway";
    }
    // An attempt cut short by the service's stop leaves the request as it was.
    if (OutboundStopping() && o.result != SendResult::Sent) return;

    SetConnectionStatus(connection, o.connectionDown ? o.reason : "");
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (o.connectionDown)
            g_downUntil[connection] = now + RetryDelay(1);
        else
            g_downUntil.erase(connection);
    }
    if (o.result == SendResult::Sent) {
        Finish(path, r, connection, true, o.messageId);
        return;
    }
    int attempts = (r.RetryCount > 0 ? r.RetryCount : 0) + 1;
    if (o.result == SendResult::Failed || attempts >= RetryLimit()) {
        std::string reason = o.reason;
        if (o.result == SendResult::Retry)
            reason += " (gave up after " + std::to_string(attempts) + " attempts)";
        Finish(path, r, connection, false, reason);
        return;
    }
    std::time_t first = r.RetryCount > 0 ? ToTime(r.FirstAttemptTime) : now;
    bool recorded = WriteRetryDetail(path, attempts, first, now, o.reason);
    CountToday("SMSRETRY", 1);
    std::lock_guard<std::mutex> hold(g_lock);
    g_notBefore[path] = now + RetryDelay(attempts);
    if (recorded || access(path.c_str(), F_OK) != 0) {
        g_unrecorded.erase(path);
    } else {
        // The file cannot take its retry section (a queue directory the service may not write
        // to): the count is kept here, so the request still ends after the last attempt and
        // is counted as submitted once.
        if (g_unrecorded.find(path) == g_unrecorded.end()) {
            std::string text = "Cannot write the retry details into " + path +
                               "; the attempts are counted in memory";
            EventLogWrite("VelmSMS", VELM_EVENT_WARNING, text.c_str());
        }
        g_unrecorded[path] = attempts;
    }
}

int ProcessOutboundQueue(bool* young) {
    *young = false;
    std::string root = GetQueueDirectory();
    std::vector<std::string> dirs = {root};
    std::vector<std::string> due;
    for (size_t d = 0; d < dirs.size(); ++d) {
        queuefs::DirScan* scan = queuefs::OpenDir(dirs[d]);
        if (!scan) continue;
        queuefs::EntryType type;
        while (const char* name = queuefs::NextEntry(scan, &type)) {
            if (type == queuefs::EntryType::Directory) {
                // One level of subdirectories, as the console lists them.
                if (d == 0 && strcmp(name, ".") != 0 && strcmp(name, "..") != 0)
                    dirs.push_back(root + name + "/");
                continue;
            }
            if (type != queuefs::EntryType::File || !MatchesPattern(name, "*.REQ")) continue;
            std::string path = dirs[d] + name;
            if (!SettledFile(path, young)) continue;
            due.push_back(path);
        }
        queuefs::CloseDir(scan);
    }
    int done = 0;
    for (const std::string& path : due) {
        if (OutboundStopping()) break;
        ProcessRequestFile(path);
        ++done;
    }
    return done;
}

void StartOutbound() {
    g_worker.pass = Pass;
    StartQueueWorker(&g_worker);
}

void WakeOutbound() {
    WakeQueueWorker(&g_worker);
}

void StopOutbound() {
    {
        // The attempt in progress ends at once (its request stays as it was).
        std::lock_guard<std::mutex> hold(g_lock);
        g_worker.stopping = true;
        int fd = g_socket.load();
        if (fd >= 0) shutdown(fd, SHUT_RDWR);
    }
    StopQueueWorker(&g_worker);
}
