// Borrowing a modem from the gateway service for the GPRS test, and the modem's packet data
// context. The request is a file in <data dir>/MODEMREQ/ named after the modem, which the
// service sees through ModemRequested; it lets go of the port (its UUCP lock file goes away),
// this library takes the lock, and on release removes both so the service takes the port back.
#include "modem/modem.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "config/directories.h"
#include "libs/mmswap/internal.h"
#include "libs/mmswap/mmswap.h"
#include "platform/serial.h"
#include "platform/uucp_lock.h"

namespace {

struct Allocation {
    std::string device, lockPath, requestFile;
};
std::mutex g_lock;
std::map<intptr_t, Allocation> g_allocs;
intptr_t g_next = 1;

constexpr unsigned kAtWaitMs = 5000;

std::string RequestFile(const std::string& modem) {
    return DataDirectory() + "MODEMREQ/" + FileSafeName(modem);
}

// The device a path leads to (links followed), as the port's open locks it.
bool Resolved(std::string* path) {
    char buf[PATH_MAX];
    if (!realpath(path->c_str(), buf)) return false;
    *path = buf;
    return true;
}

// The device of a modem name, or of a network connection's modem ("Modem: " entries).
bool ModemDevice(const std::string& modem, std::string* device) {
    if (ModemNamePath(modem, device)) return Resolved(device);
    char name[256] = {};
    if (RasGetModemName(("Modem: " + modem).c_str(), name) && *name) {
        std::string n = name;
        if (n.rfind("/dev/", 0) != 0 && n.rfind("tty", 0) == 0) n = "/dev/" + n;
        if (!ModemNamePath(n, device)) *device = n;
        return Resolved(device);
    }
    return false;
}

// One AT command and its answer up to the final result code.
bool AtCommand(serial::Port* port, const std::string& command, std::string* reply) {
    int err = 0;
    std::string line = command + "\r";
    if (serial::WriteBounded(port->fd, line.data(), line.size(), kAtWaitMs, &err) != line.size())
        return false;
    reply->clear();
    uint64_t deadline = serial::NowMs() + kAtWaitMs;
    char buf[512];
    while (!ReplyHasFinal(*reply) && reply->size() < 8192) {
        uint64_t now = serial::NowMs();
        if (now >= deadline) break;
        if (!serial::WaitReadable(port->fd, static_cast<int>(deadline - now), &err)) {
            if (err) return false;
            continue;
        }
        ssize_t n = serial::ReadAvailable(port->fd, buf, sizeof buf, &err);
        if (n < 0) return false;
        reply->append(buf, static_cast<size_t>(n));
    }
    return ModemReplyIsOK(*reply);
}

// "+CGDCONT: <cid>,"<type>","<apn>",..." lines: cid -> APN.
std::map<unsigned, std::string> Contexts(const std::string& reply) {
    std::map<unsigned, std::string> out;
    size_t pos = 0;
    while ((pos = reply.find("+CGDCONT:", pos)) != std::string::npos) {
        pos += 9;
        size_t end = reply.find_first_of("\r\n", pos);
        std::string line =
            reply.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        unsigned cid = 0;
        size_t i = line.find_first_not_of(' ');
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && cid < 100000)
            cid = cid * 10 + static_cast<unsigned>(line[i++] - '0');
        if (cid == 0) continue;
        // The third field, quoted.
        size_t q1 = line.find('"');
        size_t q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
        size_t q3 = q2 == std::string::npos ? q2 : line.find('"', q2 + 1);
        size_t q4 = q3 == std::string::npos ? q3 : line.find('"', q3 + 1);
        out[cid] = q4 == std::string::npos ? std::string() : line.substr(q3 + 1, q4 - q3 - 1);
    }
    return out;
}

