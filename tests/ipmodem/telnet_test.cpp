// The IP modem's text functions: the Telnet decoder (what a server's bytes yield as data and
// answers, however they are split over reads), prompt lists and their search in a window that
// slides over long streams, and the \r \n escapes of script steps.
#include "modem/telnet.h"

#include <gtest/gtest.h>

#include <string>

#include "config/line_breaks.h"
#include "modem/ipmodem.h"

namespace {

// Byte strings with Telnet commands spelled out.
const std::string IAC = "\xff";
const std::string DO = IAC + "\xfd";
const std::string DONT = IAC + "\xfe";
const std::string WILL = IAC + "\xfb";
const std::string WONT = IAC + "\xfc";
const std::string SB = IAC + "\xfa";
const std::string SE = IAC + "\xf0";
std::string Op(int option) {
    return std::string(1, char(option));
}
const std::string kOfferGoAhead = DO + Op(3) + WILL + Op(3);

struct Decoded {
    std::string data, replies;
    std::vector<std::string> notes;
};

// Decodes the stream in one session, cut into reads at the given positions.
Decoded Decode(const std::string& stream, std::vector<size_t> cuts = {}) {
    TelnetSession session;
    TelnetOutput out;
    size_t at = 0;
    cuts.push_back(stream.size());
    for (size_t cut : cuts) {
        TelnetReceive(&session, std::string_view(stream).substr(at, cut - at), &out);
        at = cut;
    }
    return {out.data, out.replies, out.notes};
}

struct TelnetCase {
    const char* what;
    std::string received;
    std::string data;
    std::string replies;
};

TEST(Telnet, AnswersAndData) {
    const TelnetCase cases[] = {
        {"plain data passes", "login: ", "login: ", ""},
        {"first DO: go-ahead offered both ways, then the refusal", DO + Op(1), "",
         kOfferGoAhead + WONT + Op(1)},
        {"a second DO gets only its own answer", DO + Op(1) + DO + Op(24), "",
         kOfferGoAhead + WONT + Op(1) + WONT + Op(24)},
        {"DO SUPPRESS-GO-AHEAD is accepted", DO + Op(3), "", kOfferGoAhead + WILL + Op(3)},
        {"DONT is confirmed with WONT", DONT + Op(1), "", WONT + Op(1)},
        {"WILL of an unwanted option is refused (a telnetd waits for this)", WILL + Op(37), "",
         DONT + Op(37)},
        {"WILL SUPPRESS-GO-AHEAD and BINARY are accepted", WILL + Op(3) + WILL + Op(0), "",
         DO + Op(3) + DO + Op(0)},
        {"WILL confirming our DO is not answered again", DO + Op(1) + WILL + Op(3), "",
         kOfferGoAhead + WONT + Op(1)},
        {"WONT is not answered", WONT + Op(1), "", ""},
        {"IAC IAC is one data byte 255", "A" + IAC + IAC + "B",
         "A\xff"
         "B",
         ""},
        {"IAC IAC at the very start", IAC + IAC + "OK", "\xffOK", ""},
        {"a subnegotiation is skipped, its escaped 255 too",
         "a" + SB + Op(44) + "\x01" + IAC + IAC + "\x02" + SE + "b", "ab", ""},
        {"two-byte commands are dropped", IAC + "\xf1" + "x" + IAC + "\xf9" + "y", "xy", ""},
        {"commands after data are handled as well", "login: " + DO + Op(1) + "more", "login: more",
         kOfferGoAhead + WONT + Op(1)},
        {"IAC before a byte that is no command stays data", IAC + "A",
         "\xff"
         "A",
         ""},
        {"CR NUL is a bare CR", "OK\r" + std::string(1, '\0') + "x\r\n", "OK\rx\r\n", ""},
        {"after WILL BINARY a NUL after CR is data", WILL + Op(0) + "\r" + std::string(1, '\0'),
         "\r" + std::string(1, '\0'), DO + Op(0)},
    };
    for (const TelnetCase& c : cases) {
        Decoded whole = Decode(c.received);
        EXPECT_EQ(whole.data, c.data) << c.what;
        EXPECT_EQ(whole.replies, c.replies) << c.what;
        // Every split over two reads gives the same, including an IAC at the end of a read.
        for (size_t cut = 0; cut <= c.received.size(); ++cut) {
            Decoded split = Decode(c.received, {cut});
            EXPECT_EQ(split.data, c.data) << c.what << ", cut at " << cut;
            EXPECT_EQ(split.replies, c.replies) << c.what << ", cut at " << cut;
        }
    }
}

TEST(Telnet, TranscriptNamesOptions) {
    Decoded d = Decode(DO + Op(1) + WILL + Op(44) + SB + Op(44) + "\x01\x02" + SE);
    std::vector<std::string> want = {"<< DO ECHO",
                                     ">> DO SUPPRESS-GO-AHEAD",
                                     ">> WILL SUPPRESS-GO-AHEAD",
                                     ">> WONT ECHO",
                                     "<< WILL COM-PORT-OPTION",
                                     ">> DONT COM-PORT-OPTION",
                                     "<< SB COM-PORT-OPTION (2 bytes) SE"};
    EXPECT_EQ(d.notes, want);
    EXPECT_EQ(TelnetCommandName(kTelnetDo, 200), "DO option 200");
    EXPECT_EQ(TelnetCommandName(241), "NOP");
}

// A server that asks again after every refusal gets a bounded number of answers.
TEST(Telnet, NegotiationLoopIsCut) {
    std::string stream;
    for (int i = 0; i < 100; ++i) stream += DO + Op(1) + WILL + Op(5);
    Decoded d = Decode(stream);
    size_t wont = 0, dont = 0;
    for (size_t at = d.replies.find(WONT + Op(1)); at != std::string::npos;
         at = d.replies.find(WONT + Op(1), at + 1))
        ++wont;
    for (size_t at = d.replies.find(DONT + Op(5)); at != std::string::npos;
         at = d.replies.find(DONT + Op(5), at + 1))
        ++dont;
    EXPECT_EQ(wont, size_t(kTelnetAnswersPerRequest));
    EXPECT_EQ(dont, size_t(kTelnetAnswersPerRequest));
    int notes = 0;
    for (const std::string& n : d.notes) notes += n.find("no longer answered") != std::string::npos;
    EXPECT_EQ(notes, 2);
}

// A subnegotiation that never ends swallows what follows, and says so once.
TEST(Telnet, EndlessSubnegotiation) {
    TelnetSession session;
    TelnetOutput out;
    TelnetReceive(&session, SB + Op(44), &out);
    for (int i = 0; i < 100; ++i) TelnetReceive(&session, std::string(1000, 'x'), &out);
    EXPECT_EQ(out.data, "");
    ASSERT_EQ(out.notes.size(), 1u);
    EXPECT_NE(out.notes[0].find("no end yet"), std::string::npos);
    TelnetReceive(&session, SE + "OK", &out);
    EXPECT_EQ(out.data, "OK");
}

TEST(Telnet, EscapeDoublesIac) {
    EXPECT_EQ(TelnetEscape("AT\r"), "AT\r");
    EXPECT_EQ(TelnetEscape("A\xff"
                           "B\xff"),
              "A\xff\xff"
              "B\xff\xff");
}

TEST(PromptLists, Alternatives) {
    struct Case {
        const char* list;
        std::vector<std::string> alternatives;
    };
    const Case cases[] = {
        {"OK", {"OK"}},
        {"CONNECT+++READY", {"CONNECT", "READY"}},
        {"CONNECT+++", {"CONNECT"}},
        {"+++", {}},
        {"+++++++", {"+"}},
        {"a++b", {"a++b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParsePromptList(c.list).alternatives, c.alternatives);
    // Lists are taken up to 1023 characters: an alternative beyond is not looked for.
    std::string list = std::string(1016, 'x') + "+++READY";
    EXPECT_EQ(list.size(), 1024u);
    PromptList p = ParsePromptList(list);
    ASSERT_EQ(p.alternatives.size(), 2u);
    EXPECT_EQ(p.alternatives[1], "READ");
    EXPECT_EQ(p.longest, 1016u);
}

struct ScanResult {
    bool found = false;
    std::string window, rest;
    int alternative = -1;
};

ScanResult Scan(const char* list, const std::vector<std::string>& reads) {
    PromptList p = ParsePromptList(list);
    PromptScan scan;
    ScanResult r;
    for (const std::string& data : reads)
        if (ScanForPrompt(&scan, p, data, &r.rest)) break;
    r.found = scan.found;
    r.window = scan.window;
    r.alternative = scan.alternative;
    return r;
}

TEST(PromptLists, Scan) {
    // Either word of a list ends the wait; the match is case-sensitive.
    EXPECT_EQ(Scan("CONNECT+++READY", {"modem READY\r\n"}).alternative, 1);
    EXPECT_FALSE(Scan("Username", {"USERNAME: "}).found);
    // The first alternative of the list wins, wherever the others are.
    ScanResult r = Scan("User+++Username", {"Username: "});
    EXPECT_EQ(r.alternative, 0);
    EXPECT_EQ(r.window, "User");
    EXPECT_EQ(r.rest, "name: ");
    // A prompt cut over two reads.
    EXPECT_TRUE(Scan("Password", {"Pass", "word: "}).found);
    // What came after the prompt is kept for the next read.
    r = Scan("READY", {"READY\r\nPort> "});
    EXPECT_EQ(r.rest, "\r\nPort> ");
    // Only separators: any data.
    EXPECT_FALSE(Scan("+++", {""}).found);
    EXPECT_TRUE(Scan("+++", {"x"}).found);
}

// A prompt after a banner longer than the window, arriving in one read or byte by byte, and
// one straddling the point where the window slides.
TEST(PromptLists, LongStreams) {
    std::string banner(5000, '*');
    std::string prompt = std::string(1000, 'p') + "login:";
    std::string list = "nothing+++" + prompt;
    for (size_t chunk : {size_t(1), size_t(7), size_t(1024), size_t(100000)}) {
        for (size_t offset : {size_t(0), size_t(1), size_t(2046), size_t(3000)}) {
            std::string stream = banner.substr(0, offset) + prompt + " more";
            std::vector<std::string> reads;
            for (size_t at = 0; at < stream.size(); at += chunk)
                reads.push_back(stream.substr(at, chunk));
            ScanResult r = Scan(list.c_str(), reads);
            ASSERT_TRUE(r.found) << "chunk " << chunk << " offset " << offset;
            EXPECT_LE(r.window.size(), kPromptBufferSize - 1);
            EXPECT_EQ(r.window.substr(r.window.size() - prompt.size()), prompt);
        }
    }
}

TEST(LineBreaks, Unescape) {
    struct Case {
        const char* stored;
        const char* text;
    };
    const Case cases[] = {
        {"ATZ\\r\\n", "ATZ\r\n"},
        {"a\\rb\\nc", "a\rb\nc"},
        {"\\\\r", "\\\r"},
        {"\\x", "\\x"},
        {"\\", "\\"},
        {"", ""},
        {"\\n\\r", "\n\r"},
    };
    for (const Case& c : cases) EXPECT_EQ(UnescapeLineBreaks(c.stored), c.text) << c.stored;
}

}  // namespace
