// Fuzz target: a byte stream from an SMPP server, split into PDUs and decoded as the client
// does (framing, bind and submit responses, command names).
#include <cstddef>
#include <cstdint>
#include <string>

#include "libs/smssmpp/pdu.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (pos < size) {
        smpp::Pdu pdu;
        size_t used = 0;
        smpp::Frame f = smpp::TakePdu(data + pos, size - pos, &pdu, &used);
        if (f != smpp::Frame::kComplete) break;
        if (used < smpp::kHeaderSize || used > size - pos) __builtin_trap();
        pos += used;
        smpp::CommandName(pdu.commandId);
        switch (pdu.commandId & ~smpp::kResponseBit) {
            case smpp::kBindReceiver:
            case smpp::kBindTransmitter:
            case smpp::kBindTransceiver: {
                smpp::BindResp r;
                smpp::DecodeBindResp(pdu, &r);
                smpp::BindFields request;  // what a server reads from a client
                smpp::DecodeBindBody(pdu, &request);
                break;
            }
            default: {
                std::string id;
                smpp::DecodeSubmitResp(pdu, &id);
                break;
            }
        }
    }
    return 0;
}
