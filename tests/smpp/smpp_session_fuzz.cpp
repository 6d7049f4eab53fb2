// Fuzz target: the client's side of a session. The input is everything a server sends; the
// client binds, submits and unbinds over a socket pair, answering the server's requests as it
// goes, so the whole response handling runs (framing, matching, nacks, enquire_link, deliveries).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "libs/smssmpp/smssmpp.h"
#include "libs/smsuser/smsuser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        SMSIniSetFilename("/nonexistent-velm-fuzz/SMSGW.INI");  // no [SMPP] settings
        SMPPSetResponseTimeout(200);
        SMPPSetDebugMode(2);  // the progress and hex dump lines are built too
        SMPPSetProgressCallback([](void*, const char*) {}, nullptr);
        return true;
    }();
    (void)ready;
    if (size > 65536) return 0;  // more than the socket pair holds without a reader
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (write(sv[1], data, size) == static_cast<ssize_t>(size)) {
        shutdown(sv[1], SHUT_WR);  // the server says nothing more: every wait ends
        if (SMPPBind(sv[0], nullptr, 0, 0x34, SMPP_BIND_TRANSCEIVER, "fuzz", "pw", "") == 0) {
            const unsigned char text[] = "hello";
            char id[65];
            SMPPSubmitMessage(sv[0], nullptr, 0, 0x34, "Velm", "+491234", text, 5, 0, id,
                              sizeof id);
        }
        SMPPUnbind(sv[0], nullptr, 0, 0x34);
    }
    close(sv[0]);
    close(sv[1]);
    return 0;
}
