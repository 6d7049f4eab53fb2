// The "GET /init" exchange with an Android phone's modem app: connect through the support
// library's "velmsmsmodem_" host, send the request, read the header block, take the headers.
// Every step is bounded: a phone that connects and then says nothing, or sends headers without
// their end, fails after the query timeout instead of holding the console.
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "libs/smsuser/sockets.h"
#include "modem/android.h"
#include "platform/ini.h"
#include "platform/socket_io.h"

namespace {

constexpr size_t kHeaderCapacity = 150;
constexpr size_t kMaxResponse = 16384;  // a phone's head is a few hundred bytes
std::atomic<int> g_timeoutMs{10000};

// Real time, not the window system's clock (which a test host advances by hand).
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where the header block ends: after the first line feed that is followed by CR LF or by
// another line feed; npos while it has not ended.
size_t HeaderBlockEnd(std::string_view data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] != '\n') continue;
        if (i + 1 < data.size() && data[i + 1] == '\n') return i + 1;
        if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::string FindHeaderValue(std::string_view response, std::string_view name, size_t capacity) {
    size_t end = HeaderBlockEnd(response);
    std::string_view block = end == std::string_view::npos ? response : response.substr(0, end);
    if (name.empty() || capacity == 0) return std::string();
    for (size_t line = 0; line < block.size();) {
        if (block.size() - line >= name.size() &&
            ini::NamesEqual(block.substr(line, name.size()), name)) {
            size_t v = line + name.size();
            while (v < block.size() && block[v] == ' ') ++v;
            size_t e = v;
            while (e < block.size() && static_cast<unsigned char>(block[e]) >= 0x20 &&
                   block[e] != 0x7f && e - v < capacity - 1)
                ++e;
            return std::string(block.substr(v, e - v));
        }
        size_t lf = block.find('\n', line);
        if (lf == std::string_view::npos) break;
        line = lf + 1;
    }
    return std::string();
}

void SetAndroidQueryTimeout(int milliseconds) {
    g_timeoutMs.store(milliseconds < 100 ? 100 : milliseconds);
}

AndroidInit QueryAndroidModem(const std::string& deviceText) {
    AndroidInit r;
    int timeout = g_timeoutMs.load();
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) {
        r.failure = "no socket could be opened";
        return r;
    }
    IPV6SetConnectTimeout(timeout);
    int err = IPV6ConnectToINetServer(sock, ("velmsmsmodem_" + deviceText).c_str(), 0);
    IPV6SetConnectTimeout(15000);
    if (err != 0) {
        r.failure = IPV6SocketErrorText(err);
        IPV6CloseSocket(sock, 0);
        return r;
    }
    long long deadline = NowMs() + timeout;
    std::string why;
    if (!sockio::SendAll(sock, "GET /init HTTP/1.0\r\n\r\n", timeout, &why)) {
        r.failure = "the request could not be sent (" + why + ")";
        IPV6CloseSocket(sock, 0);
        return r;
    }
    std::string data;
    bool closed = false;
    char buf[2048];
    while (HeaderBlockEnd(data) == std::string::npos && data.size() < kMaxResponse) {
        long long left = deadline - NowMs();
        if (left <= 0) break;
        long n = sockio::Receive(sock, buf, sizeof buf, static_cast<int>(left), &why);
        if (n == sockio::kTimedOut) break;
        if (n == sockio::kError) {
            r.failure = "reading the answer failed (" + why + ")";
            IPV6CloseSocket(sock, 0);
            return r;
        }
        if (n == sockio::kClosed) {
            closed = true;
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    IPV6CloseSocket(sock, 0);
    bool ended = HeaderBlockEnd(data) != std::string::npos;
    // Headers that never ended are taken only when the phone closed after them (the whole
    // answer is then known); an open connection without the end is a phone that hangs.
    if (!ended && !(closed && !data.empty())) {
        r.failure = data.empty()
                        ? (closed ? "the phone closed the connection without an answer"
                                  : "no answer within " + std::to_string(timeout / 1000) + " s")
                        : "the answer's headers did not end within " +
                              std::to_string(timeout / 1000) + " s";
        return r;
    }
    r.answered = true;
    r.deviceName = FindHeaderValue(data, "X-VelmSMS-DeviceName:", kHeaderCapacity);
    r.deviceId = FindHeaderValue(data, "X-VelmSMS-DeviceID:", kHeaderCapacity);
    r.mmsUrl = FindHeaderValue(data, "X-VelmSMS-MMSURL:", kHeaderCapacity);
    r.mmsProxy = FindHeaderValue(data, "X-VelmSMS-MMSProxy:", kHeaderCapacity);
    return r;
}

bool ProbeAndroidModem(const std::string& deviceText, std::string* why) {
    AndroidInit r = QueryAndroidModem(deviceText);
    std::string reason = r.failure;
    if (r.answered && r.deviceName.empty())
        reason =
            "The device answered without its name (X-VelmSMS-DeviceName): is the VelmSMS "
            "Modem app running there?";
    else if (r.answered && r.deviceId.empty())
        reason =
            "The device answered without its id (X-VelmSMS-DeviceID): is the VelmSMS Modem "
            "app running there?";
    else if (!r.answered && !reason.empty())
        reason[0] = static_cast<char>(toupper(static_cast<unsigned char>(reason[0])));
    if (why) *why = reason;
    return r.answered && !r.deviceName.empty() && !r.deviceId.empty();
}

std::string AndroidConnectionName(std::string_view deviceText) {
    return "VelmSMSModem - " + std::string(deviceText);
}

std::string AndroidDeviceText(std::string_view connectionName) {
    constexpr std::string_view kPrefix = "VelmSMSModem - ";
    if (connectionName.size() < kPrefix.size() ||
        !ini::NamesEqual(connectionName.substr(0, kPrefix.size()), kPrefix))
        return std::string();
    return std::string(connectionName.substr(kPrefix.size()));
}

std::string AndroidDevicePart(std::string_view deviceText) {
    return std::string(deviceText.substr(0, deviceText.find(':')));
}

extern "C" int VelmsmsModemHasDefaultSettings(const char* deviceText, char* mmsUrl,
                                              char* mmsProxy) {
    if (mmsUrl) mmsUrl[0] = '\0';
    if (mmsProxy) mmsProxy[0] = '\0';
    if (!deviceText || !*deviceText) return 0;
    AndroidInit r = QueryAndroidModem(deviceText);
    if (!r.answered || r.mmsUrl.empty()) return 0;
    if (mmsUrl) snprintf(mmsUrl, kHeaderCapacity, "%s", r.mmsUrl.c_str());
    if (mmsProxy) snprintf(mmsProxy, kHeaderCapacity, "%s", r.mmsProxy.c_str());
    return 1;
}
