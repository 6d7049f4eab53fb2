// SMS-SUBMIT PDUs for the modem sender.
#include "services/send_modem_pdu.h"

#include "services/outbound_text.h"

// Septet i starts at bit 7*i, so its low bits go into octet bit/8, shifted by bit%8. When that
// shift exceeds 1, its top bits spill into the next octet. For example, septet 1 sits at bit 7:
// its lowest bit goes into octet 0 and its six others into octet 1. The output is ceil(7n/8)
// octets, so 160 septets pack into 140.
std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets) {
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t i = 0; i < septets.size(); ++i) {
        size_t bit = i * 7;
        unsigned v = unsigned(septets[i] & 0x7F) << (bit % 8);
        out[bit / 8] |= uint8_t(v);
        if (bit % 8 > 1) out[bit / 8 + 1] |= uint8_t(v >> 8);
    }
    return out;
}

// The octets are, in order: a zero service centre octet, which tpduLength leaves out; the
// first-octet, reference, length and type octets; the recipient as swapped semi-octets; then PID,
// data coding, the user data length and the user data. Example: "+12345" gives a length of 5, type
// 0x91, then 0x21 0x43 0xF5, with the odd last digit padded by F.
bool BuildSubmitPdu(const std::string& number, const EncodedMessage& m, int pid, std::string* hex,
                    int* tpduLength, std::string* why) {
    bool international = !number.empty() && number[0] == '+';
    std::string digits = international ? number.substr(1) : number;
    if (digits.empty() || digits.size() > 20 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        *why = "The phone number " + number + " cannot be sent by a modem: digits only";
        return false;
    }
    size_t limit = m.gsm ? kMaxSeptets : kMaxOctets;
    if (m.bytes.size() > limit) {
        *why = "The message is too long for one SMS (" + std::to_string(m.bytes.size()) +
               (m.gsm ? " characters; at most 160)" : " octets; at most 140)");
        return false;
    }
    std::vector<uint8_t> pdu = {
        0x00,  // no service centre address: the SIM's
        0x01,  // SMS-SUBMIT, no validity period
        0x00,  // message reference: the modem sets it
        uint8_t(digits.size()),
        uint8_t(international ? 0x91 : 0x81),
    };
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t low = uint8_t(digits[i] - '0');
        uint8_t high = i + 1 < digits.size() ? uint8_t(digits[i + 1] - '0') : 0x0F;
        pdu.push_back(uint8_t(high << 4 | low));
    }
    pdu.push_back(uint8_t(pid));
    pdu.push_back(uint8_t(m.dataCoding));
    pdu.push_back(uint8_t(m.bytes.size()));  // septets for GSM text, else octets
    std::vector<uint8_t> ud = m.gsm ? PackSeptets(m.bytes) : m.bytes;
    pdu.insert(pdu.end(), ud.begin(), ud.end());
    static const char kDigits[] = "0123456789ABCDEF";
    hex->clear();
    for (uint8_t b : pdu) {
        *hex += kDigits[b >> 4];
        *hex += kDigits[b & 15];
    }
    *tpduLength = int(pdu.size()) - 1;
    return true;
}
