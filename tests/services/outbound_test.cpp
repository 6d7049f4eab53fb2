// The outbound queue's decisions without a message centre: requests that cannot be sent end in a
// failure line with their reason (never a silent drop, never a shortened or cut message), route
// finding over the routing options, the retry section written into a request without disturbing
// the rest or bringing back a withdrawn one, a log that cannot be written keeping the request
// queued, the outcome line's fields, and the text encodings.
#include "services/outbound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "libs/smsuser/gsm7.h"
#include "queues/messagefiles.h"
#include "services/outbound_outcome.h"
#include "services/outbound_route.h"
#include "services/outbound_text.h"
#include "tests/services/outbound_fixture.h"

namespace {

// Starts from a zeroed record, so any field the text does not set stays empty or zero. It passes
// the text with its length, so bytes after a NUL still reach the parser.
SmsFileRecord Parse(const std::string& text) {
    SmsFileRecord r{};
    ParseSmsText(text.data(), text.size(), &r);
    return r;
}

// Nothing listens there: a request routed to it would be retried, not failed.
const std::string kIni =
    "[SMSGW]\r\nModem1=SMPP - 127.0.0.1:9\r\nModem2=HTTP - sms.example:80\r\n"
    "Modem3=VelmSMSModem - phone1\r\n"
    "[SMPP - 127.0.0.1:9]\r\nUserName=u\r\n[HTTP - sms.example:80]\r\nRoutePrefOnly=Yes\r\n";

// All cases share one queue directory. Each request gets its own name, is processed once, and must
// leave exactly one more log line. Its fifth field starts with "FAILED: " and the case's reason.
TEST(Outbound, RequestsThatCannotBeSentFailWithTheirReason) {
    struct Case {
        const char* what;
        std::string body;
        const char* reason;  // the start of the failure text
    };
    // Some reasons carry numbers, and they follow from the bodies. "[SMS]\r\n" (7) +
    // "PhoneNumber=+1\r\n" (16) + "Data=ab" (7) puts the NUL at offset 30, and the explicit length
    // 34 keeps it in the string. 2 << 20 = 2097152 data bytes plus 30 bytes of framing gives
    // 2097182.
    const Case cases[] = {
        {"no message section", "[SMSX]\r\nPhoneNumber=+1\r\nData=x\r\n",
         "The request file names no PhoneNumber"},
        {"no recipient", "[SMS]\r\nData=hello\r\n", "The request file names no PhoneNumber"},
        {"binary bytes", std::string("[SMS]\r\nPhoneNumber=+1\r\nData=ab\0cd\r\n", 34),
         "The request file holds binary bytes (a NUL at offset 30)"},
        {"200 KB of text", "[SMS]\r\nPhoneNumber=+1\r\nData=" + std::string(200000, 'x') + "\r\n",
         "The message text is 200000 characters long; at most 8191"},
        {"2 MB", "[SMS]\r\nPhoneNumber=+1\r\nData=" + std::string(2 << 20, 'x') + "\r\n",
         "The request file is 2097182 bytes long; a request is at most 1048576 bytes"},
        {"unknown connection", "[SMS]\r\nPhoneNumber=+1\r\nData=x\r\nSMSCRoute=SMPP - gone:1\r\n",
         "No SMSC connection named \"SMPP - gone:1\" is defined"},
        {"an HTTP connection without templates",
         "[SMS]\r\nPhoneNumber=+1\r\nData=x\r\nSMSCRoute=HTTP - sms.example:80\r\n",
         "The HTTP connection has no URL template for text messages"},
        {"a kind this gateway cannot send over",
         "[SMS]\r\nPhoneNumber=+1\r\nData=x\r\nSMSCRoute=VelmSMSModem - phone1\r\n",
         "Sending over Android modem connections is not available"},
        {"text that is not UTF-8",
         "[SMS]\r\nPhoneNumber=+1\r\nData=caf\xE9\r\nSMSCRoute=SMPP - "
         "127.0.0.1:9\r\n",
         "Message text is not valid UTF-8"},
        {"binary data that is not hex",
         "[SMS]\r\nPhoneNumber=+1\r\nData=0G\r\nbinary=Yes\r\nSMSCRoute=SMPP - 127.0.0.1:9\r\n",
         "Binary message data holds characters that are not hex digits"},
    };
    // The log is never cleared between cases, so after the n-th case it holds n lines and the
    // newest is lines.back().
    OutboundDir q(kIni);
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char name[16];
        // The counter in four hex digits gives TEST0001.REQ, TEST0002.REQ and so on. That is
        // twelve characters plus NUL, within the 16-byte buffer.
        snprintf(name, sizeof name, "TEST%04X.REQ", ++n);
        std::string path = q.Write(name, c.body);
        ProcessRequestFile(path);
        // A failed request is removed, not left queued for a retry.
        EXPECT_FALSE(Exists(path));
        std::vector<std::string> lines = q.LogLines();
        ASSERT_EQ(lines.size(), n);
        std::vector<std::string> f = Fields(lines.back());
        // A failure line has five fields; successful lines carry a sixth with the centre's
        // reference.
        ASSERT_EQ(f.size(), 5u) << lines.back();
        EXPECT_EQ(f[1], name);
        // rfind with position 0 returns 0 only for a prefix match, so a reason may go on past the
        // expected start.
        EXPECT_EQ(f[4].rfind(std::string("FAILED: ") + c.reason, 0), 0u) << f[4];
    }
    // Every case is counted as submitted and failed and none as sent; the streamed note gives the
    // relation between the counters.
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), n);
    EXPECT_EQ(OutboundDir::Today("SMSSENT"), 0u);
    EXPECT_EQ(OutboundDir::Today("SMSSUBMIT"), n) << "submitted = sent + failed + waiting";
}

