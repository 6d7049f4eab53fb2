// Private files of the user (see userfiles.h).
#include "platform/userfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace userfiles {

bool PrivateDirectory(std::string* dir, bool* made) {
    *made = false;
    const char* xdg = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // lstat refuses a link standing in for the directory. The directory must belong to the real
    // user and have no group or other permission bits.
    if (xdg && *xdg == '/' && lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && (st.st_mode & 077) == 0) {
        *dir = xdg;
        if (dir->back() != '/') *dir += '/';
        return true;
    }
    const char* tmp = getenv("TMPDIR");
    // TMPDIR counts only when it is an absolute path; otherwise /tmp is used.
    std::string templ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/velmsms-console-XXXXXX";
    if (!mkdtemp(templ.data())) return false;  // mkdtemp makes it 0700
    *dir = templ + "/";
    *made = true;
    return true;
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
    // O_EXCL with O_NOFOLLOW fails when anything, a link included, already has the name.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    fchmod(fd, 0600);  // whatever the umask
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A failed write or a write of zero bytes removes the partial file.
        if (n <= 0) {
            close(fd);
            unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // An error from close is reported as a failure.
    return close(fd) == 0;
}

bool IsOwnPrivateFile(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

bool ReadSmallFile(const std::string& path, std::string* text) {
    // O_NONBLOCK keeps the open from hanging on a FIFO, and O_NOFOLLOW refuses a link.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    text->clear();
    char buf[4096];
    ssize_t n;
    // Reading stops once at least 1 MiB is held, so the text can run past that by less than one
    // buffer. The rest of a longer file is left unread, and true is still returned.
    while (text->size() < (1u << 20) && (n = read(fd, buf, sizeof buf)) > 0)
        text->append(buf, static_cast<size_t>(n));
    close(fd);
    return true;
}

void RemovePath(const std::string& path) {
    if (path.empty()) return;
    if (unlink(path.c_str()) == 0) return;
    if (errno == EISDIR || errno == EPERM) rmdir(path.c_str());  // Linux says EISDIR
}

}  // namespace userfiles
