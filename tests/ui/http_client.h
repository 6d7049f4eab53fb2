// Raw HTTP over loopback for the tests and benchmarks of the console's door: what a library
// client hides (a connection the server closes, a head sent slowly, the exact answer) and the
// sign-in a browser does with the printed address.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace testhttp {

// A connection to 127.0.0.1:port; -1 when refused.
inline int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool SendAll(int fd, const std::string& data) {
    return send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
}

// Reads until needle came (never, when empty), the server closed (*closed) or ms passed.
inline std::string ReadUntil(int fd, const std::string& needle, int ms, bool* closed = nullptr) {
    std::string got;
    if (closed) *closed = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while ((needle.empty() || got.find(needle) == std::string::npos) &&
           std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        char buf[65536];
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

// One request on a fresh connection: the answer as sent, read until `until` came or the
// server closed or ms passed ("" when nobody listens).
inline std::string Exchange(int port, const std::string& request, int ms,
                            const std::string& until = "") {
    int fd = Connect(port);
    if (fd < 0) return {};
    std::string got = SendAll(fd, request) ? ReadUntil(fd, until, ms) : std::string();
    close(fd);
    return got;
}

// GET target with the given extra header lines, the connection closed after the answer.
inline std::string Get(int port, const std::string& target, const std::string& headers = "",
                       int ms = 10000) {
    return Exchange(port,
                    "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\n" + headers + "Connection: close\r\n\r\n",
                    ms);
}

// Signs in with a one-time token as a browser opening the printed address does: the session
// cookie ("name=secret") it got, or "" when the console refused.
inline std::string SignIn(int port, const std::string& token) {
    std::string answer = Get(port, "/?token=" + token);
    size_t at = answer.find("\r\nSet-Cookie: ");
    bool signedIn = answer.compare(0, 10, "HTTP/1.1 2") == 0 ||
                    answer.compare(0, 12, "HTTP/1.1 303") == 0;  // an older console redirected
    if (!signedIn || at == std::string::npos) return {};
    at += 14;
    return answer.substr(at, answer.find_first_of(";\r", at) - at);
}

}  // namespace testhttp
