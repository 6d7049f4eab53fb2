// The SMS-SUBMIT TPDU (3GPP TS 23.040) a GSM modem sends in PDU mode: no service centre address
// of its own (the SIM's is used), the recipient in international form when it begins with "+",
// no validity period, and the user data as GSM 7-bit septets packed into octets, or as the octets
// of UCS-2 or binary data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EncodedMessage;

// Most user data one SMS carries: 160 septets or 140 octets.
constexpr size_t kMaxSeptets = 160;
constexpr size_t kMaxOctets = 140;

// The PDU as hex digits for AT+CMGS, and the TPDU's length in octets (the number AT+CMGS
// takes: the PDU without its leading service centre octet). False with the reason when the
// message does not fit one SMS or the number is not digits.
bool BuildSubmitPdu(const std::string& number, const EncodedMessage& m, int pid, std::string* hex,
                    int* tpduLength, std::string* why);

// Septets packed into octets, the first septet in the low bits of the first octet.
std::vector<uint8_t> PackSeptets(const std::vector<uint8_t>& septets);
