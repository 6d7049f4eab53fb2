// Test helpers for running the real programs: a private copy of the program directory (so a
// test may remove a library or a service executable), data directories, running the console
// as root or as an unprivileged user, and reading the supervisor's service state.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/service.h"

namespace testprog {

namespace fs = std::filesystem;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch tree: prog/ (copy of the program directory), data/, private/; removed at the end.
struct Sandbox {
    std::string root, prog, data, priv;

    Sandbox() {
        setenv("VELMSMS_SERVICE_BACKEND", "supervisor", 1);  // this process's own queries too
        char tmpl[] = "/tmp/velm-svc-XXXXXX";
        root = mkdtemp(tmpl);
        chmod(root.c_str(), 0755);
        root += "/";
        prog = root + "prog/";
        data = root + "data/";
        priv = root + "private/";
        fs::create_directories(prog);
        fs::create_directories(data);
        fs::create_directories(priv);
        for (const fs::directory_entry& e : fs::directory_iterator(VELM_BIN_DIR)) {
            if (!e.is_regular_file()) continue;
            fs::path dst = fs::path(prog) / e.path().filename();
            std::error_code ec;
            fs::create_hard_link(e.path(), dst, ec);
            if (ec) fs::copy_file(e.path(), dst, fs::copy_options::overwrite_existing);
        }
        for (const std::string& d : {root, prog, data, priv}) chmod(d.c_str(), 0755);
    }

    ~Sandbox() {
        StopEverything();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Ends every service process this sandbox started (a test that failed half-way).
    void StopEverything() {
        for (const char* name : {"VelmSMS", "VelmMMSC"}) {
            std::string pidText = ReadText(priv + "services/" + name + ".pid");
            int pid = atoi(pidText.c_str());
            if (pid > 0 && pidText.size() > 0) {
                kill(pid, SIGCONT);
                kill(pid, SIGKILL);
            }
        }
    }

    std::vector<std::string> Env() const {
        return {"VELMSMS_DATA_DIR=" + data, "VELMSMS_PRIVATE_DIR=" + priv,
                "VELMSMS_LOG_DIR=" + data, "VELMSMS_NO_BROWSER=1",
                "VELMSMS_SERVICE_BACKEND=supervisor"};
    }

    svcmgr::Definition Def(const char* name) const {
        svcmgr::Definition d;
        d.name = name;
        d.unit = std::string(name) == "VelmSMS" ? "velmsms" : "velmsmsmmsc";
        return d;
    }

    bool Installed(const char* name) const {
        svcmgr::Manager m;
        int err = 0;
        svcmgr::OpenManager(priv + "services/", false, &m, &err);
        return svcmgr::Exists(m, Def(name));
    }

    // "stopped", "start pending", "running", "stop pending" or "not installed".
    std::string State(const char* name) const {
        svcmgr::Manager m;
        int err = 0;
        svcmgr::OpenManager(priv + "services/", false, &m, &err);
        svcmgr::State st;
        if (!svcmgr::QueryState(m, Def(name), &st)) return "not installed";
        switch (st) {
            case svcmgr::State::Stopped:
                return "stopped";
            case svcmgr::State::StartPending:
                return "start pending";
            case svcmgr::State::Running:
                return "running";
            case svcmgr::State::StopPending:
                return "stop pending";
        }
        return "?";
    }

    int Pid(const char* name) const {
        return atoi(ReadText(priv + "services/" + name + ".pid").c_str());
    }

    // Waits up to ms for the state.
    bool WaitState(const char* name, const std::string& want, int ms = 10000) const {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (State(name) == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return State(name) == want;
    }
};

struct Result {
    int code = -1;
    std::string out, err;
    double seconds = 0;
};

// A pseudo-terminal: the slave side is a program's terminal, the master side types into it.
struct Pty {
    int master = -1, slave = -1;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }
};

// Runs argv with extra environment entries added to ours and waits for it (killed after
// timeoutS). Its standard input is childIn (-1: /dev/null); the child closes closeInChild;
// feed() runs in this process once the child has started.
inline Result RunWithInput(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, int timeoutS, int childIn,
                           const std::vector<int>& closeInChild,
                           const std::function<void()>& feed) {
    Result r;
    int outp[2], errp[2];
    if (pipe(outp) != 0 || pipe(errp) != 0) return r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDONLY);
        dup2(childIn >= 0 ? childIn : devnull, 0);
        for (int fd : closeInChild) close(fd);
        dup2(outp[1], 1);
        dup2(errp[1], 2);
        close(outp[0]);
        close(errp[0]);
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        std::vector<char*> a;
        for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        _exit(127);
    }
    close(outp[1]);
    close(errp[1]);
    if (feed) feed();
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        int n = poll(fds, 2, timeoutS * 1000);
        if (n <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (pollfd& p : fds) {
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t k = read(p.fd, buf, sizeof buf);
            if (k <= 0) {
                close(p.fd);
                p.fd = -1;
                --open;
                continue;
            }
            (p.fd == outp[0] ? r.out : r.err).append(buf, size_t(k));
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

// Runs argv; standard input is the given text (then closed), else /dev/null.
inline Result Run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int timeoutS = 200, const std::string* input = nullptr) {
    int inp[2];
    if (pipe(inp) != 0) return Result{};
    Result r = RunWithInput(argv, env, timeoutS, input ? inp[0] : -1, {inp[1]}, [&] {
        close(inp[0]);
        if (input && write(inp[1], input->data(), input->size()) < 0) {
        }
        close(inp[1]);
    });
    return r;
}

// Runs argv with a terminal as its standard input, on which typed is typed ("\x04" at the
// start of a line ends the input, as Ctrl-D does).
inline Result RunOnTerminal(const std::vector<std::string>& argv,
                            const std::vector<std::string>& env, const std::string& typed,
                            int timeoutS = 60) {
    Pty pty;
    if (pty.slave < 0) return Result{};
    return RunWithInput(argv, env, timeoutS, pty.slave, {pty.master}, [&] {
        if (!typed.empty() && write(pty.master, typed.data(), typed.size()) < 0) {
        }
    });
}

// The console of the sandbox with one command line, as root.
inline Result Console(const Sandbox& s, const std::vector<std::string>& args,
                      std::vector<std::string> extraEnv = {}) {
    std::vector<std::string> argv{s.prog + "velmsms-config"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env = s.Env();
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return Run(argv, env);
}

// The same as the unprivileged user "nobody" (through runuser, which clears the environment:
// the directories travel through env).
inline Result ConsoleAsNobody(const Sandbox& s, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"runuser", "-u", "nobody", "--", "env"};
    for (const std::string& e : s.Env()) argv.push_back(e);
    argv.push_back("HOME=/nonexistent");
    argv.push_back("ASAN_OPTIONS=detect_leaks=0");
    argv.push_back(s.prog + "velmsms-config");
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, {});
}

}  // namespace testprog
