// Peer processes, free ports and test certificates for the protocol tests.
#include "tests/peers/peer_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// CLOCK_MONOTONIC keeps the deadlines below from moving when the wall clock is set.
long long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Moves complete lines from the buffer to p->lines; returns how many were added.
size_t SplitLines(PeerProcess* p) {
    size_t added = 0;
    size_t nl;
    // A last partial line stays in p->buffered until its newline arrives; a CR before the newline
    // stays part of the line.
    while ((nl = p->buffered.find('\n')) != std::string::npos) {
        p->lines.push_back(p->buffered.substr(0, nl));
        p->buffered.erase(0, nl + 1);
        ++added;
    }
    return added;
}

// Reads once (waiting at most ms); false at end of output or on timeout.
bool ReadSome(PeerProcess* p, int ms) {
    pollfd pfd{p->out, POLLIN, 0};
    // A timeout (0), a poll error (negative) and read returning 0 at end of output all give false;
    // callers tell them apart by the clock.
    if (poll(&pfd, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(p->out, buf, sizeof buf);
    if (n <= 0) return false;
    p->buffered.append(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace

bool StartPeer(PeerProcess* p, const std::vector<std::string>& argv, bool waitListening,
               int timeoutMs) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of programs started later; dup2 gives the child a copy on
    // standard output without the flag, so only that copy survives execvp, and standard error is
    // left as it is.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        // setpgid runs in both child and parent so the group exists whichever is scheduled first;
        // StopPeer depends on it by signalling -pid.
        setpgid(0, 0);
        dup2(fds[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // If execvp fails the child exits at once; the parent then sees end of output, and a wait
        // for LISTENING returns false.
        _exit(127);
    }
    setpgid(pid, pid);
    // The parent's write end must be closed, or reads would never see end of output after the peer
    // exits.
    close(fds[1]);
    p->pid = pid;
    p->out = fds[0];
    if (!waitListening) return true;
    std::string line;
    if (!WaitForLine(p, "LISTENING ", timeoutMs, &line)) return false;
    // The 10 skips "LISTENING ", so "LISTENING 40123" gives 40123; a line with no number there
    // gives 0 and false.
    p->port = atoi(line.c_str() + line.find("LISTENING ") + 10);
    return p->port > 0;
}

bool WaitForLine(PeerProcess* p, const std::string& text, int timeoutMs, std::string* line) {
    long long deadline = NowMs() + timeoutMs;
    size_t checked = 0;
    // Lines read earlier count too, so the order of waits does not matter.
    for (;;) {
        for (; checked < p->lines.size(); ++checked) {
            if (p->lines[checked].find(text) != std::string::npos) {
                if (line) *line = p->lines[checked];
                return true;
            }
        }
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        // ReadSome failing while time remains means end of output; failing at the deadline loops
        // back to the left <= 0 check.
        if (ReadSome(p, static_cast<int>(left)))
            SplitLines(p);
        else if (NowMs() < deadline) {
            // end of output: the peer has exited
            SplitLines(p);
            for (; checked < p->lines.size(); ++checked)
                if (p->lines[checked].find(text) != std::string::npos) {
                    if (line) *line = p->lines[checked];
                    return true;
                }
            return false;
        }
    }
}

// Reads until quietMs pass with no output or the peer closes it; a trailing line without a newline
// stays buffered.
void DrainLines(PeerProcess* p, int quietMs) {
    while (ReadSome(p, quietMs)) SplitLines(p);
    SplitLines(p);
}

void StopPeer(PeerProcess* p) {
    if (p->pid > 0) {
        // SIGTERM goes to the whole group; the leader is then polled every 20 ms for up to 2 s
        // before SIGKILL and a blocking wait reap it.
        kill(-p->pid, SIGTERM);
        long long deadline = NowMs() + 2000;
        int status;
        while (waitpid(p->pid, &status, WNOHANG) == 0) {
            if (NowMs() > deadline) {
                kill(-p->pid, SIGKILL);
                waitpid(p->pid, &status, 0);
                break;
            }
            usleep(20000);
        }
        kill(-p->pid, SIGKILL);  // children of the group (socat's forks)
    }
    if (p->out >= 0) close(p->out);
    // With pid and out reset, a second call does nothing.
    p->pid = -1;
    p->out = -1;
}

int FreePort() {
    // Binding loopback port 0 lets the kernel pick an unused port, read back with getsockname; the
    // socket is closed before returning, and 0 is returned if bind or getsockname fails.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

bool WaitForPort(int port, int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    while (NowMs() < deadline) {
        // A new socket for each try; tries repeat every 50 ms until the deadline.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        if (ok) return true;
        usleep(50000);
    }
    return false;
}

bool RunCommand(const std::string& command) {
    // system gives -1 when no shell could run; a command ended by a signal or with a nonzero
    // status also counts as failure.
    int rc = system(command.c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

bool MakeTestCertificates(const std::string& dir) {
    const std::string d = "'" + dir + "'";
    const std::string quiet = " >/dev/null 2>&1";
    // A CA-signed leaf takes a key and request, an extension file with the names and serverAuth,
    // then signing with ca.crt/ca.key; a self-signed leaf needs one openssl req -x509.
    auto leaf = [&](const char* name, const char* san, bool selfSigned) {
        std::string n = d + "/" + name;
        if (selfSigned)
            return RunCommand(
                "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj /CN=localhost"
                " -addext 'subjectAltName=" +
                std::string(san) + "' -keyout " + n + ".key -out " + n + ".crt" + quiet);
        return RunCommand("openssl req -new -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " +
                          n + ".key -out " + n + ".csr" + quiet) &&
               RunCommand("printf 'subjectAltName=" + std::string(san) +
                          "\\nextendedKeyUsage=serverAuth\\n' > " + n +
                          ".ext && openssl x509 -req -in " + n + ".csr -CA " + d +
                          "/ca.crt -CAkey " + d + "/ca.key -CAcreateserial -days 30 -extfile " + n +
                          ".ext -out " + n + ".crt" + quiet);
    };
    // The CA is made first because the leaves are signed with it, and && stops at the first
    // failing command; server and other are CA-signed, other with a name that is not localhost,
    // and self is self-signed.
    return RunCommand(
               "openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj '/CN=Velm Test CA'"
               " -addext basicConstraints=critical,CA:TRUE -addext "
               "keyUsage=critical,keyCertSign,cRLSign"
               " -keyout " +
               d + "/ca.key -out " + d + "/ca.crt" + quiet) &&
           leaf("server", "DNS:localhost,IP:127.0.0.1", false) &&
           leaf("self", "DNS:localhost,IP:127.0.0.1", true) &&
           leaf("other", "DNS:other.example", false);
}

std::string MakeTempDir(const char* prefix) {
    const char* tmp = getenv("TMPDIR");
    // TMPDIR is used when set and non-empty; mkdtemp writes the chosen name over XXXXXX in the
    // buffer, and an empty string means it failed.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::string SourceDir() {
    return VELM_SOURCE_DIR;
}
