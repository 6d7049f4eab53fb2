// Taking the permissions of other users from a file that holds secrets.
#include "platform/file_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filemodes {

bool RemoveOtherAccess(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && (st.st_mode & 007) != 0) ok = fchmod(fd, st.st_mode & 07770) == 0;
    close(fd);
    return ok;
}

}  // namespace filemodes
