// Runs a piece of a test with the rights of an ordinary user, so that file permissions are
// really checked: root reads every file whatever its mode. Under root the piece runs in a
// child process that has become "nobody"; under any other user it runs in the test itself.
// The piece returns a text (what it saw), which the test then checks as usual.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// True when the tests run as root, where a permission case needs AsNobody.
inline bool RunningAsRoot() {
    return geteuid() == 0;
}

// Lets "nobody" reach path and the directories above it (a test's scratch directory is 0700).
inline void OpenPathToOthers(const std::string& path) {
    for (std::string p = path; p.size() > 1 && p != "/tmp"; p = p.substr(0, p.rfind('/'))) {
        while (p.size() > 1 && p.back() == '/') p.pop_back();
        struct stat st;
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) chmod(p.c_str(), st.st_mode | 0005);
    }
}

// Runs piece as "nobody" (in a child process when root) and returns its text; a child that
// cannot change user or dies returns "<as nobody: ...>" so that the test's comparison fails.
inline std::string AsNobody(const std::function<std::string()>& piece) {
    if (!RunningAsRoot()) return piece();
    const passwd* pw = getpwnam("nobody");
    if (!pw) return "<as nobody: no such user>";
    int fds[2];
    if (pipe(fds) != 0) return "<as nobody: pipe failed>";
    pid_t pid = fork();
    if (pid < 0) return "<as nobody: fork failed>";
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        if (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)
            out = "<as nobody: could not change user>";
        else
            out = piece();
        for (size_t done = 0; done < out.size();) {
            ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<as nobody: child ended with status " + std::to_string(status) + ">";
    return out;
}
