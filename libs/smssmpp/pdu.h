// SMPP 3.3/3.4 PDUs: the encoder for the requests this client sends and the decoder for what an
// SMPP server sends back. Pure functions over byte buffers, so the decoder can be fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace smpp {

enum : uint32_t {
    kGenericNack = 0x80000000u,
    kBindReceiver = 0x00000001u,
    kBindTransmitter = 0x00000002u,
    kQuerySm = 0x00000003u,
    kSubmitSm = 0x00000004u,
    kDeliverSm = 0x00000005u,
    kUnbind = 0x00000006u,
    kReplaceSm = 0x00000007u,
    kCancelSm = 0x00000008u,
    kBindTransceiver = 0x00000009u,
    kOutbind = 0x0000000Bu,
    kEnquireLink = 0x00000015u,
    kSubmitMulti = 0x00000021u,
    kAlertNotification = 0x00000102u,
    kDataSm = 0x00000103u,
    kResponseBit = 0x80000000u,
};

// Command status values this client produces itself.
enum : uint32_t {
    kStatusOk = 0x00000000u,
    kStatusInvalidCommandId = 0x00000003u,   // ESME_RINVCMDID
    kStatusReceiverTemporary = 0x00000064u,  // ESME_RX_T_APPN
};

constexpr size_t kHeaderSize = 16;
// Largest PDU accepted from a server; SMPP sets no limit, real responses are far smaller, and a
// bigger length means the stream is not SMPP (or is corrupt).
constexpr uint32_t kMaxPduSize = 65536;

struct Pdu {
    uint32_t commandId = 0;
    uint32_t status = 0;
    uint32_t sequence = 0;
    std::vector<uint8_t> body;
};

// Command name for logs ("bind_transmitter_resp"), or null for an unknown id.
const char* CommandName(uint32_t commandId);

// Builds a complete PDU (header with length) around body.
std::vector<uint8_t> Encode(uint32_t commandId, uint32_t status, uint32_t sequence,
                            const std::vector<uint8_t>& body = {});

// Body writers: C-octet strings are written with their terminating zero.
void PutU8(std::vector<uint8_t>* out, uint8_t v);
void PutU16(std::vector<uint8_t>* out, uint16_t v);
void PutU32(std::vector<uint8_t>* out, uint32_t v);
void PutCString(std::vector<uint8_t>* out, const std::string& s);
void PutTlv(std::vector<uint8_t>* out, uint16_t tag, const uint8_t* value, uint16_t length);

struct BindFields {
    std::string systemId, password, systemType, addressRange;
    uint8_t interfaceVersion = 0x34, addrTon = 0, addrNpi = 0;
};
std::vector<uint8_t> EncodeBindBody(const BindFields& f);
// A bind request's body, as a server reads it; false when a field is missing or too long.
bool DecodeBindBody(const Pdu& pdu, BindFields* out);

struct SubmitFields {
    std::string serviceType, sourceAddr, destAddr;
    uint8_t sourceTon = 0, sourceNpi = 0, destTon = 0, destNpi = 0;
    uint8_t esmClass = 0, registeredDelivery = 0, dataCoding = 0;
    std::vector<uint8_t> message;
    bool usePayloadTlv = false;  // message_payload TLV instead of short_message (3.4 only)
};
std::vector<uint8_t> EncodeSubmitBody(const SubmitFields& f);

// Framing of the received byte stream.
enum class Frame { kNeedMore, kComplete, kMalformed };
// Looks at the start of data: kComplete with *pdu filled and *used set to the PDU's length,
// kNeedMore while the PDU is incomplete, kMalformed when the header cannot be SMPP (length
// below 16 or above kMaxPduSize).
Frame TakePdu(const uint8_t* data, size_t size, Pdu* pdu, size_t* used);

// Response bodies.
struct BindResp {
    std::string systemId;
    bool hasScInterfaceVersion = false;
    uint8_t scInterfaceVersion = 0;
};
// False when a successful bind response lacks its zero-terminated system_id or carries a broken
// optional parameter area. Error responses may have an empty body.
bool DecodeBindResp(const Pdu& pdu, BindResp* out);
// message_id of a submit_sm_resp (empty for an error response without body).
bool DecodeSubmitResp(const Pdu& pdu, std::string* messageId);

}  // namespace smpp
