// Fuzz target: the client's side of a UCP/EMI session. The input is everything a message centre
// sends; the client logs in over a socket pair, so the whole result handling runs (framing,
// checksums, transaction numbers, deliveries in between, the progress lines).
#include <cstddef>
#include <cstdint>

#include "libs/smsucp/smsucp.h"
#include "tests/ucpcimd/server_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        UCPSetResponseTimeout(200);
        UCPSetDebugMode(1);  // the frame lines are built too
        UCPSetProgressCallback([](void*, const char*) {}, nullptr);
        return true;
    }();
    (void)ready;
    FeedAsServer(data, size, [](int sock) { UCPErrorText(UCPBind(sock, 0, "4930123456", "pw")); });
    return 0;
}
