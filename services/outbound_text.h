// The user data of an outbound request as a sender puts it on the air: a text message goes in
// the GSM 7-bit default alphabet (one septet per octet, data coding 0) when every character is
// in it, else in UCS-2 (UTF-16 big-endian, data coding 8); a binary message (binary=Yes) is its
// hex digits as octets with the request's dcs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SmsFileRecord;

struct EncodedMessage {
    std::vector<uint8_t> bytes;
    int dataCoding = 0;
    bool gsm = false;       // GSM 7-bit septets
    size_t characters = 0;  // septets, UCS-2 units or octets
};

// False with the reason when the request cannot be sent as it stands: text that is not valid
// UTF-8, binary data that is not whole hex octets.
// gsmAllowed false: text goes as UCS-2 even when the GSM alphabet would hold it (protocols
// whose text mode is ASCII only).
bool EncodeMessage(const SmsFileRecord& request, EncodedMessage* out, std::string* why,
                   bool gsmAllowed = true);
