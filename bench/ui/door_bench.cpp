// The console's door under attack: how long one normal, signed-in request takes while other
// clients misbehave, beside python3's http.server (the plain tool) under the same attack in the
// same run. Goal: under one second (the budget_ms counter).
//
// Attacks, all from 127.0.0.1 like the normal request, each attacker reconnecting whenever the
// server drops it, as a real attacker does:
// - slowloris: 50 connections sending a request head one header line a second, never ending it;
// - streams: 50 connections asking for the event stream (signed in), more than the console
//   serves; each refused one asks again at once;
// - idle: 200 connections that connect and send nothing.
// The console is the demo program of the window-system tests (VELM_DEMO overrides its path, to
// measure another build).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// ---- the two servers ---------------------------------------------------------------------

struct Server {
    pid_t pid = -1;
    int port = 0;
    std::string path;    // what a normal request asks for
    std::string cookie;  // the console's session cookie ("" for the plain server)
    std::string dir;     // the plain server's folder
};

// Starts argv with its standard output and error going to a file (a reader that stops
// reading a pipe would end a program that prints later); waits until pattern shows up there
// and returns what it printed ("" when it never came).
std::string SpawnUntil(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& pattern, pid_t* pid) {
    char tmpl[] = "/tmp/velm-door-out-XXXXXX";
    int out = mkstemp(tmpl);
    if (out < 0) return {};
    *pid = fork();
    if (*pid == 0) {
        dup2(out, 1);
        dup2(out, 2);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out);
    std::string text;
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end) {
        std::ifstream in(tmpl);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        size_t at = text.find(pattern);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    unlink(tmpl);  // the program keeps writing to the open file; nobody reads it
    return text.find(pattern) == std::string::npos ? std::string() : text;
}

using testhttp::Connect;

// One request on a fresh connection; the whole answer, or "" after timeoutMs.
std::string Fetch(int port, const std::string& request, int timeoutMs) {
    return testhttp::Exchange(port, request, timeoutMs);
}

std::string Head(const Server& s, const std::string& path, bool close) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.port) + "\r\n" +
           (s.cookie.empty() ? "" : "Cookie: " + s.cookie + "\r\n") +
           (close ? "Connection: close\r\n" : "");
}

const std::string kDemo =
    getenv("VELM_DEMO") ? getenv("VELM_DEMO") : std::string(VELM_BIN_DIR) + "/velm-ui-demo";

bool StartConsole(Server* s) {
    std::string out =
        SpawnUntil({kDemo},
                   {"VELMSMS_CONSOLE_ADDR=127.0.0.1:0",
                    "VELMSMS_CONSOLE_TOKEN=", "VELMSMS_CONSOLE_SESSION=", "VELMSMS_NO_BROWSER=1"},
                   "Console: http://", &s->pid);
    size_t at = out.find("Console: http://127.0.0.1:");
    if (at == std::string::npos) return false;
    s->port = std::atoi(out.c_str() + at + 26);
    size_t t = out.find("token=", at);
    s->cookie = testhttp::SignIn(s->port, out.substr(t + 6, 32));
    if (s->cookie.empty()) return false;
    s->path = "/app.js";
    return true;
}

bool StartPlain(Server* s) {
    char tmpl[] = "/tmp/velm-door-XXXXXX";
    s->dir = mkdtemp(tmpl);
    std::ofstream(s->dir + "/index.html") << std::string(30000, 'x');  // about app.js's size
    std::string out = SpawnUntil(
        {"python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", s->dir, "0"},
        {}, "port ", &s->pid);
    size_t at = out.find("port ");
    if (at == std::string::npos) return false;
    s->port = std::atoi(out.c_str() + at + 5);
    s->path = "/index.html";
    return true;
}

void StopServer(Server* s) {
    if (s->pid > 0) {
        kill(s->pid, SIGKILL);
        waitpid(s->pid, nullptr, 0);
    }
    if (!s->dir.empty()) std::filesystem::remove_all(s->dir);
}

// ---- the attacks -------------------------------------------------------------------------

enum class Attack { Slowloris, Streams, Idle };

// Keeps `count` attacking connections open, reopening each one the server closes.
struct Attacker {
    Attack kind;
    const Server* server;
    int count;
    std::vector<int> fds;
    std::atomic<bool> stop{false};
    std::atomic<int> reopened{0};
    std::thread thread;

    int Open() {
        int fd = Connect(server->port);
        if (fd < 0) return -1;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        std::string first;
        if (kind == Attack::Slowloris) first = Head(*server, "/", false);
        if (kind == Attack::Streams) first = Head(*server, "/events", false) + "\r\n";
        if (!first.empty()) send(fd, first.data(), first.size(), MSG_NOSIGNAL);
        return fd;
    }

    void Run() {
        for (int i = 0; i < count; ++i) fds.push_back(Open());
        auto nextLine = Clock::now() + std::chrono::seconds(1);
        while (!stop) {
            std::vector<pollfd> p;
            for (int fd : fds) p.push_back({fd, POLLIN, 0});
            poll(p.data(), p.size(), 50);
            for (size_t i = 0; i < fds.size(); ++i) {
                bool closed = fds[i] < 0;
                if (!closed && (p[i].revents & (POLLHUP | POLLERR))) closed = true;
                if (!closed && (p[i].revents & POLLIN)) {
                    char buf[4096];
                    closed = recv(fds[i], buf, sizeof buf, 0) <= 0;
                }
                if (closed) {
                    if (fds[i] >= 0) close(fds[i]);
                    fds[i] = Open();
                    reopened++;
                }
            }
            if (kind == Attack::Slowloris && Clock::now() >= nextLine) {
                for (int fd : fds)
                    if (fd >= 0) send(fd, "X-Wait: 1\r\n", 11, MSG_NOSIGNAL);
                nextLine = Clock::now() + std::chrono::seconds(1);
            }
        }
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
};

void BM_RequestDuringAttack(benchmark::State& state, Attack attack, bool console) {
    Server s;
    if (!(console ? StartConsole(&s) : StartPlain(&s))) {
        StopServer(&s);
        state.SkipWithError(console ? "the console did not start" : "python3 did not start");
        return;
    }
    Attacker a;
    a.kind = attack;
    a.server = &s;
    a.count = attack == Attack::Idle ? 200 : 50;
    a.thread = std::thread([&a] { a.Run(); });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // the attack is in place
    int failed = 0;
    double worst = 0;
    std::string request = Head(s, s.path, true) + "\r\n";
    for (auto _ : state) {
        auto t0 = Clock::now();
        std::string answer = Fetch(s.port, request, 10000);
        double ms = Ms(Clock::now() - t0);
        if (answer.compare(0, 12, "HTTP/1.1 200") != 0 && answer.compare(0, 12, "HTTP/1.0 200"))
            ++failed;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    a.stop = true;
    a.thread.join();
    StopServer(&s);
    state.counters["failed"] = failed;
    state.counters["worst_ms"] = worst;
    state.counters["attacker_reconnects"] = a.reopened.load();
    state.counters["budget_ms"] = 1000;
}

BENCHMARK_CAPTURE(BM_RequestDuringAttack, Slowloris50_Console, Attack::Slowloris, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RequestDuringAttack, Slowloris50_PythonHttpServer, Attack::Slowloris, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RequestDuringAttack, Streams50_Console, Attack::Streams, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RequestDuringAttack, Streams50_PythonHttpServer, Attack::Streams, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RequestDuringAttack, Idle200_Console, Attack::Idle, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(BM_RequestDuringAttack, Idle200_PythonHttpServer, Attack::Idle, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
