// Reading a modem's answers: final result codes, the message prompt, the +CFUN and +COPS
// reports, the meaning of +CME and +CMS error numbers, and a printable form for messages.
// Every function works on the bytes as received (NULs and garbage included).
#include <cstdio>

#include "modem/modem.h"

namespace {

// One row of an error table: the number after the error prefix and the text that AtErrorMeaning
// quotes for it; a table is searched from its first row, so the first row with a given code is the
// one used.
struct ErrorText {
    int code;
    const char* meaning;
};

// +CME ERROR values of 3GPP TS 27.007 (mobile termination errors).
const ErrorText kCmeErrors[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {6, "PH-FSIM PIN required"},
    {7, "PH-FSIM PUK required"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {25, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {40, "network personalization PIN required"},
    {41, "network personalization PUK required"},
    {42, "network subset personalization PIN required"},
    {43, "network subset personalization PUK required"},
    {44, "service provider personalization PIN required"},
    {45, "service provider personalization PUK required"},
    {46, "corporate personalization PIN required"},
    {47, "corporate personalization PUK required"},
    {48, "hidden key required"},
    {49, "EAP method not supported"},
    {50, "incorrect parameters"},
    {100, "unknown"},
    {103, "illegal MS"},
    {106, "illegal ME"},
    {107, "GPRS services not allowed"},
    {111, "PLMN not allowed"},
    {112, "location area not allowed"},
    {113, "roaming not allowed in this location area"},
    {132, "service option not supported"},
    {133, "requested service option not subscribed"},
    {134, "service option temporarily out of order"},
    {148, "unspecified GPRS error"},
    {149, "PDP authentication failure"},
    {150, "invalid mobile class"},
};

// +CMS ERROR values of 3GPP TS 27.005: 1-127 the network's cause values (TS 24.011), 128-255
// the TP-Failure-Cause of TS 23.040, 300 up the modem's own.
const ErrorText kCmsErrors[] = {
    {1, "unassigned (unallocated) number"},
    {8, "operator determined barring"},
    {10, "call barred"},
    {21, "short message transfer rejected"},
    {27, "destination out of service"},
    {28, "unidentified subscriber"},
    {29, "facility rejected"},
    {30, "unknown subscriber"},
    {38, "network out of order"},
    {41, "temporary failure"},
    {42, "congestion"},
    {47, "resources unavailable, unspecified"},
    {50, "requested facility not subscribed"},
    {69, "requested facility not implemented"},
    {81, "invalid short message transfer reference value"},
    {95, "invalid message, unspecified"},
    {96, "invalid mandatory information"},
    {97, "message type non-existent or not implemented"},
    {98, "message not compatible with short message protocol state"},
    {99, "information element non-existent or not implemented"},
    {111, "protocol error, unspecified"},
    {127, "interworking, unspecified"},
    {128, "telematic interworking not supported"},
    {129, "short message type 0 not supported"},
    {130, "cannot replace short message"},
    {143, "unspecified TP-PID error"},
    {144, "data coding scheme (alphabet) not supported"},
    {145, "message class not supported"},
    {159, "unspecified TP-DCS error"},
    {160, "command cannot be actioned"},
    {161, "command unsupported"},
    {175, "unspecified TP-Command error"},
    {176, "TPDU not supported"},
    {192, "SC busy"},
    {193, "no SC subscription"},
    {194, "SC system failure"},
    {195, "invalid SME address"},
    {196, "destination SME barred"},
    {197, "SM rejected - duplicate SM"},
    {198, "TP-VPF not supported"},
    {199, "TP-VP not supported"},
    {208, "SIM SMS storage full"},
    {209, "no SMS storage capability in SIM"},
    {210, "error in MS"},
    {211, "memory capacity exceeded"},
    {212, "SIM Application Toolkit busy"},
    {213, "SIM data download error"},
    {255, "unspecified error cause"},
    {300, "ME failure"},
    {301, "SMS service of ME reserved"},
    {302, "operation not allowed"},
    {303, "operation not supported"},
    {304, "invalid PDU mode parameter"},
    {305, "invalid text mode parameter"},
    {310, "SIM not inserted"},
    {311, "SIM PIN required"},
    {312, "PH-SIM PIN required"},
    {313, "SIM failure"},
    {314, "SIM busy"},
    {315, "SIM wrong"},
    {316, "SIM PUK required"},
    {317, "SIM PIN2 required"},
    {318, "SIM PUK2 required"},
    {320, "memory failure"},
    {321, "invalid memory index"},
    {322, "memory full"},
    {330, "SMSC address unknown"},
    {331, "no network service"},
    {332, "network timeout"},
    {340, "no +CNMA acknowledgement expected"},
    {500, "unknown error"},
};

// Ties the prefix searched for in a reply to its table; count is worked out from the array's size
// when compiled, so adding a row to a table needs no other change.
struct ErrorFamily {
    const char* prefix;
    const ErrorText* table;
    size_t count;
};
// AtErrorMeaning takes the family whose prefix appears earliest in the reply; the two prefixes
// differ at their fourth character, so they cannot be found at the same position and the order
// here never decides.
const ErrorFamily kFamilies[] = {
    {"+CME ERROR:", kCmeErrors, sizeof kCmeErrors / sizeof kCmeErrors[0]},
    {"+CMS ERROR:", kCmsErrors, sizeof kCmsErrors / sizeof kCmsErrors[0]},
};

// Only plain spaces are skipped, not tabs; the result is s.size() when the spaces run to the end,
// and an i already past the end comes back unchanged.
size_t SkipSpaces(std::string_view s, size_t i) {
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

// ASCII digits only, on the char as it stands, with no cast to unsigned char that std::isdigit
// would need for bytes above 0x7F.
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The position just after the first occurrence of tag, npos when absent.
size_t After(std::string_view s, std::string_view tag) {
    size_t at = s.find(tag);
    // For example, After("+CFUN: 1", "+CFUN:") is 6; the result is never beyond s.size(), so
    // callers compare it with the size before indexing.
    return at == std::string_view::npos ? at : at + tag.size();
}

}  // namespace

// OK counts only right after a CR or LF, so a reply that begins with "OK" and nothing before it is
// not taken as OK; what follows the two letters is not looked at.
bool ModemReplyIsOK(std::string_view reply) {
    return reply.find("\nOK") != std::string_view::npos ||
           reply.find("\rOK") != std::string_view::npos;
}

// Any "ERROR" anywhere counts, which takes in "+CME ERROR:" and "+CMS ERROR:" reports as well as a
// bare ERROR line.
bool ReplyHasFinal(std::string_view reply) {
    return ModemReplyIsOK(reply) || reply.find("ERROR") != std::string_view::npos;
}

// Each '>' is tried in turn; it is the prompt only at the very start of the reply or right after
// CR or LF, so "\r\n> " matches while "a>b" does not.
bool ReplyHasPrompt(std::string_view reply) {
    for (size_t at = reply.find('>'); at != std::string_view::npos; at = reply.find('>', at + 1))
        if (at == 0 || reply[at - 1] == '\n' || reply[at - 1] == '\r') return true;
    return false;
}

// For "+CFUN: (0,1,4),(0,1)" the scan goes to the '(' after the spaces, finds its ')', and sees
// the ',' that follows: true. "+CFUN: (0,1,4)" gives false, as does a report without a
// parenthesised list.
bool CfunListsResetFlag(std::string_view reply) {
    size_t i = After(reply, "+CFUN:");
    if (i == std::string_view::npos) return false;
    i = SkipSpaces(reply, i);
    if (i >= reply.size() || reply[i] != '(') return false;
    size_t close = reply.find(')', i);
    if (close == std::string_view::npos) return false;
    i = SkipSpaces(reply, close + 1);
    return i < reply.size() && reply[i] == ',';
}

// Only the first character after "+CFUN:" and its spaces is read: "+CFUN: 1" gives kYes, "+CFUN:
// 4" or a list "+CFUN: (0,1)" gives kNo, and no report at all gives kAbsent.
Tri RadioIsOn(std::string_view reply) {
    size_t i = After(reply, "+CFUN:");
    if (i == std::string_view::npos) return Tri::kAbsent;
    i = SkipSpaces(reply, i);
    return i < reply.size() && reply[i] == '1' ? Tri::kYes : Tri::kNo;
}

// The mode digits are skipped and a comma must follow them: "+COPS: 0,0,\"name\"" gives kYes,
// while "+COPS: 0" gives kNo.
Tri OperatorRegistered(std::string_view reply) {
    size_t i = After(reply, "+COPS:");
    if (i == std::string_view::npos) return Tri::kAbsent;
    i = SkipSpaces(reply, i);
    while (i < reply.size() && IsDigit(reply[i])) ++i;
    i = SkipSpaces(reply, i);
    return i < reply.size() && reply[i] == ',' ? Tri::kYes : Tri::kNo;
}

// Returns an empty string when neither prefix appears, no digit follows it, the number passes
// 100000, or the table lacks it; "+CMS ERROR: 330" gives "+CMS ERROR: 330 means \"SMSC address
// unknown\"".
std::string AtErrorMeaning(std::string_view reply) {
    // The family whose report comes first in the reply.
    const ErrorFamily* family = nullptr;
    // Starts at npos, so any found position is smaller and a prefix that is absent (npos) never
    // replaces one found.
    size_t at = std::string_view::npos;
    for (const ErrorFamily& f : kFamilies) {
        size_t pos = reply.find(f.prefix);
        if (pos < at) {
            at = pos;
            family = &f;
        }
    }
    if (!family) return {};
    size_t prefixLen = std::char_traits<char>::length(family->prefix);
    size_t i = SkipSpaces(reply, at + prefixLen);
    if (i >= reply.size() || !IsDigit(reply[i])) return {};
    long code = 0;
    // Leading zeros are accepted ("010" is 10); checking the limit after each digit keeps the
    // value from overflowing on a long run of digits, a seventh digit after 100000 ending the
    // lookup.
    for (; i < reply.size() && IsDigit(reply[i]); ++i) {
        code = code * 10 + (reply[i] - '0');
        if (code > 100000) return {};
    }
    for (size_t k = 0; k < family->count; ++k) {
        if (family->table[k].code == code)
            return std::string(family->prefix) + " " + std::to_string(code) + " means \"" +
                   family->table[k].meaning + "\"";
    }
    return {};
}

// Leading and trailing CR and LF are dropped and each inner run of them becomes one "\r\n"; every
// other byte below 0x20 or above 0x7E, tabs and NUL included, becomes "\x" with two uppercase hex
// digits, so "\r\nA\0B\r\n" gives "A\x00B".
std::string PrintableReply(std::string_view reply) {
    size_t begin = 0, end = reply.size();
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    while (begin < end && lineEnd(reply[begin])) ++begin;
    while (end > begin && lineEnd(reply[end - 1])) --end;
    std::string out;
    // A lower bound only: each escaped byte takes four characters.
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        // As unsigned char, bytes from 0x80 up compare above 0x7E instead of being negative.
        unsigned char c = static_cast<unsigned char>(reply[i]);
        if (lineEnd(char(c))) {
            // One line break for each run of CR and LF (CR LF, LF CR, blank lines of a reply).
            while (i + 1 < end && lineEnd(reply[i + 1])) ++i;
            out += "\r\n";
        } else if (c < 0x20 || c > 0x7E) {
            // Room for the four characters of "\xFF" and snprintf's terminating NUL.
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out;
}