bool ApnSafe(const std::string& apn) {
    if (apn.empty() || apn.size() > 100) return false;
    for (char c : apn)
        if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

// The request file the service watches (see ModemRequested).
void WriteRequest(const std::string& request) {
    mkdir((DataDirectory() + "MODEMREQ").c_str(), 0775);
    int fd = open(request.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
    if (fd < 0) return;  // the lock decides anyway; the service then keeps the port
    char text[32];
    int n = snprintf(text, sizeof text, "%d\n", static_cast<int>(getpid()));
    ssize_t written = write(fd, text, static_cast<size_t>(n));
    (void)written;  // the pid inside is for the administrator; the file's presence is the request
    close(fd);
}

}  // namespace

MMSWAP_API intptr_t ModemAllocate(const char* modem, int timeoutSec, int* state) {
    if (state) *state = 0;
    std::string device;
    if (!modem || !*modem || !ModemDevice(modem, &device)) return 0;
    std::string request = RequestFile(modem);
    uint64_t deadline =
        serial::NowMs() + static_cast<uint64_t>(timeoutSec > 0 ? timeoutSec : 1) * 1000;
    bool asked = false;
    for (;;) {
        std::string lockPath, note;
        int holder = 0;
        uucp::LockResult r = uucp::TakeLock(device, &lockPath, &holder, &note);
        if (r != uucp::LockResult::kHeld) {
            // Taken (or no locking possible here): the request stays while the modem is
            // borrowed, so the service does not take the port back meanwhile.
            if (!asked) WriteRequest(request);
            if (state) *state = asked ? 1 : 0;
            std::lock_guard<std::mutex> lock(g_lock);
            intptr_t handle = g_next++;
            g_allocs[handle] = {device, lockPath, request};
            return handle;
        }
        if (!asked) {
            WriteRequest(request);  // the service holds it: ask it to let go
            asked = true;
        }
        if (serial::NowMs() >= deadline) break;
        serial::SleepMs(100);
    }
    unlink(request.c_str());
    if (state) *state = 1;
    return 0;
}

MMSWAP_API int ModemRequested(const char* modem) {
    if (!modem || !*modem) return 0;
    struct stat st;
    return stat(RequestFile(modem).c_str(), &st) == 0 ? 1 : 0;
}

MMSWAP_API void ModemRelease(intptr_t handle) {
    if (handle == 0) return;
    Allocation a;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        auto it = g_allocs.find(handle);
        if (it == g_allocs.end()) return;
        a = it->second;
        g_allocs.erase(it);
    }
    if (!a.lockPath.empty()) uucp::ReleaseLock(a.lockPath);
    unlink(a.requestFile.c_str());
}

MMSWAP_API unsigned short ModemGetCIDForAPN(const char* modem, const char* apnText, int setup) {
    std::string device;
    std::string apn = apnText ? apnText : "";
    if (!modem || !ModemDevice(modem, &device) || !ApnSafe(apn)) return 0;
    // A modem this process borrowed: its lock is ours, and the port's open takes it itself.
    std::string borrowed;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (auto& a : g_allocs)
            if (a.second.device == device && !a.second.lockPath.empty()) {
                borrowed = a.second.lockPath;
                uucp::ReleaseLock(borrowed);
            }
    }
    unsigned short result = 0;
    serial::Port port;
    serial::OpenFailure why;
    if (serial::Open(device, &port, &why)) {
        int err = 0;
        serial::SetLineFormat(&port, 115200, &err);
        std::string reply;
        AtCommand(&port, "AT", &reply);  // wakes a modem that echoes or sleeps
        if (AtCommand(&port, "AT+CGDCONT?", &reply)) {
            std::map<unsigned, std::string> contexts = Contexts(reply);
            for (const auto& c : contexts)
                if (strcasecmp(c.second.c_str(), apn.c_str()) == 0)
                    result = static_cast<unsigned short>(c.first);
            if (result == 0 && setup == 1) {
                unsigned cid = 1;
                while (contexts.count(cid) && !contexts[cid].empty()) ++cid;
                if (cid <= 0xffff &&
                    AtCommand(&port,
                              "AT+CGDCONT=" + std::to_string(cid) + ",\"IP\",\"" + apn + "\"",
                              &reply))
                    result = static_cast<unsigned short>(cid);
            }
        }
        serial::Close(&port);
    }
    if (!borrowed.empty()) {
        std::string lockPath, note;
        int holder = 0;
        uucp::TakeLock(device, &lockPath, &holder, &note);
        std::lock_guard<std::mutex> lock(g_lock);
        for (auto& a : g_allocs)
            if (a.second.device == device) a.second.lockPath = lockPath;
    }
    return result;
}
