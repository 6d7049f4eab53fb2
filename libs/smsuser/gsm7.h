// GSM 7-bit default alphabet (with its extension table) to UTF-8, for received messages
// whose binary data is packed GSM text.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// udh: the message's user data header as hex digits (its first octet is the header length),
// empty or null when there is none. data: the packed septets as hex digits, following the
// header's fill bits. out receives the text as UTF-8, cut at a whole character so that it fits
// outSize bytes with its NUL; data and out may be the same buffer. Returns the number of bytes
// written before the NUL.
size_t GSM7ToUTF8StringN(const char* udh, const char* data, char* out, size_t outSize);

// The three-argument form callers know: out holds at least 8192 bytes (the size of a message
// file's Data field, which is what callers pass).
size_t GSM7ToUTF8String(const char* udh, const char* data, char* out);

// The other way, for sending: UTF-8 text as GSM 7-bit default alphabet septets, one per octet
// (unpacked), characters of the extension table as the escape 0x1B and their septet. Returns
// the number of septets the text needs (writing those that fit into out, which may be null),
// or (size_t)-1 when the text is not valid UTF-8 or holds a character the alphabet lacks.
size_t SMSUTF8ToGSM7(const char* text, unsigned char* out, size_t outSize);

// Appends one code point (below 0x110000; above is cut to 21 bits) as UTF-8 at out + *pos
// when it fits in size bytes together with a terminating NUL; advances *pos. Zero when it
// does not fit (nothing is written then).
int SMSPutUTF8(unsigned long cp, char* out, size_t* pos, size_t size);

#ifdef __cplusplus
}
#endif
