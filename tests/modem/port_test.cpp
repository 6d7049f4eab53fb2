// The serial port and its sharing, against real second openers: the lock file (ours, a live
// holder's, a stale one, an unusable lock directory), TIOCEXCL against another user, a port
// held by socat (no lock) or by another program that locks as the console does; the messages
// OpenModem shows for each, and the reads of the AT dialogue on a pty the test drives itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "modem/modem.h"
#include "platform/uucp_lock.h"
#include "tests/accounts/as_nobody.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

// A pty the test drives itself: the master here, the terminal side for the code under test.
struct Pty {
    // -1 means the master side is closed.
    int master = -1;
    std::string tty;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        tty = ptsname(master);
        // 0666 so the tests that run as nobody can open the terminal side too.
        chmod(tty.c_str(), 0666);
    }
    ~Pty() { Close(); }
    void Close() {
        if (master >= 0) close(master);
        master = -1;
    }
    void Write(const std::string& s) const {
        // The whole string has to go through in one write call.
        EXPECT_EQ(write(master, s.data(), s.size()), ssize_t(s.size()));
    }
};

std::string ReadText(const std::string& path) {
    // Binary, so the lock file's padding and line end are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A pid that is certainly not running: a child that has ended and been reaped.
int DeadPid() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    // Once reaped, the child's pid belongs to no running process, so a lock naming it is stale.
    waitpid(pid, nullptr, 0);
    return pid;
}

std::string Holder() {
    return std::string(VELM_TESTS_DIR) + "/modem_port_holder";
}

// Opens the modem by name as the test would and returns the message it showed.
std::string OpenMessage(const std::string& name) {
    TestHost host;
    // One answer for the single message box a failed open shows; the result is that message, or ""
    // when none was shown.
    host.AnswerNext(IDOK);
    ModemChannel ch;
    EXPECT_FALSE(OpenModem(name, "", &ch));
    CloseModem(&ch);
    return host.Messages().empty() ? "" : host.Messages()[0].text;
}

}  // namespace

TEST(SerialPort, TakesItsLockAndGivesItBack) {
    ModemDir dir;
    Pty pty;
    serial::Port port;
    serial::OpenFailure why;
    ASSERT_TRUE(serial::Open(pty.tty, &port, &why)) << strerror(why.err);
    std::string lock = dir.lockDir + uucp::LockFileFor(pty.tty);
    EXPECT_EQ(port.lockFile, lock);
    char expected[16];
    // The lock holds our pid right-aligned in 10 columns and a newline, the form ParseLockPid
    // reads.
    snprintf(expected, sizeof expected, "%10d\n", int(getpid()));
    EXPECT_EQ(ReadText(lock), expected);
    // A second opener in this process is refused by the lock, naming us.
    serial::Port second;
    // Refused by the lock alone within the same process: EBUSY, with our own pid as the one
    // holder.
    EXPECT_FALSE(serial::Open(pty.tty, &second, &why));
    EXPECT_EQ(why.err, EBUSY);
    ASSERT_EQ(why.holders.size(), 1u);
    EXPECT_EQ(why.holders[0].pid, int(getpid()));
    serial::Close(&port);
    // Closing removes the lock file, and the port opens again.
    EXPECT_TRUE(dir.Locks().empty());
    EXPECT_TRUE(OpensAgain(pty.tty));
}

