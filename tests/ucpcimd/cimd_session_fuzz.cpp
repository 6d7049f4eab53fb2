// Fuzz target: the client's side of a CIMD2 session. The input is everything a message centre
// sends; the client logs in and out over a socket pair, so the whole response handling runs
// (framing, checksums, packet numbers, nacks, deliveries in between, the progress lines).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "libs/smscimd/smscimd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        CIMDSetResponseTimeout(200);
        CIMDSetDebugMode(1);  // the packet lines are built too
        CIMDSetProgressCallback([](void*, const char*) {}, nullptr);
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
        if (CIMDBind("", sv[0], "cimduser", "pw") == 0) CIMDLogout("", sv[0]);
        CIMDErrorText(0);
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
