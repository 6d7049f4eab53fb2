// UCP/EMI frame encoding and decoding.
#include "libs/smsucp/frame.h"

#include <stdio.h>

#include "libs/wire/text.h"

namespace ucp {
namespace {

// Two digits of n modulo 100, with negatives wrapped: 123 gives "23", -1 gives "99".
std::string TwoDigits(int n) {
    char buf[8];
    snprintf(buf, sizeof buf, "%02d", ((n % 100) + 100) % 100);
    return buf;
}

// What each position of "TRN/LEN/" must hold, after STX.
bool HeaderByteOk(size_t pos, char c) {
    // pos counts from STX at 0: 1 and 2 are TRN, 3 is "/", 4 to 8 are LEN and 9 is "/".
    return (pos == 3 || pos == 9) ? c == '/' : wire::IsDigit(c);
}

const char* HeaderProblem(size_t pos) {
    if (pos <= 3) return "the transaction number is not two digits followed by \"/\"";
    return "the length is not five digits followed by \"/\"";
}

// The names OperationName returns, by OT; any other number has none.
const wire::CodeText kOperationNames[] = {
    {1, "call input"},
    {2, "multiple address call input"},
    {3, "call input with supplementary services"},
    {30, "SMS message transfer"},
    {31, "alert"},
    {51, "submit short message"},
    {52, "deliver short message"},
    {53, "deliver notification"},
    {54, "modify message"},
    {55, "inquiry message"},
    {56, "delete message"},
    {57, "response inquiry message"},
    {58, "response delete message"},
    {60, "session management"},
    {61, "provisioning actions"},
};

}  // namespace

Take TakeFrame(std::string_view data, Frame* frame, size_t* used, std::string* why) {
    if (data.empty()) return Take::kNeedMore;
    if (data[0] != kStx) {
        *why = "the frame does not start with STX";
        return Take::kMalformed;
    }
    // The header is checked byte by byte as far as it has arrived, so a stream that is not UCP is
    // reported before ten bytes have come.
    for (size_t pos = 1; pos < 10 && pos < data.size(); ++pos) {
        if (!HeaderByteOk(pos, data[pos])) {
            *why = HeaderProblem(pos);
            return Take::kMalformed;
        }
    }
    if (data.size() < 10) return Take::kNeedMore;
    size_t length = 0;
    // LEN comes from data[4..8]: "00025" gives 25. The frame's text is data[1..length], so ETX
    // sits at data[length + 1] and the whole frame takes length + 2 bytes.
    for (size_t pos = 4; pos < 9; ++pos)
        length = length * 10 + static_cast<size_t>(data[pos] - '0');
    // The checks on text[9..13] and the checksum slice below need at least kMinLength characters.
    if (length < kMinLength) {
        *why = "the length " + std::to_string(length) + " is shorter than any frame";
        return Take::kMalformed;
    }
    // A length that lies shows as soon as a frame boundary turns up where it should not.
    size_t end = length + 1;  // where the ETX must be
    // Only what has arrived is scanned, so a short buffer still gives kNeedMore unless a stray
    // boundary already shows.
    for (size_t pos = 10; pos < data.size() && pos < end; ++pos) {
        if (data[pos] == kEtx || data[pos] == kStx) {
            *why = std::string(data[pos] == kEtx ? "ETX" : "STX") + " at character " +
                   std::to_string(pos) + ", where the length " + std::to_string(length) +
                   " says the frame goes on";
            return Take::kMalformed;
        }
    }
    if (data.size() <= end) return Take::kNeedMore;
    if (data[end] != kEtx) {
        *why = "no ETX after the " + std::to_string(length) + " characters the length announces";
        return Take::kMalformed;
    }
    std::string_view text = data.substr(1, length);
    if ((text[9] != 'O' && text[9] != 'R') || text[10] != '/' || !wire::IsDigit(text[11]) ||
        !wire::IsDigit(text[12]) || text[13] != '/') {
        *why = "the header is not O or R followed by a two-digit operation type";
        return Take::kMalformed;
    }
    int hi = wire::HexValue(text[length - 2]), lo = wire::HexValue(text[length - 1]);
    if (hi < 0 || lo < 0 || text[length - 3] != '/') {
        *why = "the frame does not end in \"/\" and a two-digit hexadecimal checksum";
        return Take::kMalformed;
    }
    Frame f;
    f.trn = (text[0] - '0') * 10 + (text[1] - '0');
    f.kind = text[9];
    f.operation = (text[11] - '0') * 10 + (text[12] - '0');
    // The received digits are rebuilt from their values in upper case to compare with Checksum's
    // output; a mismatch only clears checksumOk.
    f.checksumOk = Checksum(text.substr(0, length - 2)) ==
                   std::string{"0123456789ABCDEF"[hi], "0123456789ABCDEF"[lo]};
    // The data fields, each followed by "/", between "OT/" and the checksum.
    std::string_view region = text.substr(14, length - 2 - 14);
    // region runs from text[14] to text[length - 3], the "/" checked above, so it always ends in
    // "/" and find never fails; with length 16 it is empty and there are no fields. Empty fields
    // between two slashes are kept as empty strings.
    size_t start = 0;
    while (start < region.size()) {
        size_t slash = region.find('/', start);
        f.fields.emplace_back(region.substr(start, slash - start));
        start = slash + 1;
    }
    f.text = std::string(text);
    *frame = std::move(f);
    *used = end + 1;
    return Take::kComplete;
}

std::string Checksum(std::string_view text) {
    // Only the low byte of the sum survives the cast to char, which gives the two digits of the
    // sum modulo 256.
    return wire::Hex(std::string(1, static_cast<char>(wire::ByteSum(text))));
}

std::string EncodeFrame(int trn, char kind, int operation, const std::vector<std::string>& fields) {
    std::string rest = std::string(1, kind) + "/" + TwoDigits(operation) + "/";
    for (const std::string& f : fields) rest += f + "/";
    // TRN, "/", LEN, "/", rest and checksum: for EncodeAlert(5, "123") rest is "O/31/123/0539/"
    // (14 characters), so length is 9 + 14 + 2 = 25 and the head is "05/00025/".
    size_t length = 2 + 1 + 5 + 1 + rest.size() + 2;
    char head[16];
    snprintf(head, sizeof head, "%s/%05zu/", TwoDigits(trn).c_str(), length % 100000);
    std::string body = head + rest;
    return std::string(1, kStx) + body + Checksum(body) + std::string(1, kEtx);
}

std::string IraHex(std::string_view text) {
    return wire::Hex(text);
}

bool FieldSafe(std::string_view text) {
    for (unsigned char c : text)
        if (c == '/' || c < 0x20 || c > 0x7E) return false;
    return true;
}

std::string EncodeLogin(int trn, std::string_view user, std::string_view password) {
    // Twelve fields: PWD is the fifth (index 4) and NPWD the sixth, the two indices MaskedText
    // stars out.
    return EncodeFrame(
        trn, 'O', kSessionManagement,
        {std::string(user), "6", "5", "1", IraHex(password), "", "0100", "", "", "", "", ""});
}

std::string EncodeSubmit(int trn, const Submit& s) {
    // f[k] is data field k + 1 after OT; every one of the 33 is sent, the unset ones as empty
    // strings between slashes.
    std::vector<std::string> f(33);
    f[0] = s.adc;   // AdC
    f[1] = s.oadc;  // OAdC
    if (s.notify) {
        f[3] = "1";     // NRq
        f[5] = "1";     // NT: delivery notification
        f[6] = "0539";  // NPID
    }
    f[12] = s.validity;  // VP
    if (s.binary) {
        f[18] = "4";                                   // MT: transparent data
        // NB counts bits: 140 bytes give 1120.
        f[19] = std::to_string(s.message.size() * 8);  // NB
        f[20] = wire::Hex(s.message);                  // TMsg
        // XSer type 01 is "01", the header length as one hex octet, then the header, so a 5-byte
        // header gives "0105" and ten hex digits.
        if (!s.udh.empty())                            // XSer type 01: GSM user data header
            f[30] = "01" + wire::Hex(std::string(1, static_cast<char>(s.udh.size()))) +
                    wire::Hex(s.udh);
        // Appended after any type 01 entry; dcs 4 gives "020104".
        if (s.dcs >= 0)  // XSer type 02: data coding scheme, one octet
            f[30] += "0201" + wire::Hex(std::string(1, static_cast<char>(s.dcs)));
    } else {
        f[18] = "3";                // MT: alphanumeric
        f[20] = IraHex(s.message);  // AMsg
    }
    return EncodeFrame(trn, 'O', kSubmit, f);
}

std::string EncodeAlert(int trn, std::string_view adc, std::string_view pid) {
    return EncodeFrame(trn, 'O', kAlert, {std::string(adc), std::string(pid)});
}

// A positive result takes its last field as the message; a negative one reads up to three digits
// from its second field as the error code.
bool DecodeResult(const Frame& frame, Result* out) {
    if (frame.kind != 'R' || frame.fields.empty()) return false;
    Result r;
    const std::vector<std::string>& f = frame.fields;
    if (f[0] == "A") {
        r.ack = true;
        if (f.size() >= 2) r.message = f.back();
    } else if (f[0] == "N") {
        if (f.size() >= 2 && !f[1].empty() && f[1].size() <= 3) {
            r.error = 0;
            // Any non-digit sets -1, and -1 then stays: "02" gives 2, "0x" gives -1; an empty or
            // longer code leaves -1.
            for (char c : f[1])
                r.error = wire::IsDigit(c) && r.error >= 0 ? r.error * 10 + (c - '0') : -1;
        }
        if (f.size() >= 3) r.message = f[2];
    } else {
        return false;
    }
    *out = std::move(r);
    return true;
}

std::string MaskedText(const Frame& frame) {
    // Operations 60 and 61 carry passwords; any other frame, or a text shorter than kMinLength,
    // comes back as it is.
    bool session =
        frame.kind == 'O' && (frame.operation == kSessionManagement || frame.operation == 61);
    if (!session || frame.text.size() < kMinLength) return frame.text;
    // Rebuilt as the 14-character header, each field with its "/", and the last two characters,
    // the checksum, so only the two password fields change.
    std::string out = frame.text.substr(0, 14);
    for (size_t i = 0; i < frame.fields.size(); ++i) {
        bool secret = (i == 4 || i == 5) && !frame.fields[i].empty();  // PWD, NPWD
        out += (secret ? std::string("********") : frame.fields[i]) + "/";
    }
    return out + frame.text.substr(frame.text.size() - 2);
}

const char* OperationName(int operation) {
    return wire::FindText(kOperationNames, operation);
}

}  // namespace ucp
