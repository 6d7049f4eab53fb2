// Credit counter files. A process that changes a counter holds an exclusive flock on it while
// it has the file open for writing (that is "another process holds the file" here); readers
// take no lock, as readers of the gateway's counters never block its writers.
#include "users/credits.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "config/directories.h"

namespace {

// Pause between attempts to take a counter's lock; ChargeCredits and CreateCreditCounter document
// this period as their retry interval.
constexpr int kRetryMs = 100;

// Compares ASCII case-insensitively with "localsystem" (sizeof minus 1 leaves out the terminator).
// "LocalSystem" matches; "localsystem " with a trailing blank does not, because the lengths
// differ.
bool IsLocalSystem(std::string_view account) {
    static const char kName[] = "localsystem";
    if (account.size() != sizeof kName - 1) return false;
    for (size_t i = 0; i < account.size(); ++i) {
        char c = account[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != kName[i]) return false;
    }
    return true;
}

// Any stat failure, not only a missing file, counts as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Calls mkdir on every prefix that ends just before a '/', starting at index 1 so that a leading
// '/' never gives an empty path. For "/u/a/SMS.CTR" that is "/u" and then "/u/a". Errors such as
// an existing directory are ignored.
void MakeParentDirs(const std::string& file) {
    for (size_t pos = 1; pos < file.size(); ++pos) {
        if (file[pos] == '/') mkdir(file.substr(0, pos).c_str(), 0775);
    }
}

// Opens the counter; for writing, also takes the exclusive lock, retrying while another
// process holds it (and the file is still there). -1 when it cannot be had.
int OpenCounter(const std::string& path, bool write, bool create, int waitMs) {
    // The deadline is fixed once, so waitMs bounds all attempts together and is not reset per
    // attempt.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int flags = (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | (create ? O_CREAT : 0);
        int fd = open(path.c_str(), flags, 0664);
        // A failed open, for example a missing file without create, ends at once with no retry.
        if (fd < 0) return -1;
        if (!write) return fd;
        // The non-blocking lock keeps the wait bounded by the deadline; a blocking flock could
        // wait for as long as another holder kept the file.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // The file may have been replaced while we waited for it: lock the one at the path.
            struct stat a, b;
            // Compares inode and device of the locked descriptor with the file now at the path. If
            // the counter was unlinked and recreated meanwhile, as SuspendUser does, a lock on the
            // old inode would guard nothing, so the attempt starts again on the new file.
            if (fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_ino == b.st_ino &&
                a.st_dev == b.st_dev)
                return fd;
            close(fd);
            // Without create, a counter that has vanished ends the attempt; otherwise the loop
            // reopens at once, with no pause and no deadline check.
            if (!create && !Exists(path)) return -1;
            continue;
        }
        int err = errno;
        close(fd);
        // Only lock contention or an interrupted call is retried; any other flock error gives -1.
        if (err != EWOULDBLOCK && err != EINTR) return -1;
        // The deadline is checked after a failed attempt, so a waitMs of 0 still makes exactly one
        // attempt.
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
        if (!create && !Exists(path)) return -1;
    }
}

// The stored balance: 8 bytes signed 64-bit, or the older 4-byte whole credits; anything
// else reads as 0, as does a negative value.
int64_t ReadBalance(int fd) {
    // Reads up to 8 bytes at offset 0 with pread, so the descriptor's position does not matter. An
    // empty file (n == 0) and any short read other than 4 bytes give 0.
    unsigned char b[8];
    ssize_t n;
    do {
        n = pread(fd, b, sizeof b, 0);
    } while (n < 0 && errno == EINTR);
    int64_t value = 0;
    if (n == 8) {
        uint64_t u = 0;
        // Little-endian: byte 7 is shifted in first. E8 03 followed by six zero bytes gives 1000,
        // which is 1 credit.
        for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
        value = int64_t(u);
    } else if (n == 4) {
        int32_t whole = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                uint32_t(b[3]) << 24);
        // The older format holds whole credits, so 5 becomes 5000 thousandths; an int32 times 1000
        // always fits in int64.
        value = int64_t(whole) * 1000;
    }
    return value < 0 ? 0 : value;
}

// Writes the balance little-endian at offset 0, which also turns a 4-byte older file into the
// 8-byte form; true only when all 8 bytes were written.
bool WriteBalance(int fd, int64_t balance) {
    unsigned char b[8];
    uint64_t u = uint64_t(balance);
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(u >> (8 * i));
    ssize_t n;
    do {
        n = pwrite(fd, b, sizeof b, 0);
    } while (n < 0 && errno == EINTR);
    return n == 8;
}

