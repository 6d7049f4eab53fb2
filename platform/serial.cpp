// Serial ports on termios: exclusive open and close, the line format, and poll-bounded reads and
// writes on any descriptor.
#include "platform/serial.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/uucp_lock.h"

namespace serial {

namespace {

struct Speed {
    unsigned bps;
    speed_t code;
};
const Speed kSpeeds[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool SpeedCode(unsigned bps, speed_t* code) {
    for (const Speed& s : kSpeeds) {
        if (s.bps == bps) {
            *code = s.code;
            return true;
        }
    }
    return false;
}

// True when the kernel lists the character device among its terminals (/proc/tty/drivers:
// name, node, major, minor or minor range, type). Some devices act on a mere open (a watchdog
// starts counting down): a port name that leads to one is never opened. When the list cannot
// be read, every device counts as a terminal.
bool IsTerminalDevice(dev_t rdev) {
    FILE* f = fopen("/proc/tty/drivers", "re");
    if (!f) return true;
    char line[256];
    bool found = false;
    while (!found && fgets(line, sizeof line, f)) {
        char name[64], node[64], minors[64];
        unsigned major = 0;
        if (sscanf(line, "%63s %63s %u %63s", name, node, &major, minors) != 4) continue;
        unsigned first = 0, last = 0;
        int n = sscanf(minors, "%u-%u", &first, &last);
        if (n < 1) continue;
        if (n == 1) last = first;
        found = major == major(rdev) && minor(rdev) >= first && minor(rdev) <= last;
    }
    fclose(f);
    return found;
}

int RemainingMs(uint64_t deadline) {
    uint64_t now = NowMs();
    if (now >= deadline) return 0;
    uint64_t left = deadline - now;
    return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

}  // namespace

uint64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

void SleepMs(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

bool Open(const std::string& path, Port* port, OpenFailure* why) {
    *port = Port();
    *why = OpenFailure();
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) {
        why->err = errno;
        return false;
    }
    std::string device = resolved;
    why->device = device;
    struct stat st;
    bool isDevice = stat(resolved, &st) == 0 && S_ISCHR(st.st_mode);
    if (isDevice && !IsTerminalDevice(st.st_rdev)) {
        why->err = ENOTTY;
        return false;
    }
    std::string lockFile, note;
    if (isDevice) {
        int holder = 0;
        uucp::LockResult lock = uucp::TakeLock(device, &lockFile, &holder, &note);
        if (lock == uucp::LockResult::kHeld) {
            why->err = EBUSY;
            if (holder > 0) why->holders.push_back({holder, CommandName(holder)});
            return false;
        }
    }
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why->err = errno;
        if (why->err == EBUSY) why->holders = ProcessesUsing(device);
        uucp::ReleaseLock(lockFile);
        return false;
    }
    if (isatty(fd)) {
        // Nobody else opens it while it is ours (root excepted: the /proc look covers that).
        ioctl(fd, TIOCEXCL);
        std::vector<Holder> others = ProcessesUsing(device);
        if (!others.empty()) {
            ioctl(fd, TIOCNXCL);
            close(fd);
            uucp::ReleaseLock(lockFile);
            why->err = EBUSY;
            why->holders = std::move(others);
            return false;
        }
    }
    port->fd = fd;
    port->path = path;
    port->device = device;
    port->lockFile = lockFile;
    port->lockNote = note;
    return true;
}

void Close(Port* port) {
    if (port->fd >= 0) {
        if (isatty(port->fd)) {
            // A pty keeps its exclusive flag while its other side is open: clear it, or the
            // next program (not root) could never open the port again.
            ioctl(port->fd, TIOCNXCL);
            tcflush(port->fd, TCIOFLUSH);
        }
        close(port->fd);
    }
    uucp::ReleaseLock(port->lockFile);
    *port = Port();
}

void CloseDescriptor(int fd) {
    if (fd >= 0) close(fd);
}

bool GetState(const Port& port, int* err) {
    termios t;
    if (tcgetattr(port.fd, &t) == 0) return true;
    *err = errno;
    return false;
}

bool SpeedSupported(unsigned bps) {
    speed_t code;
    return SpeedCode(bps, &code);
}

bool SetLineFormat(Port* port, unsigned bps, int* err) {
    speed_t code;
    if (!SpeedCode(bps, &code)) {
        *err = EINVAL;
        return false;
    }
    termios t;
    if (tcgetattr(port->fd, &t) != 0) {
        *err = errno;
        return false;
    }
    // Raw bytes both ways (no echo, no line editing, no CR/LF translation, no XON/XOFF);
    // hardware flow control stays as the line had it.
    t.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // One byte satisfies a read; with O_NONBLOCK an empty line gives EAGAIN, so a read of 0
    // bytes means the line has ended.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    if (tcsetattr(port->fd, TCSANOW, &t) != 0) {
        *err = errno;
        return false;
    }
    // A line without modem-control lines (a pty, some USB adapters) refuses this and still
    // carries data: not a reason to fail.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(port->fd, TIOCMBIS, &lines);
    return true;
}

bool WaitReadable(int fd, int ms, int* err) {
    pollfd p{fd, POLLIN, 0};
    int r;
    uint64_t deadline = NowMs() + uint64_t(ms < 0 ? 0 : ms);
    do {
        r = poll(&p, 1, RemainingMs(deadline));
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        *err = errno;
        return true;  // the read that follows reports it
    }
    if (r == 0) return false;
    if (p.revents & POLLNVAL) *err = EBADF;
    return true;
}

ssize_t ReadAvailable(int fd, char* buf, size_t cap, int* err) {
    if (cap == 0) return 0;
    for (;;) {
        ssize_t n = read(fd, buf, cap);
        if (n > 0) return n;
        if (n == 0) {
            // A hung-up terminal (it no longer counts as one for isatty), or a socket its peer
            // closed.
            struct stat st;
            *err = fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) ? ECONNRESET : EIO;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *err = errno;
        return -1;
    }
}

size_t WriteBounded(int fd, const char* data, size_t len, unsigned stallMs, int* err) {
    size_t done = 0;
    uint64_t lastProgress = NowMs();
    // A socket whose peer has gone must fail the write, not raise SIGPIPE and end the program.
    bool socket = true;
    while (done < len) {
        ssize_t n = socket ? send(fd, data + done, len - done, MSG_NOSIGNAL) : -1;
        if (n < 0 && socket && errno == ENOTSOCK) socket = false;
        if (!socket) n = write(fd, data + done, len - done);
        if (n > 0) {
            done += size_t(n);
            lastProgress = NowMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *err = errno;
            return done;
        }
        int left = RemainingMs(lastProgress + stallMs);
        pollfd p{fd, POLLOUT, 0};
        int r = left > 0 ? poll(&p, 1, left) : 0;
        if (r == 0) {
            *err = ETIMEDOUT;
            return done;
        }
        if (r < 0 && errno != EINTR) {
            *err = errno;
            return done;
        }
    }
    return done;
}

ssize_t ReadChunk(int fd, const Timeouts& t, char* buf, size_t cap, unsigned maxWaitMs, int* err) {
    uint64_t start = NowMs();
    unsigned firstWait = t.poll ? maxWaitMs : std::min(maxWaitMs, t.readTotalMs);
    if (!WaitReadable(fd, int(firstWait), err)) return 0;
    ssize_t n = ReadAvailable(fd, buf, cap, err);
    if (n <= 0 || t.poll) return n;
    // Interval timing: more bytes belong to this read while they follow each other closely,
    // up to the read's total time.
    uint64_t deadline = start + t.readTotalMs;
    while (size_t(n) < cap) {
        int left = std::min(RemainingMs(deadline), int(t.readIntervalMs));
        if (left <= 0 || !WaitReadable(fd, left, err)) break;
        ssize_t more = ReadAvailable(fd, buf + n, cap - size_t(n), err);
        if (more <= 0) break;
        n += more;
    }
    return n;
}

std::string DeviceGroup(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    group g;
    group* found = nullptr;
    char buf[4096];
    if (getgrgid_r(st.st_gid, &g, buf, sizeof buf, &found) != 0 || !found) return {};
    return found->gr_name;
}

std::string UserName() {
    passwd pw;
    passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) != 0 || !found)
        return std::to_string(geteuid());
    return found->pw_name;
}

}  // namespace serial