TEST(SerialPort, StaleAndUnreadableLocks) {
    ModemDir dir;
    Pty pty;
    std::string lock = dir.lockDir + uucp::LockFileFor(pty.tty);
    struct Case {
        const char* what;
        std::string text;
        int ageSec;
        bool opens;
    } cases[] = {
        {"a dead process's lock is removed", std::to_string(DeadPid()) + "\n", 0, true},
        {"a live process's lock is honoured", "         1\n", 0, false},
        {"an unreadable lock may still be being written", "garbage", 0, false},
        {"an old unreadable lock is stale", "garbage", 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(lock, c.text);
        if (c.ageSec) {
            // Sets both access and modification times ageSec seconds back.
            timeval times[2];
            gettimeofday(&times[0], nullptr);
            times[0].tv_sec -= c.ageSec;
            times[1] = times[0];
            utimes(lock.c_str(), times);
        }
        serial::Port port;
        serial::OpenFailure why;
        EXPECT_EQ(serial::Open(pty.tty, &port, &why), c.opens);
        if (c.opens) {
            // Having taken over the stale lock, the file now names this process.
            EXPECT_EQ(ReadText(lock).find(std::to_string(getpid())) != std::string::npos, true);
            serial::Close(&port);
            EXPECT_TRUE(dir.Locks().empty());
        } else {
            EXPECT_EQ(why.err, EBUSY);
            // A refused open leaves the lock in place; removing it gives the next case a clean
            // start.
            unlink(lock.c_str());
        }
    }
}

TEST(SerialPort, AnUnusableLockDirectoryStillOpensWithANote) {
    ModemDir dir;
    Pty pty;
    // The lock directory is missing: the port still opens, with no lock file and a note saying
    // why.
    setenv("VELMSMS_LOCK_DIR", (dir.path + "missing").c_str(), 1);
    serial::Port port;
    serial::OpenFailure why;
    ASSERT_TRUE(serial::Open(pty.tty, &port, &why));
    EXPECT_EQ(port.lockNote, "the lock directory " + dir.path + "missing does not exist");
    EXPECT_TRUE(port.lockFile.empty());
    serial::Close(&port);

    // A lock directory this account may not write: as an ordinary user.
    std::string closed = dir.path + "closed";
    // 0755 lets nobody enter the directory but not write there, so it can make no lock file.
    mkdir(closed.c_str(), 0755);
    OpenPathToOthers(closed);
    setenv("VELMSMS_LOCK_DIR", closed.c_str(), 1);
    std::string seen = AsNobody([&] {
        serial::Port p;
        serial::OpenFailure w;
        if (!serial::Open(pty.tty, &p, &w)) return std::string("refused: ") + strerror(w.err);
        std::string note = p.lockNote;
        serial::Close(&p);
        return note;
    });
    EXPECT_EQ(seen, "no lock file can be made in " + closed + " (Permission denied)");
}

TEST(SerialPort, ExclusiveModeKeepsOutAnotherUserEvenWithoutTheLock) {
    ModemDir dir;
    Pty pty;
    // The other opener looks in a lock directory of its own, so only TIOCEXCL stands between.
    std::string otherLocks = dir.path + "other-locks";
    mkdir(otherLocks.c_str(), 01777);
    chmod(otherLocks.c_str(), 01777);
    OpenPathToOthers(otherLocks);
    auto tryOpen = [&] {
        setenv("VELMSMS_LOCK_DIR", otherLocks.c_str(), 1);
        serial::Port p;
        serial::OpenFailure w;
        if (!serial::Open(pty.tty, &p, &w)) return std::string(strerror(w.err));
        serial::Close(&p);
        return std::string("opened");
    };
    serial::Port port;
    serial::OpenFailure why;
    // This open runs before the lambda has changed VELMSMS_LOCK_DIR, so its lock is in
    // dir.lockDir.
    ASSERT_TRUE(serial::Open(pty.tty, &port, &why));
    // The strerror text of EBUSY: the exclusive mode refuses the other user's open.
    EXPECT_EQ(AsNobody(tryOpen), "Device or resource busy");
    serial::Close(&port);
    // Closing clears the exclusive mode: the pty stays, and the next user gets in.
    EXPECT_EQ(AsNobody(tryOpen), "opened");
}

TEST(SerialPort, PortsInUseAreNamedWithTheirHolder) {
    ModemDir dir;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(dir.Com(3)));
    // The common start of the message: the port, the link it is and the pty, then the holder text
    // each part appends.
    std::string head =
        "Unable to access modem at COM3: -- Error 10 -- Device or resource busy\r\nAnother "
        "application is already using this device.\r\nCOM3: is " +
        dir.Com(3) + ".\r\n" + peer.tty + " is held by ";

    // socat has it open and takes no lock: found through /proc.
    PeerProcess socat;
    ASSERT_TRUE(StartPeer(&socat, {"socat", "-u", peer.tty + ",raw,echo=0", "STDOUT"}, false));
    // Polls for up to 100 × 50 ms, 5 seconds, until the pty shows up as open by socat.
    for (int i = 0; i < 100 && serial::ProcessesUsing(peer.tty).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // socat still starting
    std::string message = OpenMessage("COM3:");
    // socat takes no lock, so its holder is found from its open file, and no lock file exists.
    EXPECT_EQ(message, head + "socat (pid " + std::to_string(socat.pid) + ").");
    EXPECT_TRUE(dir.Locks().empty());
    StopPeer(&socat);

    // Another program that locks as the console does: its lock file names it.
    PeerProcess holder;
    ASSERT_TRUE(StartPeer(&holder, {Holder(), dir.Com(3)}, false));
    ASSERT_TRUE(WaitForLine(&holder, "HELD ", 10000));
    // The lock file's pid leads to the holder, named by the first 15 characters of
    // modem_port_holder.
    EXPECT_EQ(OpenMessage("COM3:"),
              head + "modem_port_hold (pid " + std::to_string(holder.pid) + ").");
    // Killed, it leaves its lock behind; the next open removes the stale lock and gets the port.
    kill(holder.pid, SIGKILL);
    waitpid(holder.pid, nullptr, 0);
    holder.pid = -1;
    StopPeer(&holder);
    // The one file left is the stale lock; OpensAgain removes it, then releases its own.
    EXPECT_EQ(dir.Locks().size(), 1u);
    EXPECT_TRUE(OpensAgain(dir.Com(3)));
    EXPECT_TRUE(dir.Locks().empty());
}

// A plain file, a link to itself, /dev/null, a COM number without a link and an unknown name each
// give their own message, then the same general one; two answers are queued for the two boxes.
TEST(SerialPort, PortsThatCannotBeUsedSayWhy) {
    ModemDir dir;
    WriteText(dir.path + "plain-file", "not a port");
    symlink((dir.path + "plain-file").c_str(), dir.Com(4).c_str());
    symlink(dir.Com(5).c_str(), dir.Com(5).c_str());  // a link to itself
    symlink("/dev/null", dir.Com(6).c_str());         // a device that is no terminal: never opened
    struct Case {
        const char* name;
        std::vector<std::string> messages;
    } cases[] = {
        {"COM4:",
         {"GetCommState Failed\r\n\r\n" + dir.Com(4) +
              " is not a serial port (Inappropriate ioctl for device)",
          "Unable to access modem, ensure that it is powered on and passes diagnostic tests."}},
        {"COM6:",
         {"GetCommState Failed\r\n\r\n" + dir.Com(6) +
              " is not a serial port (Inappropriate ioctl for device)",
          "Unable to access modem, ensure that it is powered on and passes diagnostic tests."}},
        {"COM5:",
         {"Unable to access modem at COM5: -- Error 28 -- Too many levels of symbolic "
          "links\r\nCOM5: is " +
              dir.Com(5) + ".",
          "Unable to access modem, ensure that it is powered on and passes diagnostic tests."}},
        {"COM200:",
         {"Unable to access modem at COM200: -- Error 2 -- No such file or directory\r\nCOM200: "
          "is /dev/ttyS199.",
          "Unable to access modem, ensure that it is powered on and passes diagnostic tests."}},
        {"usb-Nothing_Here-if00-port0",
         {"Unable to access modem at usb-Nothing_Here-if00-port0 -- Error 2 -- No such file or "
          "directory\r\nNo modem of this name is in /dev/serial/by-id/ or the data directory's "
          "MODEMS folder: is it plugged in?",
          "Unable to access modem, ensure that it is powered on and passes diagnostic tests."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        host.AnswerNext(IDOK);
        host.AnswerNext(IDOK);
        // TestModem returns 0 on each of these failures and leaves no lock behind.
        EXPECT_EQ(TestModem(nullptr, c.name, ""), 0);
        std::vector<std::string> texts;
        for (const ShownMessage& m : host.Messages()) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
        EXPECT_TRUE(dir.Locks().empty());
    }
}

TEST(SerialPort, APortThisAccountMayNotUseNamesTheGroup) {
    ModemDir dir;
    Pty pty;
    // Owned by root with group 20 and mode 0660, so nobody may not open it; the message names the
    // group and the command that adds the account to it.
    chmod(pty.tty.c_str(), 0660);
    ASSERT_EQ(chown(pty.tty.c_str(), 0, 20), 0);  // root:dialout
    symlink(pty.tty.c_str(), dir.Com(3).c_str());
    OpenPathToOthers(dir.Com(3));
    OpenPathToOthers(dir.smsgw);
    std::string seen = AsNobody([&] { return OpenMessage("COM3:"); });
    EXPECT_EQ(seen, "Unable to access modem at COM3: -- Error D -- Permission denied\r\nCOM3: is " +
                        dir.Com(3) + ".\r\nThe account nobody may not use " + pty.tty +
                        ": add it to the dialout group (usermod -aG dialout nobody) and log in "
                        "again.");
}

// ---- reads of the AT dialogue --------------------------------------------------------------

namespace {

// Opens the pty's terminal side the way a modem is opened, at 115200, and fills in the channel the
// read routines use.
struct Line {
    Pty pty;
    ModemChannel ch;
    Line() {
        serial::OpenFailure why;
        EXPECT_TRUE(serial::Open(pty.tty, &ch.port, &why));
        int err = 0;
        EXPECT_TRUE(serial::SetLineFormat(&ch.port, 115200, &err));
        ch.fd = ch.port.fd;
        ch.portName = "COM3:";
    }
    ~Line() { CloseModem(&ch); }
};

long long Ms(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 since)
        .count();
}

}  // namespace

TEST(ModemRead, EndsAtTheFinalResultCodeOrTheDeadline) {
    ModemDir dir;
    struct Case {
        const char* what;
        std::string sent;
        size_t capacity;
        std::string reply;
        bool waitsFullTime;
    } cases[] = {
        {"OK on its own line", "\r\nOK\r\n", 500, "\r\nOK\r\n", false},
        {"an error ends the read", "\r\n+CME ERROR: 3\r\n", 500, "\r\n+CME ERROR: 3\r\n", false},
        {"OK inside a word does not", "BOOK\r\n", 500, "BOOK\r\n", true},
        {"a reply longer than the buffer", std::string(600, 'A'), 500, std::string(499, 'A'),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Line line;
        line.pty.Write(c.sent);
        std::string reply;
        auto start = std::chrono::steady_clock::now();
        // Capacity 500 and a 1 second deadline; at most capacity minus one bytes are kept, so 600
        // bytes give 499.
        size_t n = ModemRead(&line.ch, &reply, c.capacity, 1);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(n, c.reply.size());
        // "BOOK" holds no final result code, so the read waits out the whole second.
        if (c.waitsFullTime) EXPECT_GE(Ms(start), 1000);
    }
}

TEST(ModemRead, AnUnpluggedDeviceEndsTheReadAtOnce) {
    ModemDir dir;
    Line line;
    line.pty.Write("\r\n+CPIN:");
    // Closing the master makes reads on the terminal side fail with EIO.
    line.pty.Close();  // the device goes away mid-answer
    std::string reply;
    // The read returns 0 at once instead of waiting its 30 seconds, and records EIO; a send
    // afterwards fails too.
    EXPECT_EQ(ModemRead(&line.ch, &reply, 500, 30), 0u);
    EXPECT_EQ(line.ch.lastError, EIO);
    EXPECT_FALSE(ModemSend(&line.ch, "AT\r"));
}

TEST(ModemRead, LegacyModeReturnsTheFirstChunk) {
    // With OldModemHandler=Yes the read returns the first chunk and does not wait for a final
    // result code.
    ModemDir dir("[SMSGW]\nOldModemHandler=Yes\n");
    Line line;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        line.pty.Write("\r\nOK\r\n");
    });
    line.pty.Write("\r\n+CPIN: READY");
    // The first write has arrived before the read starts; the OK comes 300 ms later, in a second
    // chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string reply;
    // 14 bytes: the two line-end bytes and the 12 of "+CPIN: READY".
    EXPECT_EQ(ModemRead(&line.ch, &reply, 500, 5), 14u);
    EXPECT_EQ(reply, "\r\n+CPIN: READY");
    later.join();
}
