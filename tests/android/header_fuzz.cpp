// Any bytes as a phone's /init answer: every header looked up without reading past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modem/android.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* name : {"X-VelmSMS-DeviceName:", "X-VelmSMS-DeviceID:", "X-VelmSMS-MMSURL:",
                             "X-VelmSMS-MMSProxy:"})
        if (FindHeaderValue(text, name, 150).size() >= 150) __builtin_trap();
    return 0;
}