// Connection a takes only numbers starting with its prefixes. b serves only alice and can be named
// as "Bulk". c takes only bob. d has no limits and takes whatever the others refuse.
TEST(Outbound, RoutesFollowTheRoutingOptions) {
    OutboundDir q(
        "[SMSGW]\r\nModem1=SMPP - a:1\r\nModem2=SMPP - b:2\r\nModem3=SMPP - c:3\r\n"
        "Modem4=SMPP - d:4\r\n"
        "[SMPP - a:1]\r\nRoutePrefOnly=Yes\r\nRoute1=+4930\r\nRoute2=4940\r\n"
        "[SMPP - b:2]\r\nRouteName=Bulk\r\nAllowedUser1=alice\r\nAllowedUserOnly=Yes\r\n"
        "[SMPP - c:3]\r\nRoutePrefOnly=Yes\r\nAllowedUser1=bob\r\n"
        "[SMPP - d:4]\r\n");
    struct Case {
        const char* number;
        const char* user;
        const char* route;
        const char* expected;  // empty: no route
    };
    const Case cases[] = {
        {"+4930123", "", "", "SMPP - a:1"},  // a prefix of the number (with or without +)
        {"+4940123", "", "", "SMPP - a:1"},
        {"+4950123", "", "", "SMPP - d:4"},       // a takes only its prefixes, b only alice
        {"+4950123", "alice", "", "SMPP - b:2"},  // b prefers its account
        {"+4950123", "bob", "", "SMPP - c:3"},
        {"+4930123", "", "bulk", "SMPP - b:2"},  // named by its route name, any letter case
        {"+4930123", "", "smpp - D:4", "SMPP - d:4"},
        {"+4930123", "", "SMPP - x:9", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " " + c.user + " " + c.route);
        SmsFileRecord r{};
        // snprintf bounds each copy by the field's size and always ends it with NUL; an empty
        // string leaves the user or named route empty.
        snprintf(r.PhoneNumber, sizeof r.PhoneNumber, "%s", c.number);
        snprintf(r.SubmitUser, sizeof r.SubmitUser, "%s", c.user);
        snprintf(r.SmscRoute, sizeof r.SmscRoute, "%s", c.route);
        std::string connection, why;
        bool found = FindRoute(r, &connection, &why);
        // The expected connection's emptiness decides whether a route must exist; on a mismatch,
        // why shows the reason FindRoute gave.
        EXPECT_EQ(found, c.expected[0] != '\0') << why;
        if (found) EXPECT_EQ(connection, c.expected);
    }
    // The rewritten SMSGW.INI keeps a connection section but has no [SMSGW] list of Modem entries.
    // FindRoute then reports that no connections are defined, even for an empty record.
    WriteFile(q.dir.data + "SMSGW.INI", "[SMPP - a:1]\r\nRoutePrefOnly=Yes\r\n");
    SmsFileRecord r{};
    std::string connection, why;
    EXPECT_FALSE(FindRoute(r, &connection, &why));
    EXPECT_EQ(why, "No SMSC connections are defined");
}

