// Message boxes in command-line mode: printed with their caption (errors on stderr), a
// question asked on the terminal when standard input is one (a real pseudo-terminal here), and
// otherwise answered with the choice that changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ui/msgbox.h"

namespace {

struct Outcome {
    int answer = -1;
    std::string out, err;
};

std::string ReadAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, n);
    return s;
}

// Runs MessageBox in a child whose standard input is stdinFd; typed is written to the
// terminal's master side when masterFd is given.
Outcome RunBox(const char* text, unsigned flags, int stdinFd, int masterFd = -1,
               const std::string& typed = "") {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdinFd, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (masterFd >= 0) close(masterFd);
        SetCommandLineMode(true);
        int r = MessageBox(nullptr, text, kProgramTitle, flags);
        fflush(stdout);
        fflush(stderr);
        _exit(r);
    }
    close(out[1]);
    close(err[1]);
    if (masterFd >= 0 && !typed.empty()) {
        EXPECT_EQ(write(masterFd, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    }
    Outcome o;
    o.out = ReadAll(out[0]);
    o.err = ReadAll(err[0]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    o.answer = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

TEST(MessageBoxTerminal, WithoutATerminalTheAnswerChangesNothing) {
    struct Case {
        unsigned flags;
        int answer;
        bool onStderr;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, IDNO, false},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1, IDNO, false},
        {MB_OKCANCEL | MB_ICONWARNING, IDCANCEL, true},
        {MB_OK | MB_ICONERROR, IDOK, true},
        {MB_OK | MB_ICONINFORMATION, IDOK, false},
    };
    for (const Case& c : cases) {
        int devnull = open("/dev/null", O_RDONLY);
        Outcome o = RunBox("Service successfully installed!", c.flags, devnull);
        close(devnull);
        EXPECT_EQ(o.answer, c.answer) << c.flags;
        const std::string line =
            "Velm SMS/MMS Gateway v2015.10.21: Service successfully installed!\n";
        EXPECT_EQ(c.onStderr ? o.err : o.out, line) << c.flags;
        EXPECT_EQ(c.onStderr ? o.out : o.err, "") << c.flags;
    }
}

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

TEST(MessageBoxTerminal, AQuestionIsAskedOnATerminal) {
    struct Case {
        unsigned flags;
        const char* typed;
        int answer;
    };
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, "y\n", IDYES},
        {MB_YESNO | MB_ICONQUESTION, "No\n", IDNO},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "\n", IDNO},  // Enter takes the default button
        {MB_YESNO | MB_ICONQUESTION, "\n", IDYES},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "maybe\nc\n",
         IDCANCEL},  // asked again until it is an answer
        {MB_OKCANCEL, "o\n", IDOK},
    };
    for (const Case& c : cases) {
        Pty pty;
        ASSERT_GE(pty.slave, 0);
        Outcome o = RunBox("Delete Configuration files for VelmSMS?", c.flags, pty.slave,
                           pty.master, c.typed);
        EXPECT_EQ(o.answer, c.answer) << c.typed;
        EXPECT_EQ(
            o.out.rfind(
                "Velm SMS/MMS Gateway v2015.10.21: Delete Configuration files for VelmSMS?\n", 0),
            0u);
    }
}

}  // namespace
