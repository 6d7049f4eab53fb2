// The Telnet decoder of IP modem connections: data and commands apart, option requests
// answered, subnegotiations skipped, and the names the transcript shows.
#include "modem/telnet.h"

namespace {

// Pairs a protocol byte with the name the transcript shows for it.
struct NamedCode {
    unsigned char code;
    const char* name;
};

// Option names of the IANA Telnet option registry.
const NamedCode kOptions[] = {
    {0, "BINARY"},
    {1, "ECHO"},
    {2, "RECONNECTION"},
    {3, "SUPPRESS-GO-AHEAD"},
    {4, "APPROX-MESSAGE-SIZE"},
    {5, "STATUS"},
    {6, "TIMING-MARK"},
    {7, "RCTE"},
    {8, "OUTPUT-LINE-WIDTH"},
    {9, "OUTPUT-PAGE-SIZE"},
    {10, "NAOCRD"},
    {11, "NAOHTS"},
    {12, "NAOHTD"},
    {13, "NAOFFD"},
    {14, "NAOVTS"},
    {15, "NAOVTD"},
    {16, "NAOLFD"},
    {17, "EXTEND-ASCII"},
    {18, "LOGOUT"},
    {19, "BYTE-MACRO"},
    {20, "DATA-ENTRY-TERMINAL"},
    {21, "SUPDUP"},
    {22, "SUPDUP-OUTPUT"},
    {23, "SEND-LOCATION"},
    {24, "TERMINAL-TYPE"},
    {25, "END-OF-RECORD"},
    {26, "TUID"},
    {27, "OUTMRK"},
    {28, "TTYLOC"},
    {29, "3270-REGIME"},
    {30, "X.3-PAD"},
    {31, "NAWS"},
    {32, "TERMINAL-SPEED"},
    {33, "TOGGLE-FLOW-CONTROL"},
    {34, "LINEMODE"},
    {35, "X-DISPLAY-LOCATION"},
    {36, "ENVIRON"},
    {37, "AUTHENTICATION"},
    {38, "ENCRYPT"},
    {39, "NEW-ENVIRON"},
    {40, "TN3270E"},
    {41, "XAUTH"},
    {42, "CHARSET"},
    {43, "RSP"},
    {44, "COM-PORT-OPTION"},
    {45, "SUPPRESS-LOCAL-ECHO"},
    {46, "START-TLS"},
    {47, "KERMIT"},
    {48, "SEND-URL"},
    {49, "FORWARD-X"},
    {255, "EXTENDED-OPTIONS-LIST"},
};

// The commands of RFC 854 from SE (240) to IAC (255).
const char* const kCommands[] = {"SE", "NOP", "DM", "BRK",  "IP",   "AO", "AYT",  "EC",
                                 "EL", "GA",  "SB", "WILL", "WONT", "DO", "DONT", "IAC"};

// The column of a verb in TelnetSession::answers: WILL, WONT, DO, DONT.
int VerbIndex(unsigned char verb) {
    // WILL, WONT, DO and DONT are consecutive codes, so subtracting WILL gives 0 to 3; any other
    // verb would index outside the row.
    return verb - kTelnetWill;
}

void Reply(TelnetOutput* out, unsigned char verb, unsigned char option) {
    out->replies += char(kTelnetIac);
    out->replies += char(verb);
    out->replies += char(option);
    out->notes.push_back(">> " + TelnetCommandName(verb, option));
}

// Answers a request unless it has been answered often enough already: a server that asks
// again after every answer would otherwise keep both sides busy until the wait ends.
void Answer(TelnetSession* s, TelnetOutput* out, unsigned char request, unsigned char option,
            unsigned char verb) {
    // The count lives in the session, so it keeps growing across calls for the whole connection,
    // separately for each option and request verb.
    uint8_t& count = s->answers[option][VerbIndex(request)];
    if (count > kTelnetAnswersPerRequest) return;
    // With a limit of 3, for example: counts 0, 1 and 2 get a reply, count 3 writes the note once
    // and becomes 4, and from then on the request is passed over in silence.
    if (count++ == kTelnetAnswersPerRequest) {
        out->notes.push_back("   (the server keeps sending " + TelnetCommandName(request, option) +
                             ": no longer answered)");
        return;
    }
    Reply(out, verb, option);
}

// Each request is logged. SUPPRESS-GO-AHEAD is the only option this side will perform, and
// SUPPRESS-GO-AHEAD and BINARY are the only options it accepts from the server; every other
// request is refused.
void Negotiate(TelnetSession* s, TelnetOutput* out, unsigned char verb, unsigned char option) {
    out->notes.push_back("<< " + TelnetCommandName(verb, option));
    switch (verb) {
        case kTelnetDo:
            // The first DO of a wait also sends an unasked DO and WILL for SUPPRESS-GO-AHEAD.
            // Marking toldDo lets the server's WILL SUPPRESS-GO-AHEAD pass as a confirmation
            // instead of starting another exchange.
            if (!s->doAnsweredThisWait) {
                s->doAnsweredThisWait = true;
                Reply(out, kTelnetDo, kTelnetSuppressGoAhead);
                Reply(out, kTelnetWill, kTelnetSuppressGoAhead);
                s->toldDo[kTelnetSuppressGoAhead] = 1;
            }
            Answer(s, out, verb, option,
                   option == kTelnetSuppressGoAhead ? kTelnetWill : kTelnetWont);
            break;
        case kTelnetDont:
            Answer(s, out, verb, option, kTelnetWont);
            break;
        case kTelnetWill: {
            bool wanted = option == kTelnetSuppressGoAhead || option == kTelnetBinary;
            // Answering a confirmation would draw another confirmation, and the two sides would
            // loop.
            if (wanted && s->toldDo[option]) break;  // confirms our DO
            Answer(s, out, verb, option, wanted ? kTelnetDo : kTelnetDont);
            if (wanted) {
                s->toldDo[option] = 1;
                if (option == kTelnetBinary) s->serverBinary = true;
            }
            break;
        }
        case kTelnetWont:
            // A WONT gets no answer. Clearing toldDo means a later WILL for that option is
            // answered again. Leaving binary mode brings back the stripping of CR NUL.
            s->toldDo[option] = 0;
            if (option == kTelnetBinary) s->serverBinary = false;
            break;
    }
}

// Only a NUL that directly follows a CR is dropped, because afterCr is updated on every byte kept:
// "\r\0x" gives "\rx", while in binary mode the NUL is kept.
void Data(TelnetSession* s, TelnetOutput* out, unsigned char c) {
    // CR NUL is how a Telnet server sends a bare CR outside binary mode.
    if (c == 0 && s->afterCr && !s->serverBinary) {
        s->afterCr = false;
        return;
    }
    out->data += char(c);
    s->afterCr = c == '\r';
}

void EndSubnegotiation(TelnetSession* s, TelnetOutput* out) {
    // The count covers the bytes between the option byte and IAC SE, with an escaped IAC IAC
    // counted once.
    out->notes.push_back("<< SB " + TelnetOptionName(s->subOption) + " (" +
                         std::to_string(s->subLength) + " bytes) SE");
}

void SubByte(TelnetSession* s, TelnetOutput* out) {
    // The note appears once, when the count reaches the threshold. The bytes themselves are never
    // kept, so a long subnegotiation uses no memory.
    if (++s->subLength == kTelnetLongSubnegotiation)
        out->notes.push_back("<< SB " + TelnetOptionName(s->subOption) + " ... (" +
                             std::to_string(kTelnetLongSubnegotiation) +
                             " bytes and no end yet: skipped until SE)");
}

}  // namespace