TEST(Outbound, RetryDetailReplacesOnlyItsSection) {
    std::time_t first = 1445429100;  // 2015-10-21, local time whatever the zone
    // Sixty-five seconds apart, so the first and last retry times print differently.
    std::time_t last = first + 65;
    struct Case {
        const char* what;
        std::string text;
    };
    // The cases cover CR LF and bare LF line ends, a last line without an end, and an old section
    // after the message section. They also cover one before it, spelled in lower case, with
    // another section following.
    const Case cases[] = {
        {"CR LF", "[SMS]\r\nPhoneNumber=+1\r\nData=a\\r\\nb\r\n"},
        {"LF only, no last line end", "[SMS]\nPhoneNumber=+1\nData=a\\r\\nb"},
        {"old detail after",
         "[SMS]\r\nPhoneNumber=+1\r\nData=a\\r\\nb\r\n[ErrorDetail]\r\n"
         "RetryCount=7\r\nLastErrorInfo=old\r\n"},
        {"old detail before, other section after",
         "[errordetail]\r\nRetryCount=7\r\n[SMS]\r\nPhoneNumber=+1\r\nData=a\\r\\nb\r\n"
         "[Other]\r\nKeep=1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The error text itself holds CR LF, which must not break the section's single
        // LastErrorInfo line.
        std::string out = WithRetryDetail(c.text, 2, first, last, "ESME_RTHROTTLED, then\r\nmore");
        SmsFileRecord r = Parse(out);
        EXPECT_STREQ(r.PhoneNumber, "+1");
        // The escaped \r\n in Data is read back as a real CR LF. The message section's text
        // survives unchanged.
        EXPECT_STREQ(r.Data, "a\r\nb");
        EXPECT_EQ(r.RetryCount, 2);
        // The CR LF in the error text comes back as two spaces.
        EXPECT_STREQ(r.LastErrorInfo, "ESME_RTHROTTLED, then  more");
        // The old RetryCount=7 must be gone: the section is replaced, not added to.
        EXPECT_EQ(out.find("RetryCount=7"), std::string::npos);
        EXPECT_EQ(out.find("LastRetryTime=" + QueueTimestamp(last)) != std::string::npos, true);
        // QueueTimestamp and ParseLocalTimestamp must round-trip one time value exactly.
        EXPECT_EQ(ParseLocalTimestamp(QueueTimestamp(first)), first);
        // A section after the message section is kept with its exact bytes.
        if (c.text.find("[Other]") != std::string::npos)
            EXPECT_NE(out.find("[Other]\r\nKeep=1\r\n"), std::string::npos);
    }
}

TEST(Outbound, AWithdrawnRequestIsNotBroughtBack) {
    OutboundDir q(kIni);
    std::string path = q.Request("TEST0001.REQ", "+1", "");
    // While the file exists the write succeeds and the retry count reads back.
    ASSERT_TRUE(WriteRetryDetail(path, 1, 1445429100, 1445429100, "busy"));
    EXPECT_EQ(Parse(ReadFile(path)).RetryCount, 1);
    // Removing the file stands for the request being withdrawn.
    unlink(path.c_str());
    // After removal the write fails. It must neither recreate the file nor leave its temporary
    // ".tmp-retry" copy behind.
    EXPECT_FALSE(WriteRetryDetail(path, 2, 1445429100, 1445429100, "busy"));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".tmp-retry"));
}

TEST(Outbound, AnOutcomeThatCannotBeLoggedKeepsTheRequest) {
    OutboundDir q(kIni);
    mkdir(q.LogPath().c_str(), 0755);  // a directory where the log should be
    std::string path = q.Write("TEST0002.REQ", "[SMS]\r\nData=no number\r\n");
    ProcessRequestFile(path);
    // The failure could not be logged, so the request stays queued and the failed counter stays at
    // zero.
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), 0u);
    rmdir(q.LogPath().c_str());
    ProcessRequestFile(path);  // too early: the next attempt waits
    EXPECT_TRUE(Exists(path));
}

