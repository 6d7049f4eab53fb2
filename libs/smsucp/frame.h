// UCP/EMI frames: the encoder for the operations this client sends (60 session management, 51
// submit short message, 31 alert) and the decoder for what a message centre sends back. Pure
// functions over byte strings, so the decoder can be fuzzed alone.
//
// A frame is STX, then TRN "/" LEN "/" O|R "/" OT "/" data fields each followed by "/", then a
// two-digit hexadecimal checksum, then ETX. TRN is the two-digit transaction number, LEN the
// five-digit count of every character between STX and ETX, OT the two-digit operation type.
// The checksum is the sum of the characters from TRN up to and including the "/" before it,
// modulo 256, in upper-case hexadecimal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ucp {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
// LEN has five digits, so no frame is longer than this between STX and ETX.
constexpr size_t kMaxLength = 99999;
// The shortest frame between STX and ETX: "00/00016/R/60/" and a checksum.
constexpr size_t kMinLength = 16;

enum Operation : int {
    kAlert = 31,
    kSubmit = 51,
    kDeliver = 52,
    kNotification = 53,
    kSessionManagement = 60,
};

struct Frame {
    int trn = 0;
    char kind = 0;                    // 'O' operation, 'R' result
    int operation = 0;                // OT
    std::vector<std::string> fields;  // the data fields between OT and the checksum
    bool checksumOk = false;
    std::string text;  // the frame without STX and ETX, as received
};

enum class Take { kNeedMore, kComplete, kMalformed };

// Looks at the start of data: kComplete with *frame filled and *used set to the frame's size
// with STX and ETX; kNeedMore while what has come is a consistent start of a frame; kMalformed
// with the reason in *why when it cannot be UCP (no STX, a TRN or LEN that is not digits, a LEN
// out of range, no ETX where LEN says, STX or ETX inside, a header that is not O or R with a
// two-digit OT). A wrong checksum is not malformed: the frame comes back with checksumOk false.
Take TakeFrame(std::string_view data, Frame* frame, size_t* used, std::string* why);

// Two upper-case hex digits of the sum of text's bytes.
std::string Checksum(std::string_view text);
// A whole frame with STX, length, checksum and ETX. trn is taken modulo 100.
std::string EncodeFrame(int trn, char kind, int operation, const std::vector<std::string>& fields);

// IRA text as the hex pairs UCP carries it in (PWD, AMsg): "AB" -> "4142".
std::string IraHex(std::string_view text);

// True when text can travel in a field: no "/", no control characters, nothing above 0x7E.
bool FieldSafe(std::string_view text);

// Operation 60, open session: OAdC = user, OTON 6 (abbreviated), ONPI 5 (private), STYP 1,
// PWD = the password as IRA hex, VERS 0100.
std::string EncodeLogin(int trn, std::string_view user, std::string_view password);

// Operation 51, submit short message. Text messages go as MT 3 (IRA hex of the text); binary
// ones as MT 4 with NB = 8 * bytes and the bytes in hex, a user data header (XSer 01) and the
// data coding scheme (XSer 02) in XSer.
struct Submit {
    std::string adc;   // recipient
    std::string oadc;  // sender (digits)
    bool binary = false;
    std::string message;   // the text (MT 3) or the bytes (MT 4)
    std::string udh;       // binary only: the user data header bytes
    int dcs = -1;          // binary only: the data coding scheme (XSer 02), -1 for none
    bool notify = false;   // NRq 1, NT 1 (delivery notification), NPID 0539
    std::string validity;  // VP, "DDMMYYhhmm", empty for the centre's default
};
std::string EncodeSubmit(int trn, const Submit& s);

// Operation 31, alert: AdC and PID (0539: PC application over TCP/IP).
std::string EncodeAlert(int trn, std::string_view adc, std::string_view pid = "0539");

// A result: positive ("A", optionally with MVP) or negative ("N" with an error code).
struct Result {
    bool ack = false;
    int error = -1;       // the error code of a negative result; -1 when it is not a number
    std::string message;  // SM: the system message
};
// False when the frame is not a result or its fields are neither A nor N.
bool DecodeResult(const Frame& frame, Result* out);

// The frame's text with the password of an operation 60 replaced by stars, for progress lines.
std::string MaskedText(const Frame& frame);

// "session management", "submit short message", ... or null for an operation this client does
// not know.
const char* OperationName(int operation);

}  // namespace ucp
