// Processes on Linux: fork/exec with exec-failure reporting through a close-on-exec pipe,
// double fork for detached services, /proc for liveness and identity.
#include "platform/process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

extern char** environ;

namespace proc {

namespace {

// Returns pointers into the strings of v with a trailing null, as execve expects, so v must
// outlive the result and stay unchanged while it is used.
std::vector<char*> CArgs(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const std::string& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Marks every descriptor above 2 close-on-exec. Marking rather than closing leaves other
// threads' descriptors valid until the exec itself.
void CloexecFrom3() {
    // When the limit is unknown or above 65536, only descriptors below 65536 are marked.
    long maxfd = sysconf(_SC_OPEN_MAX);
    if (maxfd < 0 || maxfd > 65536) maxfd = 65536;
    for (long fd = 3; fd < maxfd; ++fd) {
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

// Retries on EINTR and continues after partial writes; false when write fails or writes nothing,
// with the bytes before that already sent.
bool WriteAll(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Returns how many bytes arrived before end of file or an error. On a report pipe, a short count
// means every write end was closed: a successful exec closes the child's copy without writing
// anything.
size_t ReadAll(int fd, void* p, size_t n) {
    char* c = static_cast<char*>(p);
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, c + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// Makes the close-on-exec report pipe and forks. Returns the fork result (-1 with *err set
// and the pipe closed on failure).
pid_t ForkWithReportPipe(int fds[2], int* err) {
    // Both ends are close-on-exec, so a successful exec in the child closes its write end and the
    // parent reads end of file with zero bytes.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *err = errno;
        return -1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        *err = errno;
        close(fds[0]);
        close(fds[1]);
    }
    return pid;
}

// In a child after fork: closes every descriptor above 2 but keep.
void CloseAllExcept(int keep) {
    // Runs only in a forked child. keep stays open through this but is still closed by a
    // successful exec because of its close-on-exec flag.
    long maxfd = sysconf(_SC_OPEN_MAX);
    if (maxfd < 0 || maxfd > 65536) maxfd = 65536;
    for (long fd = 3; fd < maxfd; ++fd)
        if (fd != keep) close(static_cast<int>(fd));
}

// env with setEnv's entries added or replacing.
std::vector<std::string> WithEntries(std::vector<std::string> env,
                                     const std::vector<std::string>& setEnv) {
    for (const std::string& kv : setEnv) {
        // Without '=' the whole entry counts as the name. An entry matches only when name plus '='
        // is its prefix, so "AB=1" does not match "A". Example: env {"A=1","B=2"} with setEnv
        // {"A=3","C=4"} gives {"A=3","B=2","C=4"}.
        std::string name = kv.substr(0, kv.find('='));
        bool replaced = false;
        for (std::string& e : env) {
            // The loop does not stop at the first match: every entry of that name is replaced.
            if (e.compare(0, name.size() + 1, name + "=") == 0) {
                e = kv;
                replaced = true;
            }
        }
        if (!replaced) env.push_back(kv);
    }
    return env;
}

// The environment for another program with setEnv's entries added or replacing.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& setEnv) {
    // The base leaves out the console secrets, so they reach the program only if setEnv lists
    // them.
    return WithEntries(CurrentEnvironment(), setEnv);
}

}  // namespace

std::string SelfExe() {
    char buf[4096];
    // readlink does not add a terminating zero; the byte kept free in buf takes it.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return buf;
}

bool IsRoot() {
    return geteuid() == 0;
}

bool FindInPath(const std::string& name, std::string* full) {
    if (name.empty()) return false;
    // A name holding a '/' is not searched in PATH; it only has to pass the execute-permission
    // check.
    if (name.find('/') != std::string::npos) {
        if (access(name.c_str(), X_OK) != 0) return false;
        *full = name;
        return true;
    }
    const char* path = getenv("PATH");
    // This list is used only when PATH is unset; an empty PATH is searched as it is.
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t start = 0;
    // Using <= also covers the piece after a trailing ':'. Empty pieces, as between "/a::/b", are
    // skipped.
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            std::string cand = dir + "/" + name;
            struct stat st;
            // stat follows links, so a link to a regular executable file is accepted.
            if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                access(cand.c_str(), X_OK) == 0) {
                *full = cand;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

int SpawnDetached(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  int* err) {
    *err = 0;
    if (argv.empty()) {
        *err = EINVAL;
        return -1;
    }
    std::vector<char*> cargv = CArgs(argv);
    std::vector<char*> cenv = CArgs(env);
    // The report pipe carries the grandchild's pid from the middle child, then (only when exec
    // fails) the exec errno from the grandchild; exec closes it otherwise.
    int fds[2];
    pid_t mid = ForkWithReportPipe(fds, err);
    if (mid < 0) return -1;
    // In the middle child the report pipe's write end is inherited by the grandchild, so the
    // parent sees end of file only after the middle child has exited and the grandchild has either
    // exec'd or exited.
    if (mid == 0) {
        // Middle child: new session, fork the service, report its pid, leave.
        setsid();
        pid_t svc = fork();
        if (svc < 0) {
            int e = errno;
            int none = -1;
            // A pid of -1 followed by the errno lets the parent report the fork failure with its
            // real cause.
            WriteAll(fds[1], &none, sizeof none);
            WriteAll(fds[1], &e, sizeof e);
            _exit(1);
        }
        if (svc == 0) {
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            // Close everything but the report pipe (close-on-exec) before exec.
            CloseAllExcept(fds[1]);
            // The result is ignored: if chdir fails, the service keeps the inherited working
            // directory.
            if (chdir("/") != 0) {
            }
            umask(022);
            sigset_t none;
            sigemptyset(&none);
            // The signal mask survives fork and execve, so it is cleared here rather than handed
            // to the service.
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // execve does no PATH search, so argv[0] must be a path.
            execve(cargv[0], cargv.data(), cenv.data());
            int e = errno;
            WriteAll(fds[1], &e, sizeof e);
            _exit(127);
        }
        int pid = svc;
        WriteAll(fds[1], &pid, sizeof pid);
        _exit(0);
    }
    close(fds[1]);
    int pid = -1;
    int execErr = 0;
    // This read and the next block until every write end is closed, so the function returns only
    // after the service has exec'd or failed.
    size_t got = ReadAll(fds[0], &pid, sizeof pid);
    size_t gotErr = ReadAll(fds[0], &execErr, sizeof execErr);
    close(fds[0]);
    int status = 0;
    // Reaps the middle child at once. The service, whose parent is now gone, is re-parented and is
    // never this process's child.
    while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    // A missing or non-positive pid means the middle child's fork failed (its errno follows) or it
    // ended before reporting, which gives ECHILD.
    if (got != sizeof pid || pid <= 0) {
        *err = gotErr == sizeof execErr && execErr ? execErr : ECHILD;
        return -1;
    }
    // A second integer exists only when the service's exec failed, in which case its pid is not
    // returned.
    if (gotErr == sizeof execErr) {
        *err = execErr;
        return -1;
    }
    return pid;
}

int SpawnChild(const std::vector<std::string>& argv, int* err) {
    *err = 0;
    if (argv.empty()) {
        *err = EINVAL;
        return -1;
    }
    std::vector<char*> cargv = CArgs(argv);
    int fds[2];
    pid_t pid = ForkWithReportPipe(fds, err);
    if (pid < 0) return -1;
    if (pid == 0) {
        CloseAllExcept(fds[1]);
        execve(cargv[0], cargv.data(), environ);
        int e = errno;
        WriteAll(fds[1], &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    int execErr = 0;
    size_t got = ReadAll(fds[0], &execErr, sizeof execErr);
    close(fds[0]);
    // Four bytes mean exec failed; the child is reaped so it does not linger as a zombie.
    if (got == sizeof execErr) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        *err = execErr;
        return -1;
    }
    return pid;
}

bool RunPassingStderr(const std::vector<std::string>& argv, const std::vector<std::string>& setEnv,
                      int timeoutMs, std::string* errText, int* code, int* err) {
    errText->clear();
    *code = -1;
    *err = 0;
    if (argv.empty()) {
        *err = EINVAL;
        return false;
    }
    std::vector<char*> cargv = CArgs(argv);
    std::vector<std::string> env = EnvironmentWith(setEnv);
    std::vector<char*> cenv = CArgs(env);
    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        *err = errno;
        return false;
    }
    int fds[2];
    pid_t pid = ForkWithReportPipe(fds, err);
    if (pid < 0) {
        close(errPipe[0]);
        close(errPipe[1]);
        return false;
    }
    if (pid == 0) {
        // The child's standard error becomes errPipe's write end; CloseAllExcept then closes the
        // original pipe descriptors.
        dup2(errPipe[1], 2);  // dup2 clears close-on-exec on the copy
        CloseAllExcept(fds[1]);
        execve(cargv[0], cargv.data(), cenv.data());
        int e = errno;
        WriteAll(fds[1], &e, sizeof e);
        _exit(127);
    }
    close(fds[1]);
    // The parent drops its write end so that end of file marks the point where the child and
    // everything that inherited its standard error have closed it.
    close(errPipe[1]);
    int execErr = 0;
    // Blocks until exec succeeds or fails; on success this time counts against the timeout,
    // because the deadline is set afterwards.
    bool execFailed = ReadAll(fds[0], &execErr, sizeof execErr) == sizeof execErr;
    close(fds[0]);
    if (execFailed) {
        close(errPipe[0]);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        *err = execErr;
        return false;
    }
    // One deadline bounds both the reading and the final wait; left() gives 0 once it has passed,
    // so poll and WaitChild return at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto left = [&] {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
        return ms > 0 ? static_cast<int>(ms) : 0;
    };
    // Until the child and whatever inherited its standard error have closed it.
    for (;;) {
        pollfd pf{errPipe[0], POLLIN, 0};
        int n = poll(&pf, 1, left());
        if (n < 0 && errno == EINTR) continue;
        // n == 0 is the deadline passing; the child may still run, and WaitChild then reports
        // false.
        if (n <= 0) break;
        char buf[4096];
        ssize_t r = read(errPipe[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        errText->append(buf, static_cast<size_t>(r));
        // Each chunk is echoed to our standard error as it arrives, as well as being kept.
        WriteAll(2, buf, static_cast<size_t>(r));
    }
    close(errPipe[0]);
    return WaitChild(pid, left(), code);
}

int RunCapture(const std::vector<std::string>& argv, std::string* out, int timeoutMs) {
    out->clear();
    if (argv.empty()) return -1;
    std::vector<char*> cargv = CArgs(argv);
    int outPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return -1;
    }
    if (pid == 0) {
        // Standard error is inherited unchanged; only output goes to the pipe and input comes from
        // /dev/null.
        dup2(outPipe[1], 1);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) dup2(devnull, 0);
        execve(cargv[0], cargv.data(), environ);
        // An exec failure shows up as exit code 127, not -1.
        _exit(127);
    }
    close(outPipe[1]);
    // Non-blocking, so the drain loops below stop with EAGAIN when the pipe is empty instead of
    // waiting on it.
    fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int code = -1;
    for (;;) {
        char buf[4096];
        ssize_t r;
        while ((r = read(outPipe[0], buf, sizeof buf)) > 0)
            out->append(buf, static_cast<size_t>(r));
        int status = 0;
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            // Output written just before the exit is still in the pipe; this drains it before
            // returning.
            while ((r = read(outPipe[0], buf, sizeof buf)) > 0)
                out->append(buf, static_cast<size_t>(r));
            // Death by a signal gives -1 here, unlike WaitChild's 128+signal.
            code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The blocking waitpid after SIGKILL reaps the child; code stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(outPipe[0]);
    return code;
}

bool WaitChild(int pid, int timeoutMs, int* code) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // Example: a child killed by SIGKILL (9) gives 137.
            if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return true;
        }
        // EINTR falls through to the deadline check and the next retry. Any other error, such as
        // ECHILD, ends the wait.
        if (r < 0 && errno != EINTR) {
            if (code) *code = -1;
            return true;  // not our child (already reaped): nothing left to wait for
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool IsAlive(int pid) {
    if (pid <= 0) return false;
    // A zombie still passes this check; StartTime returns 0 for it.
    if (kill(pid, 0) == 0) return true;
    // EPERM means the process exists but belongs to someone we may not signal.
    if (errno != EPERM) return false;
    return true;
}

unsigned long long StartTime(int pid) {
    if (pid <= 0) return 0;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    // Only the first 1023 bytes are read, which covers field 22.
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return 0;
    buf[n] = 0;
    // The command name (field 2) is in parentheses and may hold spaces: count from the last ')'.
    char* p = strrchr(buf, ')');
    if (!p) return 0;
    // Example: "1234 (a b) S 1 ..." parses as field 3 "S", field 4 "1", and so on; splitting on
    // spaces before the last ')' would have miscounted the name "a b".
    ++p;
    // After ')' come fields 3 onwards; the start time is field 22, so skip 19 fields.
    int field = 2;
    char* save = nullptr;
    for (char* tok = strtok_r(p, " ", &save); tok; tok = strtok_r(nullptr, " ", &save)) {
        ++field;
        if (field == 3 && tok[0] == 'Z') return 0;  // a zombie has ended
        if (field == 22) return strtoull(tok, nullptr, 10);
    }
    return 0;
}

bool Terminate(int pid) {
    return pid > 0 && kill(pid, SIGTERM) == 0;
}

// The console's sign-in secrets: they pass to its own re-launched image, never to another
// program (a helper, the browser opener, an elevated copy, a service).
bool IsConsoleSecret(const char* entry) {
    static const char* const kSecrets[] = {
        "VELMSMS_CONSOLE_TOKEN=", "VELMSMS_CONSOLE_SESSION=", "VELMSMS_CONSOLE_REDIRECT="};
    for (const char* s : kSecrets)
        if (strncmp(entry, s, strlen(s)) == 0) return true;
    return false;
}

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> out;
    // environ may be null; the loop then yields an empty list.
    for (char** e = environ; e && *e; ++e)
        if (!IsConsoleSecret(*e)) out.emplace_back(*e);
    return out;
}

void ReexecSelf(const std::string& exe, const std::vector<std::string>& setEnv) {
    // The whole environment, secrets included: the new image is this console.
    std::vector<std::string> own;
    for (char** e = environ; e && *e; ++e) own.emplace_back(*e);
    std::vector<std::string> env = WithEntries(std::move(own), setEnv);
    std::vector<std::string> argv{exe};
    std::vector<char*> cargv = CArgs(argv);
    std::vector<char*> cenv = CArgs(env);
    // Marking rather than closing keeps every descriptor usable when execve fails and this program
    // goes on running.
    CloexecFrom3();
    execve(exe.c_str(), cargv.data(), cenv.data());
}

void* LoadLibrary(const std::string& path) {
    // RTLD_NOW makes dlopen fail when any undefined symbol cannot be resolved. RTLD_LOCAL keeps
    // the library's symbols from being used to resolve libraries loaded later.
    return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindSymbol(void* lib, const char* name) {
    // A null library gives null, so a failed LoadLibrary can be passed straight in.
    return lib ? dlsym(lib, name) : nullptr;
}

void FreeLibrary(void* lib) {
    if (lib) dlclose(lib);
}

}  // namespace proc
