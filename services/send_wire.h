// What the UCP/EMI and CIMD2 senders share: one attempt is socket, connect, login, submit and
// (where the protocol has one) logout through the protocol's library, with the connection's
// UserName, Password and sender address. Text of printable ASCII goes as the protocol's text;
// other text as UCS-2 octets with data coding 8; binary requests as their octets and dcs.
// Addresses are digits ("+" dropped); a sender that is not digits is left to the centre.
//
// A centre that cannot be reached or refuses the login is tried again and marks the connection
// down; the library's own failures (no answer, a closed connection, a garbled answer) are tried
// again; the centre's refusal of the message fails it with the centre's reason, unless the
// protocol calls that refusal temporary.
#pragma once

#include <string>

#include "services/outbound.h"

struct WireProtocol {
    const char* name;  // "UCP"
    // The library's calls, adapted to one shape (null while the library is absent).
    bool (*present)();
    int (*connect)(int sock, const char* host, unsigned short port);
    int (*login)(int sock, const char* user, const char* password);
    // dataCoding -1: text; else octets with that data coding scheme.
    int (*submit)(int sock, const char* dest, const char* source, const unsigned char* message,
                  int length, int dataCoding, char* id, int idSize);
    void (*logout)(int sock);  // may be null
    const char* (*errorText)(int code);
    // The centre's error codes worth another attempt.
    bool (*temporary)(int code);
    const char* localPortKey;  // the connection's key of a local port to bind, or null
};

SendOutcome SendOverWire(const WireProtocol& p, const std::string& connection,
                         const SmsFileRecord& request);
