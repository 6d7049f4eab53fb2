// Day counter files written under an exclusive lock, one 4-byte little-endian counter at a time.
#include "services/daycounters.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/directories.h"
#include "monitor/counters.h"

namespace {

enum class Change { Add, Set };

// Opens the file, creating it if needed, and takes an exclusive flock. It then reads the 4-byte
// little-endian counter at byte index*4, changes it and writes it back with a single pwrite. An
// index outside 0 to kCounterDays-1 is refused before the file is touched.
bool ChangeCounter(const std::string& path, int index, uint32_t n, Change how) {
    if (index < 0 || index >= kCounterDays) return false;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0) return false;
    struct stat st;
    // Anything but a regular file is refused before it is locked or read.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // flock is retried when a signal interrupts it; any other error gives up.
    while (ok && flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) ok = false;
    unsigned char bytes[4] = {0, 0, 0, 0};
    off_t at = off_t(index) * 4;
    // Past a short file's end the counter is zero; the write fills the gap with zeros.
    if (ok && pread(fd, bytes, sizeof bytes, at) < 0) ok = false;
    if (ok) {
        uint32_t value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                         uint32_t(bytes[3]) << 24;
        // Adding saturates rather than wrapping: 0xFFFFFFFE + 5 stays at UINT32_MAX, while 10000 +
        // 5 gives 10005.
        if (how == Change::Set)
            value = n;
        else
            value = value > UINT32_MAX - n ? UINT32_MAX : value + n;
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<unsigned char>(value >> (8 * b));
        // A short write counts as a failure.
        ok = pwrite(fd, bytes, sizeof bytes, at) == ssize_t(sizeof bytes);
    }
    // Closing the descriptor also releases the flock.
    close(fd);
    return ok;
}

// A mkdir error, such as the directory already existing, is ignored. The callers below use this
// only to make sure STATS exists and do not use the returned path.
std::string StatsDirectory() {
    std::string dir = PrivateDataDirectory() + "STATS";
    mkdir(dir.c_str(), 0775);
    return dir + "/";
}

}  // namespace

bool AddToDayCounter(const std::string& path, int index, uint32_t n) {
    return ChangeCounter(path, index, n, Change::Add);
}

bool SetDayCounter(const std::string& path, int index, uint32_t value) {
    return ChangeCounter(path, index, value, Change::Set);
}

bool CountToday(std::string_view name, uint32_t n) {
    int year, month, day;
    LocalToday(&year, &month, &day);
    StatsDirectory();
    return AddToDayCounter(NamedCounterPath(name, year), DayIndex(year, month, day), n);
}

// An undated counter file holds its single value at index 0.
bool SetUndatedCounter(std::string_view name, uint32_t value) {
    StatsDirectory();
    return SetDayCounter(UndatedCounterPath(name), 0, value);
}
