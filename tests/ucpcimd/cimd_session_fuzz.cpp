// Fuzz target: the client's side of a CIMD2 session. The input is everything a message centre
// sends; the client logs in and out over a socket pair, so the whole response handling runs
// (framing, checksums, packet numbers, nacks, deliveries in between, the progress lines).
#include <cstddef>
#include <cstdint>

#include "libs/smscimd/smscimd.h"
#include "tests/ucpcimd/server_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        CIMDSetResponseTimeout(200);
        CIMDSetDebugMode(1);  // the packet lines are built too
        CIMDSetProgressCallback([](void*, const char*) {}, nullptr);
        return true;
    }();
    (void)ready;
    FeedAsServer(data, size, [](int sock) {
        int r = CIMDBind("", sock, "cimduser", "pw");
        if (r == 0) r = CIMDLogout("", sock);
        CIMDErrorText(r);
    });
    return 0;
}
