// Any bytes as an mDNS answer: read without crashing, looping or reading past the end.
#include <cstddef>
#include <cstdint>

#include "libs/smsuser/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mdns::Answers answers;
    mdns::ParseResponse(data, size, &answers);
    mdns::ParseResponse(data, size, &answers);  // merged into what the first read found
    return 0;
}
