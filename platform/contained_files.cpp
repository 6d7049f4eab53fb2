// Files inside a directory, over POSIX. realpath() decides what "inside" means, so a
// link to another template directory is fine and a link to /etc is not; the file is then opened
// without following a last link (one swapped in after the check) and without blocking, and only
// a regular file is read.
#include "platform/contained_files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace contained {
namespace {

// The resolved path, or empty when it cannot be resolved (errno set).
std::string Resolved(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Under(const std::string& base, const std::string& path) {
    return path.size() > base.size() && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

}  // namespace

std::vector<std::string> InsideSubdirectories(const std::string& dir) {
    std::vector<std::string> names;
    std::string base = Resolved(dir);
    if (base.empty()) return names;
    DIR* d = opendir(base.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = base + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            names.push_back(name);
        } else if (S_ISLNK(st.st_mode)) {
            std::string target = Resolved(path);
            if (!target.empty() && Under(base, target) && stat(target.c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode))
                names.push_back(name);
        }
    }
    closedir(d);
    return names;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool ReadFileInside(const std::string& base, const std::string& relative, size_t maxBytes,
                    std::string* text, std::string* why) {
    text->clear();
    std::string root = Resolved(base);
    std::string target = Resolved(base + relative);
    if (root.empty() || target.empty()) {
        *why = errno == ENOENT ? "does not exist"
                               : std::string("cannot be opened: ") + strerror(errno);
        return false;
    }
    if (!Under(root, target)) {
        *why = "lies outside " + root + "/ (it is a link to " + target + ")";
        return false;
    }
    int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be opened: ") + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *why = "is not a regular file";
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        close(fd);
        *why = "is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::string("cannot be read: ") + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text->append(buf, static_cast<size_t>(n));
        if (text->size() > maxBytes) {  // grew while being read
            close(fd);
            *why = "is larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
    }
    close(fd);
    return true;
}

}  // namespace contained
