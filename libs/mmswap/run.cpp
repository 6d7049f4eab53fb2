// Helper programs of the library (nmcli, pppd): started with their output captured and waited
// for within a bound, so a dialler that hangs never holds the console for ever.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>

#include "libs/mmswap/internal.h"
#include "platform/serial.h"

namespace mmswap {
namespace {

std::mutex g_wordsLock;
std::string g_words;

}  // namespace

bool HaveProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    dirs += ":/usr/sbin:/sbin";  // pppd lives in sbin, which a user's PATH may lack
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        std::string full = dirs.substr(start, colon - start) + "/" + name;
        if (colon > start && access(full.c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

int Run(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    output->clear();
    if (argv.empty() || !HaveProgram(argv[0])) return -1;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        close(pipefd[0]);
        close(pipefd[1]);
        return -1;
    }
    if (pid == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        setenv("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", 0);
        setenv("LC_ALL", "C", 1);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    long long deadline = static_cast<long long>(serial::NowMs()) + timeoutMs;
    bool killed = false;
    char buf[4096];
    for (;;) {
        long long left = deadline - static_cast<long long>(serial::NowMs());
        if (left <= 0) {
            kill(pid, SIGTERM);
            killed = true;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue;
        ssize_t got = read(pipefd[0], buf, sizeof buf);
        if (got <= 0) break;
        if (output->size() < 65536) output->append(buf, static_cast<size_t>(got));
    }
    close(pipefd[0]);
    int status = 0;
    for (int i = 0; i < 40; ++i) {  // up to 2 s after TERM, then KILL
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (i == 39) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        usleep(50000);
    }
    if (killed) return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void SetLastWords(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_wordsLock);
    g_words = text;
}

std::string LastWords() {
    std::lock_guard<std::mutex> lock(g_wordsLock);
    return g_words;
}

}  // namespace mmswap
