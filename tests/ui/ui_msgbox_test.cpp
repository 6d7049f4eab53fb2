// Message boxes in command-line mode: printed with their caption (errors on stderr), a
// question asked on the terminal when standard input is one (a real pseudo-terminal here), and
// otherwise answered with the choice that changes nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/service/programs.h"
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

// Runs MessageBox in a child whose standard input is stdinFd; with a terminal, typed is typed
// on it and, with endInput, the terminal then hangs up.
Outcome RunBox(const char* text, unsigned flags, int stdinFd, testprog::Pty* pty = nullptr,
               const std::string& typed = "", bool endInput = false) {
    int masterFd = pty ? pty->master : -1;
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
        alarm(10);  // a box that keeps asking ends the child rather than the test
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
    // Hanging up once the question is asked: the terminal's last descriptors outside the child
    // close.
    if (pty && endInput) {
        for (int i = 0; i < 100 && o.out.find("] ") == std::string::npos; ++i) {
            pollfd pf{out[0], POLLIN, 0};
            char buf[256];
            ssize_t n = poll(&pf, 1, 50) > 0 ? read(out[0], buf, sizeof buf) : 0;
            if (n > 0) o.out.append(buf, size_t(n));
        }
        close(pty->slave);
        close(pty->master);
        pty->slave = pty->master = -1;
    }
    o.out += ReadAll(out[0]);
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

// A question on a terminal: only an answer that names a button (its letter or its word) takes
// that button; Enter alone, the end of input and anything else take the answer that changes
// nothing, which the prompt shows in capitals.
TEST(MessageBoxTerminal, AQuestionOnATerminalDefaultsToTheAnswerThatChangesNothing) {
    struct Case {
        unsigned flags;
        const char* typed;
        bool endInput;  // the terminal hangs up after the typing
        int answer;
    };
    const unsigned yesNo = MB_YESNO | MB_ICONQUESTION;
    const Case cases[] = {
        {yesNo, "y\n", false, IDYES},
        {yesNo, "No\n", false, IDNO},
        {yesNo, "  YES \n", false, IDYES},
        {yesNo, "\n", false, IDNO},                  // Enter alone
        {yesNo | MB_DEFBUTTON1, "\n", false, IDNO},  // the window's default button is Yes
        {yesNo, "", true, IDNO},                     // end of input
        {yesNo, "\x04", false, IDNO},                // Ctrl-D
        {yesNo, "maybe\n", false, IDNO},
        {yesNo, "yesterday\n", false, IDNO},  // begins with "y" but is no answer
        {yesNo, "\xff\xfe\n", false, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "\n", false, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "c\n", false, IDCANCEL},
        {MB_YESNOCANCEL | MB_ICONQUESTION, "cancel\n", false, IDCANCEL},
        {MB_OKCANCEL, "\n", false, IDCANCEL},
        {MB_OKCANCEL, "o\n", false, IDOK},
        {MB_OKCANCEL, "", true, IDCANCEL},
    };
    for (const Case& c : cases) {
        testprog::Pty pty;
        ASSERT_GE(pty.slave, 0);
        Outcome o = RunBox("Delete Configuration files for VelmSMS?", c.flags, pty.slave, &pty,
                           c.typed, c.endInput);
        EXPECT_EQ(o.answer, c.answer) << testing::PrintToString(c.typed);
        const char* prompt = (c.flags & 0xF) == MB_YESNO         ? "[y/N] "
                             : (c.flags & 0xF) == MB_YESNOCANCEL ? "[y/N/c] "
                                                                 : "[o/C] ";
        EXPECT_EQ(o.out,
                  std::string("Velm SMS/MMS Gateway v2015.10.21: Delete Configuration files for "
                              "VelmSMS?\n") +
                      prompt)
            << testing::PrintToString(c.typed);
    }
}

}  // namespace
