// Fuzz target: a proxy's answer to a tunnel request, fed to the response head parser whole and
// a byte at a time as it may arrive; both ways must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "connections/http_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    HttpResponseHead head;
    size_t length = 0;
    HeadStatus whole = ParseHttpResponseHead(all, &head, &length);
    if (whole == HeadStatus::kComplete && (length == 0 || length > all.size())) abort();
    // The prefixes a reader sees while bytes arrive end where the whole does.
    HeadStatus seen = HeadStatus::kIncomplete;
    size_t n = 0;
    while (seen == HeadStatus::kIncomplete && n < all.size()) {
        ++n;
        seen = ParseHttpResponseHead(all.substr(0, n), &head, &length);
    }
    if (seen != whole && !(seen == HeadStatus::kIncomplete && whole == HeadStatus::kIncomplete))
        abort();
    if (whole == HeadStatus::kComplete) (void)StatusText(head);
    return 0;
}
