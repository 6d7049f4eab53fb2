// Socket options for interactive TCP streams.
#include "platform/tcp_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tcp {

bool MakeInteractive(int fd, int* err) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        *err = errno;
        return false;
    }
    int on = 1;
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        *err = errno;
        return false;
    }
    // 0 asks for the system's minimum (Linux doubles and rounds it up to a few kilobytes).
    int size = 0;
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    return true;
}

}  // namespace tcp
