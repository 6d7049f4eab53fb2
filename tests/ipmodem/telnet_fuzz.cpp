// Fuzz target: the Telnet decoder on arbitrary streams. However a stream is cut into reads,
// it yields the same data, answers and transcript; answers are always whole three-byte option
// replies; and data escaped for the wire decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem/telnet.h"

namespace {

struct Result {
    std::string data, replies;
    std::vector<std::string> notes;
    bool operator==(const Result& o) const {
        return data == o.data && replies == o.replies && notes == o.notes;
    }
};

Result Decode(std::string_view stream, size_t cut) {
    TelnetSession session;
    TelnetOutput out;
    TelnetReceive(&session, stream.substr(0, cut), &out);
    TelnetReceive(&session, stream.substr(cut), &out);
    return {out.data, out.replies, out.notes};
}

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    std::string_view stream(reinterpret_cast<const char*>(bytes), size);
    Result whole = Decode(stream, size);
    Check(whole.data.size() <= size);
    Check(whole.replies.size() % 3 == 0);
    for (size_t i = 0; i < whole.replies.size(); i += 3) {
        unsigned char verb = static_cast<unsigned char>(whole.replies[i + 1]);
        Check(static_cast<unsigned char>(whole.replies[i]) == kTelnetIac);
        Check(verb >= kTelnetWill && verb <= kTelnetDont);
    }
    // Every cut for short streams, a spread of cuts for long ones.
    size_t step = size <= 512 ? 1 : size / 64;
    for (size_t cut = 0; cut <= size; cut += step) Check(Decode(stream, cut) == whole);

    // Data as sent on the wire comes back as itself (a NUL after CR is how a bare CR travels).
    std::string expected;
    bool afterCr = false;
    for (char c : stream) {
        if (c == 0 && afterCr) {
            afterCr = false;
            continue;
        }
        expected += c;
        afterCr = c == '\r';
    }
    std::string wire = TelnetEscape(stream);
    Result back = Decode(wire, wire.size() / 2);
    Check(back.data == expected);
    Check(back.replies.empty());
    return 0;
}