TEST(Outbound, AFinishedRequestThatCannotBeRemovedIsNotTakenTwice) {
    OutboundDir q(kIni);
    std::string path = q.Write("TEST0003.REQ", "[SMS]\r\nData=no number\r\n");
    // An immutable file stands for a queue directory the service may not write to (the tests
    // run as root, whom permission bits do not stop).
    if (!RunCommand("chattr +i '" + path + "' 2>/dev/null"))
        GTEST_SKIP() << "chattr +i does not work on this file system";
    // Processing twice while the file cannot be removed must log the failure and count it only
    // once.
    ProcessRequestFile(path);
    ProcessRequestFile(path);
    RunCommand("chattr -i '" + path + "'");
    EXPECT_EQ(q.LogLines().size(), 1u);
    EXPECT_EQ(OutboundDir::Today("SMSFAILED"), 1u);
    // Changed since (the console wrote a new request of that name): new work.
    WriteFile(path, "[SMS]\r\nData=again no number\r\n");
    // The file is mutable again and holds new contents, so it is processed and logged a second
    // time, then removed.
    ProcessRequestFile(path);
    EXPECT_EQ(q.LogLines().size(), 2u);
    EXPECT_FALSE(Exists(path));
}

TEST(Outbound, OutcomeLineFieldsHoldNoSeparators) {
    // The number holds a comma, and the reason holds a comma and CR LF.
    std::string line = OutcomeLine(1445429109, "TEST1A2B.REQ", "+49,151", "SMPP - h:1", false,
                                   "OK, said nobody\r\nsecond line");
    std::vector<std::string> f = Fields(line);
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "TEST1A2B.REQ");
    // Commas inside a field become semicolons, so the line still splits into five fields.
    EXPECT_EQ(f[2], "+49;151");
    EXPECT_EQ(f[4], "FAILED: OK; said nobody  second line");  // a reason never reads as "OK"
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // A success line (true) has a sixth field, the reference, with its comma replaced the same
    // way.
    EXPECT_EQ(Fields(OutcomeLine(0, "T.REQ", "1", "c", true, "id,7"))[5], "id;7");
}

// Text that fits the GSM 7-bit alphabet comes out one septet per byte with data coding 0; '{' and
// the euro sign take the escape byte 0x1B. Anything outside it becomes big-endian UCS-2 with data
// coding 8, a character above U+FFFF taking a surrogate pair. Binary hex data is taken byte for
// byte, with the record's Dcs as the data coding.
TEST(Outbound, TextTakesTheSmallestCodingThatHoldsIt) {
    struct Case {
        std::string data;
        bool binary;
        int dcs;
        int dataCoding;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"@A{", false, 0, 0, {0x00, 0x41, 0x1B, 0x28}},
        {"\xE2\x82\xAC", false, 0, 0, {0x1B, 0x65}},                  // euro sign
        {"\xC3\xA7", false, 0, 8, {0x00, 0xE7}},                      // c cedilla: not in GSM
        {"\xF0\x9F\x98\x80", false, 0, 8, {0xD8, 0x3D, 0xDE, 0x00}},  // a surrogate pair
        {"0aFF", true, 0xF5, 0xF5, {0x0A, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        SmsFileRecord r{};
        snprintf(r.Data, sizeof r.Data, "%s", c.data.c_str());
        r.Binary = c.binary;
        r.Dcs = uint8_t(c.dcs);
        EncodedMessage m;
        std::string why;
        ASSERT_TRUE(EncodeMessage(r, &m, &why)) << why;
        EXPECT_EQ(m.dataCoding, c.dataCoding);
        EXPECT_EQ(m.bytes, c.bytes);
    }
    unsigned char septets[4];
    // A character with no GSM mapping and a truncated UTF-8 sequence both give (size_t)-1.
    EXPECT_EQ(SMSUTF8ToGSM7("\xC3\xA7", septets, sizeof septets), static_cast<size_t>(-1));
    EXPECT_EQ(SMSUTF8ToGSM7("\xC3", septets, sizeof septets), static_cast<size_t>(-1));
    // With four bytes of room for six characters the call still returns 6: the count needed, not
    // the count written.
    EXPECT_EQ(SMSUTF8ToGSM7("abcdef", septets, sizeof septets), 6u) << "the count, not what fit";
}

}  // namespace
