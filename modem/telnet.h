// The Telnet side of an IP modem's connection (RFC 854 with the option rules of RFC 855 and
// 858): received bytes are split into the modem's data and the server's commands, each option
// request is answered, subnegotiations are skipped, and data bytes 255 are escaped both ways.
//
// The decoder keeps its place between reads, so a command cut by a read (IAC at the end of one
// read, its verb and option in the next) is handled when the rest arrives, never by reading
// ahead. It is pure: no I/O, so every split of a stream gives the same data and replies.
//
// What is answered:
//   DO x      IAC WILL x for SUPPRESS-GO-AHEAD (3), else IAC WONT x. The first DO of each
//             prompt wait is preceded by IAC DO 3 and IAC WILL 3 (suppress go-ahead both ways).
//   DONT x    IAC WONT x.
//   WILL x    IAC DO x for SUPPRESS-GO-AHEAD and BINARY, IAC DONT x for any other option; no
//             answer when it confirms a DO we sent. Servers wait for this answer before their
//             login prompt (a telnetd offering AUTHENTICATION says nothing until refused).
//   WONT x    nothing.
// A server that asks the same thing over and over (a negotiation loop) is answered at most
// kTelnetAnswersPerRequest times per option and verb; then it is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr unsigned char kTelnetIac = 255;
constexpr unsigned char kTelnetDont = 254;
constexpr unsigned char kTelnetDo = 253;
constexpr unsigned char kTelnetWont = 252;
constexpr unsigned char kTelnetWill = 251;
constexpr unsigned char kTelnetSb = 250;
constexpr unsigned char kTelnetSe = 240;
constexpr unsigned char kTelnetBinary = 0;
constexpr unsigned char kTelnetSuppressGoAhead = 3;
constexpr int kTelnetAnswersPerRequest = 4;
// A subnegotiation this long has not ended: noted once in the transcript.
constexpr size_t kTelnetLongSubnegotiation = 4096;

struct TelnetSession {
    // Where the decoder stands inside a command.
    enum Phase : uint8_t { kData, kIac, kOption, kSubOption, kSub, kSubIac };
    Phase phase = kData;
    uint8_t verb = 0;       // DO/DONT/WILL/WONT waiting for its option byte
    uint8_t subOption = 0;  // the option of the subnegotiation being skipped
    size_t subLength = 0;   // its bytes so far
    bool afterCr = false;   // the last data byte was CR (CR NUL is a bare CR)
    bool serverBinary = false;
    // Set at the start of each prompt wait: the next DO gets the go-ahead offer first.
    bool doAnsweredThisWait = false;
    uint8_t toldDo[256] = {};      // 1: we sent DO x (the server's side of option x is agreed)
    uint8_t answers[256][4] = {};  // answers given per option to WILL, WONT, DO, DONT

    int notesShown = 0;   // transcript lines of commands in the current prompt wait
    std::string pending;  // data decoded but not yet taken by a read
    // Leading bytes of pending the transcript has shown already (the rest of a prompt's line).
    size_t pendingShown = 0;
    std::string secret;  // a text the transcript shows as **** (the login password)
};

// What one piece of received bytes yields.
struct TelnetOutput {
    std::string data;     // the modem's bytes (IAC IAC as one 255, CR NUL as CR)
    std::string replies;  // the answers to send, in order, as they go on the wire
    // The transcript of the negotiation, in order: "<< DO ECHO", ">> WONT ECHO",
    // "<< SB COM-PORT-OPTION (6 bytes) SE".
    std::vector<std::string> notes;
};

// Decodes bytes received on the connection, appending to *out.
void TelnetReceive(TelnetSession* session, std::string_view bytes, TelnetOutput* out);

// The data as it goes on the wire: every byte 255 doubled.
std::string TelnetEscape(std::string_view data);

// "SUPPRESS-GO-AHEAD", "TERMINAL-TYPE", "COM-PORT-OPTION"; "option 77" for one without a name.
std::string TelnetOptionName(unsigned char option);
// "DO SUPPRESS-GO-AHEAD", "WONT ECHO"; "NOP", "GA" for the two-byte commands.
std::string TelnetCommandName(unsigned char verb, unsigned char option = 0);