// The phase and pending verb persist in the session, so a command split between two reads (IAC at
// the end of one chunk, for instance) is finished by the next call. Decoded data, replies and
// notes are appended to out.
void TelnetReceive(TelnetSession* s, std::string_view bytes, TelnetOutput* out) {
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (s->phase) {
            case TelnetSession::kData:
                if (c == kTelnetIac)
                    s->phase = TelnetSession::kIac;
                else
                    Data(s, out, c);
                break;
            case TelnetSession::kIac:
                s->phase = TelnetSession::kData;
                if (c == kTelnetIac) {
                    Data(s, out, c);  // an escaped data byte 255
                } else if (c >= kTelnetWill && c <= kTelnetDont) {
                    s->verb = c;
                    s->phase = TelnetSession::kOption;
                } else if (c == kTelnetSb) {
                    s->phase = TelnetSession::kSubOption;
                } else if (c >= kTelnetSe) {
                    out->notes.push_back("<< " + TelnetCommandName(c));
                } else {
                    // No command: both bytes are data, as the server sent them.
                    Data(s, out, kTelnetIac);
                    Data(s, out, c);
                }
                break;
            case TelnetSession::kOption:
                s->phase = TelnetSession::kData;
                Negotiate(s, out, s->verb, c);
                break;
            case TelnetSession::kSubOption:
                // The byte after IAC SB names the option; the length count starts again for it.
                s->subOption = c;
                s->subLength = 0;
                s->phase = TelnetSession::kSub;
                break;
            case TelnetSession::kSub:
                if (c == kTelnetIac)
                    s->phase = TelnetSession::kSubIac;
                else
                    SubByte(s, out);
                break;
            case TelnetSession::kSubIac:
                if (c == kTelnetSe) {
                    EndSubnegotiation(s, out);
                    s->phase = TelnetSession::kData;
                } else {
                    // IAC IAC is a 255 of the subnegotiation; anything else after IAC is the
                    // server's mistake and is skipped with the rest.
                    SubByte(s, out);
                    s->phase = TelnetSession::kSub;
                }
                break;
        }
    }
}

// Doubles each 255 byte so that the server reads it as data and not as IAC: "A\xFF" becomes
// "A\xFF\xFF".
std::string TelnetEscape(std::string_view data) {
    std::string out;
    out.reserve(data.size());
    for (char c : data) {
        out += c;
        if (static_cast<unsigned char>(c) == kTelnetIac) out += c;
    }
    return out;
}

std::string TelnetOptionName(unsigned char option) {
    for (const NamedCode& o : kOptions)
        if (o.code == option) return o.name;
    // Codes missing from the table are shown by number, such as "option 99".
    return "option " + std::to_string(option);
}

std::string TelnetCommandName(unsigned char verb, unsigned char option) {
    // Indexing kCommands by verb minus SE covers exactly 240 to 255, which is why lower values are
    // named as plain bytes. The option is appended only for the four negotiation verbs, so (253,
    // 3) gives "DO SUPPRESS-GO-AHEAD".
    if (verb < kTelnetSe) return "byte " + std::to_string(verb);
    std::string name = kCommands[verb - kTelnetSe];
    if (verb >= kTelnetWill && verb <= kTelnetDont) name += " " + TelnetOptionName(option);
    return name;
}
