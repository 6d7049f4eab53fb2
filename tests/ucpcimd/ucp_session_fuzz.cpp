// Fuzz target: the client's side of a UCP/EMI session. The input is everything a message centre
// sends; the client logs in over a socket pair, so the whole result handling runs (framing,
// checksums, transaction numbers, deliveries in between, the progress lines).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "libs/smsucp/smsucp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        UCPSetResponseTimeout(200);
        UCPSetDebugMode(1);  // the frame lines are built too
        UCPSetProgressCallback([](void*, const char*) {}, nullptr);
        return true;
    }();
    (void)ready;
    if (size > 200000) return 0;  // more than the socket pair holds without a reader
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (write(sv[1], data, size) == static_cast<ssize_t>(size)) {
        shutdown(sv[1], SHUT_WR);  // the centre says nothing more: every wait ends
        int r = UCPBind(sv[0], 0, "4930123456", "pw");
        UCPErrorText(r);
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