// Clamps instead of wrapping: overflow with a negative b means the true result was above the
// maximum, so INT64_MAX - (-1) gives INT64_MAX.
int64_t SaturatingSub(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_sub_overflow(a, b, &r))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return r;
}

}  // namespace

std::string CreditCounterPath(std::string_view account) {
    // Rejected before FileSafeName so that these names never become a path component.
    if (account.empty() || account == "." || account == "..") return {};
    return GetUsersDirectory() + FileSafeName(account) + "/SMS.CTR";
}

bool HasCreditCounter(std::string_view account) {
    std::string path = CreditCounterPath(account);
    return !path.empty() && Exists(path);
}

int64_t ChargeCredits(std::string_view account, int64_t amount, char* message, size_t messageSize,
                      bool readOnly, int waitMs) {
    // These cases return before any directory or file is touched.
    if (IsLocalSystem(account) || !HasCreditCounter(account)) return kUnlimitedCredits;
    std::string path = CreditCounterPath(account);
    MakeParentDirs(path);
    // create is false, so a counter deleted after HasCreditCounter is not brought back; the failed
    // open reports the account as unlimited.
    int fd = OpenCounter(path, !readOnly, false, waitMs);
    if (fd < 0) return kUnlimitedCredits;
    int64_t balance = ReadBalance(fd);
    // Balance 2000 and amount 500 return 1500 and store 1500. Amount 3000 returns -1000, writes
    // the message and stores 0. Amount -500 stores 2500.
    int64_t result = SaturatingSub(balance, amount);
    if (result < 0 && message && messageSize > 0)
        std::snprintf(message, messageSize, "Account %.*s:  credit limit exceeded.",
                      int(account.size()), account.data());
    // With readOnly the counter was opened O_RDONLY without a lock, so nothing is written here.
    if (!readOnly) WriteBalance(fd, balance < amount ? 0 : result);
    close(fd);  // releases the lock
    return result;
}

bool CreateCreditCounter(std::string_view account, int waitMs) {
    std::string path = CreditCounterPath(account);
    if (path.empty()) return false;
    MakeParentDirs(path);
    // With create, a new file is left empty, which ReadBalance reads as 0; an existing counter is
    // locked and closed unchanged, which also waits out a current writer.
    int fd = OpenCounter(path, true, true, waitMs);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool DeleteCreditCounter(std::string_view account) {
    std::string path = CreditCounterPath(account);
    // No lock is taken; a process that already has the file open keeps its descriptor to the
    // removed file, and OpenCounter's inode check sends waiting writers to whatever is at the path
    // next.
    return !path.empty() && unlink(path.c_str()) == 0;
}

std::string FormatCredits(int64_t thousandths) {
    // The magnitude is computed in unsigned arithmetic so that INT64_MIN has no signed overflow.
    uint64_t magnitude =
        thousandths < 0 ? uint64_t(0) - uint64_t(thousandths) : uint64_t(thousandths);
    char buf[48];
    // -500 gives magnitude 500, so the integer part prints as "-0" and ".5" is appended below,
    // giving "-0.5".
    int n = std::snprintf(buf, sizeof buf, "%s%llu", thousandths < 0 ? "-" : "",
                          (unsigned long long)(magnitude / 1000));
    unsigned rest = unsigned(magnitude % 1000);
    if (rest) {
        char frac[8];
        std::snprintf(frac, sizeof frac, "%03u", rest);
        // rest is not zero, so trimming trailing zeros always leaves at least one digit: 500
        // becomes "5", 5 becomes "005".
        size_t len = 3;
        while (len > 0 && frac[len - 1] == '0') --len;
        frac[len] = '\0';
        std::snprintf(buf + n, sizeof buf - size_t(n), ".%s", frac);
    }
    return buf;
}

int64_t ParseCredits(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int64_t digit = text[i] - '0';
        // The test keeps value * 10 + digit at or below INT64_MAX; a larger value pins at the
        // maximum.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    // Integer credits become thousandths before the decimals are added, again clamped.
    value = value > kMax / 1000 ? kMax : value * 1000;
    if (i < text.size() && text[i] == '.') {
        ++i;
        // Place weights of the first three decimals: "12.3456" gives 12000 + 300 + 40 + 5 = 12345,
        // and the fourth decimal is ignored. A lone "-" gives 0; a negative result never goes
        // below -INT64_MAX.
        static const int64_t kWeights[3] = {100, 10, 1};
        for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++k, ++i) {
            int64_t add = (text[i] - '0') * kWeights[k];
            value = value > kMax - add ? kMax : value + add;
        }
    }
    return negative ? -value : value;
}
