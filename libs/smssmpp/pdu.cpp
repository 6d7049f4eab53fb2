// SMPP PDU encoding and decoding (big-endian integers, zero-terminated strings, TLVs).
#include "libs/smssmpp/pdu.h"

namespace smpp {
namespace {

// Pairs a command id with the name shown in progress lines.
struct CommandNameEntry {
    uint32_t id;
    const char* name;
};
// Names of requests plus generic_nack, looked up with the full id.
const CommandNameEntry kCommandNames[] = {
    {kGenericNack, "generic_nack"},
    {kBindReceiver, "bind_receiver"},
    {kBindTransmitter, "bind_transmitter"},
    {kQuerySm, "query_sm"},
    {kSubmitSm, "submit_sm"},
    {kDeliverSm, "deliver_sm"},
    {kUnbind, "unbind"},
    {kReplaceSm, "replace_sm"},
    {kCancelSm, "cancel_sm"},
    {kBindTransceiver, "bind_transceiver"},
    {kOutbind, "outbind"},
    {kEnquireLink, "enquire_link"},
    {kSubmitMulti, "submit_multi"},
    {kAlertNotification, "alert_notification"},
    {kDataSm, "data_sm"},
};
// Keyed by the request id without the response bit; CommandName masks the bit off before
// searching. Outbind and alert_notification have no entry, so their ids with the bit set give
// null.
const CommandNameEntry kResponseNames[] = {
    {kBindReceiver, "bind_receiver_resp"},
    {kBindTransmitter, "bind_transmitter_resp"},
    {kQuerySm, "query_sm_resp"},
    {kSubmitSm, "submit_sm_resp"},
    {kDeliverSm, "deliver_sm_resp"},
    {kUnbind, "unbind_resp"},
    {kReplaceSm, "replace_sm_resp"},
    {kCancelSm, "cancel_sm_resp"},
    {kBindTransceiver, "bind_transceiver_resp"},
    {kEnquireLink, "enquire_link_resp"},
    {kSubmitMulti, "submit_multi_resp"},
    {kDataSm, "data_sm_resp"},
};

// Big-endian read of four bytes; the caller must have checked that four bytes exist. Example: 00
// 00 00 10 gives 16.
uint32_t GetU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Reads a zero-terminated string of at most maxLen bytes (terminator included) at *pos.
bool GetCString(const std::vector<uint8_t>& b, size_t* pos, size_t maxLen, std::string* out) {
    // The scan stops at the buffer end or after maxLen bytes, and maxLen counts the terminator.
    // With maxLen 16, a zero at offset *pos+15 is the last accepted, leaving 15 characters.
    // Example: "abc\0" at pos 0 gives "abc" and moves pos to 4.
    for (size_t i = *pos; i < b.size() && i - *pos < maxLen; ++i) {
        if (b[i] == 0) {
            out->assign(reinterpret_cast<const char*>(b.data()) + *pos, i - *pos);
            *pos = i + 1;
            return true;
        }
    }
    // No terminator in range: *pos and *out are left untouched, and the caller fails the whole
    // decode.
    return false;
}

}  // namespace

// generic_nack's id equals the response bit alone, so it is excluded here and found in
// kCommandNames instead. Example: 0x80000004 masks to 4 and gives "submit_sm_resp".
const char* CommandName(uint32_t commandId) {
    if (commandId != kGenericNack && (commandId & kResponseBit)) {
        for (const auto& e : kResponseNames)
            if (e.id == (commandId & ~kResponseBit)) return e.name;
        return nullptr;
    }
    for (const auto& e : kCommandNames)
        if (e.id == commandId) return e.name;
    return nullptr;
}

void PutU8(std::vector<uint8_t>* out, uint8_t v) {
    out->push_back(v);
}

void PutU16(std::vector<uint8_t>* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

void PutCString(std::vector<uint8_t>* out, const std::string& s) {
    // A string cannot carry a zero byte on the wire: it would end the field early.
    for (char c : s) {
        if (c == '\0') break;
        out->push_back(static_cast<uint8_t>(c));
    }
    out->push_back(0);
}

// Tag and length are written big-endian, then exactly length bytes of value, which the caller must
// supply.
void PutTlv(std::vector<uint8_t>* out, uint16_t tag, const uint8_t* value, uint16_t length) {
    PutU16(out, tag);
    PutU16(out, length);
    out->insert(out->end(), value, value + length);
}

// command_length covers the header and the body. Example: an empty body gives a 16-byte PDU whose
// first four bytes are 00 00 00 10.
std::vector<uint8_t> Encode(uint32_t commandId, uint32_t status, uint32_t sequence,
                            const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderSize + body.size());
    PutU32(&out, static_cast<uint32_t>(kHeaderSize + body.size()));
    PutU32(&out, commandId);
    PutU32(&out, status);
    PutU32(&out, sequence);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The fields are written in the bind request's wire order; the decoder below reads the same order
// back.
std::vector<uint8_t> EncodeBindBody(const BindFields& f) {
    std::vector<uint8_t> b;
    PutCString(&b, f.systemId);
    PutCString(&b, f.password);
    PutCString(&b, f.systemType);
    PutU8(&b, f.interfaceVersion);
    PutU8(&b, f.addrTon);
    PutU8(&b, f.addrNpi);
    PutCString(&b, f.addressRange);
    return b;
}

// Resetting first restores the defaults, including interfaceVersion 0x34. On failure, fields
// already read stay in *out.
bool DecodeBindBody(const Pdu& pdu, BindFields* out) {
    *out = BindFields();
    const auto& b = pdu.body;
    size_t pos = 0;
    // system_id 16 and system_type 13 bytes with their terminators; passwords longer than the
    // 9 bytes of the protocol are read in full, so that a long one is refused, not cut.
    if (!GetCString(b, &pos, 16, &out->systemId) || !GetCString(b, &pos, 65, &out->password) ||
        !GetCString(b, &pos, 13, &out->systemType) || b.size() - pos < 3)
        return false;
    // After the three strings, pos never exceeds b.size(), so the subtraction above cannot wrap.
    // interface_version, addr_ton and addr_npi are single bytes in that order.
    out->interfaceVersion = b[pos];
    out->addrTon = b[pos + 1];
    out->addrNpi = b[pos + 2];
    pos += 3;
    // address_range may hold up to 40 characters. Bytes after its terminator are not examined.
    return GetCString(b, &pos, 41, &out->addressRange);
}

// protocol_id, priority, schedule, validity, replace flag and default message id are always
// written as zero or empty.
std::vector<uint8_t> EncodeSubmitBody(const SubmitFields& f) {
    std::vector<uint8_t> b;
    PutCString(&b, f.serviceType);
    PutU8(&b, f.sourceTon);
    PutU8(&b, f.sourceNpi);
    PutCString(&b, f.sourceAddr);
    PutU8(&b, f.destTon);
    PutU8(&b, f.destNpi);
    PutCString(&b, f.destAddr);
    PutU8(&b, f.esmClass);
    PutU8(&b, 0);        // protocol_id
    PutU8(&b, 0);        // priority_flag
    PutCString(&b, "");  // schedule_delivery_time: immediate
    PutCString(&b, "");  // validity_period: the SMSC's default
    PutU8(&b, f.registeredDelivery);
    PutU8(&b, 0);  // replace_if_present_flag
    PutU8(&b, f.dataCoding);
    PutU8(&b, 0);  // sm_default_msg_id
    // The uint16 length cast needs at most 65535 bytes; SMPPSubmitMessage returns SMPP_ERR_TOOLONG
    // above that before setting this flag.
    if (f.usePayloadTlv) {
        PutU8(&b, 0);  // sm_length 0: the text travels in message_payload
        PutTlv(&b, 0x0424, f.message.data(), static_cast<uint16_t>(f.message.size()));
    } else {
        // sm_length is one byte, so this path needs at most 255 bytes; SMPPSubmitMessage switches
        // to the TLV for anything over 254.
        PutU8(&b, static_cast<uint8_t>(f.message.size()));
        b.insert(b.end(), f.message.begin(), f.message.end());
    }
    return b;
}

// *used is set only for kComplete; with kNeedMore the caller appends bytes and calls again with
// the same start. Example: 20 bytes buffered with length 32 gives kNeedMore, and length 12 gives
// kMalformed.
Frame TakePdu(const uint8_t* data, size_t size, Pdu* pdu, size_t* used) {
    if (size < 4) return Frame::kNeedMore;
    uint32_t length = GetU32(data);
    // The length is checked before waiting for more data, so a bogus length fails at once instead
    // of waiting for up to 4 GB that will never come.
    if (length < kHeaderSize || length > kMaxPduSize) return Frame::kMalformed;
    if (size < length) return Frame::kNeedMore;
    pdu->commandId = GetU32(data + 4);
    pdu->status = GetU32(data + 8);
    pdu->sequence = GetU32(data + 12);
    pdu->body.assign(data + kHeaderSize, data + length);
    *used = length;
    return Frame::kComplete;
}

bool DecodeBindResp(const Pdu& pdu, BindResp* out) {
    *out = BindResp();
    const auto& b = pdu.body;
    // An empty body is acceptable only for an error status. Example: status 0x0E with no body
    // gives true and an empty systemId; status 0 with no body gives false.
    if (b.empty()) return pdu.status != kStatusOk;
    size_t pos = 0;
    // system_id is at most 16 bytes with its terminator; some servers send longer names, so
    // accept up to 65 rather than refuse a login that worked.
    if (!GetCString(b, &pos, 65, &out->systemId)) return false;
    // Walks the optional TLVs: each needs a 4-byte header plus len value bytes, or the body is
    // broken. Unknown tags are skipped, and only a one-byte sc_interface_version is kept.
    while (pos < b.size()) {
        if (b.size() - pos < 4) return false;
        uint16_t tag = static_cast<uint16_t>((b[pos] << 8) | b[pos + 1]);
        uint16_t len = static_cast<uint16_t>((b[pos + 2] << 8) | b[pos + 3]);
        pos += 4;
        if (b.size() - pos < len) return false;
        if (tag == 0x0210 && len == 1) {  // sc_interface_version
            out->hasScInterfaceVersion = true;
            out->scInterfaceVersion = b[pos];
        }
        pos += len;
    }
    return true;
}

// message_id may hold up to 64 characters; an error response with an empty body yields an empty id
// and true.
bool DecodeSubmitResp(const Pdu& pdu, std::string* messageId) {
    messageId->clear();
    if (pdu.body.empty()) return pdu.status != kStatusOk;
    size_t pos = 0;
    return GetCString(pdu.body, &pos, 65, messageId);
}

}  // namespace smpp
