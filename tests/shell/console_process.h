// A console started in the background as a real process with its sheet running: its printed
// address, signing in with it, and the sheet's state read from its event stream the way a
// browser tab reads it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/service/programs.h"
#include "tests/ui/http_client.h"

namespace testprog {

inline unsigned FreeLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

struct ConsoleProcess {
    pid_t pid = -1;
    int outFd = -1;
    std::string out;  // everything it printed so far (standard output and error)
    unsigned port = 0;
    std::string cookie;  // the session cookie once signed in

    bool Start(const Sandbox& s, std::vector<std::string> extraEnv = {}) {
        port = FreeLoopbackPort();
        int p[2];
        if (pipe(p) != 0) return false;
        pid = fork();
        if (pid == 0) {
            int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            dup2(p[1], 1);
            dup2(p[1], 2);
            close(p[0]);
            std::vector<std::string> env = s.Env();
            env.push_back("VELMSMS_CONSOLE_ADDR=127.0.0.1:" + std::to_string(port));
            env.insert(env.end(), extraEnv.begin(), extraEnv.end());
            for (const std::string& e : env) putenv(strdup(e.c_str()));
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            std::string exe = s.prog + "velmsms-config";
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        outFd = p[0];
        return pid > 0;
    }

    // Reads what it printed for up to ms, until the text holds `count` copies of needle.
    bool WaitOutput(const std::string& needle, int count, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int seen = 0;
            for (size_t at = out.find(needle); at != std::string::npos;
                 at = out.find(needle, at + 1))
                ++seen;
            if (seen >= count) return true;
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            end - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0) return false;
            pollfd pf{outFd, POLLIN, 0};
            if (poll(&pf, 1, left) <= 0) continue;
            char buf[4096];
            ssize_t n = read(outFd, buf, sizeof buf);
            if (n <= 0) return false;
            out.append(buf, size_t(n));
        }
    }

    // The newest one-time token it printed (the sign-in address, or the address for another
    // browser printed after each sign-in).
    std::string Token() const {
        size_t at = out.rfind("token=");
        if (at == std::string::npos) return {};
        size_t end = out.find_first_of("\r\n", at);
        return out.substr(at + 6, end - at - 6);
    }

    // The port it serves on, from the printed address (another one when the port asked for
    // was taken meanwhile).
    unsigned ServedPort() const {
        size_t at = out.rfind("Console: http://127.0.0.1:");
        if (at == std::string::npos) return port;
        return static_cast<unsigned>(atoi(out.c_str() + at + 26));
    }

    // One GET on a fresh connection; the whole answer (head and body) as sent.
    std::string Request(const std::string& target, const std::string& headers = "") const {
        return testhttp::Get(static_cast<int>(ServedPort()), target, headers);
    }

    // Signs in with a one-time token (the newest printed when empty), as a browser opening the
    // printed address does: the session cookie ("name=secret") it got, or "" when refused.
    std::string SignIn(std::string token = "") {
        return testhttp::SignIn(static_cast<int>(ServedPort()), token.empty() ? Token() : token);
    }

    // The first state the event stream sends (the window stack with the sheet), read with the
    // session cookie (signing in first when there is none yet); with until given, what the
    // stream sent up to that text (a window opened over the sheet).
    std::string FirstState(const std::string& until = {}) {
        if (cookie.empty()) cookie = SignIn();
        int port = static_cast<int>(ServedPort());
        int fd = testhttp::Connect(port);
        if (fd < 0) return {};
        std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nCookie: " + cookie + "\r\nAccept: text/event-stream\r\n\r\n";
        std::string got;
        // Until the whole first state has come: the page list and the "active" index after it.
        auto complete = [&] {
            size_t at = got.find("\"pages\":[");
            return at != std::string::npos && got.find("\"active\":", at) != std::string::npos &&
                   got.find("\n\n", at) != std::string::npos &&
                   (until.empty() || got.find(until) != std::string::npos);
        };
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool closed = false;
        if (testhttp::SendAll(fd, req))
            while (!complete() && !closed && std::chrono::steady_clock::now() < end)
                got += testhttp::ReadUntil(fd, "\n\n", 200, &closed);
        close(fd);
        return got;
    }

    void Kill() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (outFd >= 0) close(outFd);
        outFd = -1;
    }
    ~ConsoleProcess() { Kill(); }
};

// The "pages":[...] list of a state text, as one string ("Service","SMSC",...).
inline std::string PagesOf(const std::string& state) {
    size_t at = state.find("\"pages\":[");
    if (at == std::string::npos) return {};
    size_t end = state.find(']', at);
    return state.substr(at + 9, end - at - 9);
}

inline int ActivePageOf(const std::string& state) {
    size_t at = state.find("\"active\":");
    return at == std::string::npos ? -1 : atoi(state.c_str() + at + 9);
}

}  // namespace testprog
