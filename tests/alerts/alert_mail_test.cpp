// The alert mail's pieces on their own: the SMTP reply reader, the EHLO extension lookup, the
// recipient list, the address checks that keep line breaks out of commands and headers, the
// dates, the message block and the MMSC file, base64.
#include "alerts/alert_mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/smtp_reply.h"

namespace {

// A reply is complete at its first line of three digits followed by a blank or the line end. Its
// length counts every byte up to and including that line's end, so the caller can drop exactly one
// reply and keep the rest. In this table, codes below 400 succeed and 421 and up fail.
TEST(SmtpReply, FinalLineRules) {
    struct Case {
        std::string received;
        SmtpReplyState state;
        int code;
        size_t length;
    } cases[] = {
        {"", SmtpReplyState::kIncomplete, 0, 0},
        {"220 ready", SmtpReplyState::kIncomplete, 0, 0},  // no line end yet
        {"220 ready\r\n", SmtpReplyState::kSuccess, 220, 11},
        {"220 ready\n", SmtpReplyState::kSuccess, 220, 10},  // LF alone ends a line too
        {"220-first\r\n", SmtpReplyState::kIncomplete, 0, 0},
        {"220-first\r\n220 ready\r\n", SmtpReplyState::kSuccess, 220, 22},
        {"554 no\r\n", SmtpReplyState::kFailure, 554, 8},
        {"421 closing\r\n", SmtpReplyState::kFailure, 421, 13},
        {"354 go ahead\r\n", SmtpReplyState::kSuccess, 354, 14},
        {"334 VXNlcm5hbWU6\r\n", SmtpReplyState::kSuccess, 334, 18},
        {"050 odd but allowed\r\n", SmtpReplyState::kSuccess, 50, 21},
        {"250\r\n", SmtpReplyState::kSuccess, 250, 5},  // a code without text
        // Lines of other shapes are passed over until a final line comes.
        {"hello there\r\n25 short\r\n250 ok\r\n", SmtpReplyState::kSuccess, 250, 31},
        {"2500 four digits\r\n", SmtpReplyState::kIncomplete, 0, 0},
        {"250-a\r\n250-b\r\n550 mixed\r\n", SmtpReplyState::kFailure, 550, 25},
        // Only the first final line counts; what follows stays for the next reply.
        {"250 one\r\n550 two\r\n", SmtpReplyState::kSuccess, 250, 9},
    };
    // Worked length: "hello there\r\n" is 13 bytes, "25 short\r\n" is 10 and "250 ok\r\n" is 8,
    // which gives 31. A two-digit or four-digit number is not a code, so such lines are passed
    // over.
    for (const Case& c : cases) {
        SmtpReply r = ParseSmtpReply(c.received);
        EXPECT_EQ(r.state, c.state) << c.received;
        EXPECT_EQ(r.code, c.code) << c.received;
        EXPECT_EQ(r.length, c.length) << c.received;
    }
}

TEST(SmtpReply, NulBytesBecomeBlanksAndDisplayDropsControls) {
    // The explicit length keeps the embedded NUL in the string, and blanking works in place over
    // the pointer and size.
    std::string s("220 re\0dy\r\n", 11);
    BlankNulBytes(&s[0], s.size());
    EXPECT_EQ(s, "220 re dy\r\n");
    // For display, CRLF becomes LF and the final line end is dropped. The control byte 0x1b is
    // removed, but the printable characters after it stay.
    EXPECT_EQ(ReplyLinesForDisplay("250-a\r\n250 b\x1b[31m\r\n"), "250-a\n250 b [31m");
}

// Extensions match regardless of case and may be followed by a blank or "=", but only whole words
// count. The first line, which carries the server's name, is never searched.
TEST(SmtpReply, EhloExtensions) {
    const std::string reply =
        "250-mail.test Hello\r\n250-SIZE 100\r\n250-starttls\r\n"
        "250-AUTH=LOGIN\r\n250 AUTH LOGIN PLAIN\r\n";
    EXPECT_TRUE(EhloOffers(reply, "STARTTLS"));
    EXPECT_TRUE(EhloOffers(reply, "AUTH"));
    EXPECT_TRUE(EhloOffers(reply, "SIZE"));
    EXPECT_FALSE(EhloOffers(reply, "8BITMIME"));
    EXPECT_FALSE(EhloOffers("250-mail.test\r\n250 STARTTLSX\r\n", "STARTTLS"));
    // The greeting line's text is not an extension.
    EXPECT_FALSE(EhloOffers("250 mail.test says STARTTLS\r\n", "STARTTLS"));
}

// Entries are split on commas and trimmed of blanks, and empty entries are dropped, so blank or
// comma-only text gives an empty list.
TEST(AlertMail, RecipientList) {
    struct Case {
        std::string text;
        std::vector<std::string> list;
    } cases[] = {
        {"ops@example.com", {"ops@example.com"}},
        {"a@x.test, b@x.test", {"a@x.test", "b@x.test"}},
        {"a@x.test,b@x.test ,  c@x.test", {"a@x.test", "b@x.test", "c@x.test"}},
        {" a@x.test,,b@x.test,", {"a@x.test", "b@x.test"}},
        {"", {}},
        {" , ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitRecipients(c.text), c.list) << c.text;
}

// A null result means no problem. Line breaks, NUL, unbalanced angle brackets or quotes, and a
// blank outside quotes are refused. 254 characters is the longest length accepted: 242 + 12
// passes, 243 + 12 does not.
TEST(AlertMail, AddressChecks) {
    struct Case {
        std::string address;
        bool ok;
    } cases[] = {
        {"ops@example.com", true},
        {"\"john doe\"@example.com", true},  // a quoted local part may hold blanks
        {"john doe@example.com", false},
        {"ops@example.com\r\nRCPT TO:<evil@x.test>", false},
        {"ops@example.com\nBcc: evil@x.test", false},
        {"ops@example.com\r", false},
        {std::string("ops@exa\0mple.com", 16), false},
        {"ops@example.com>", false},
        {"<ops@example.com", false},
        {"\"unbalanced@example.com", false},
        {std::string(243, 'a') + "@example.com", false},  // 255 characters
        {std::string(242, 'a') + "@example.com", true},   // 254 characters
        {std::string(1000, 'a') + "@example.com", false},
    };
    for (const Case& c : cases) EXPECT_EQ(AddressProblem(c.address) == nullptr, c.ok) << c.address;
}

// The weekday counts from Sunday as 0 and the month from January as 0, which is how 3 and 9 print
// as Wed and Oct below.
MailTime SampleTime(long offsetMinutes) {
    MailTime t;
    t.weekday = 3;
    t.day = 21;
    t.month = 9;
    t.year = 2015;
    t.hour = 14;
    t.minute = 5;
    t.second = 9;
    t.utcOffsetMinutes = offsetMinutes;
    return t;
}

// The offset in minutes prints as sign, hours and minutes: -330 becomes -0530, and 765 (12 × 60 +
// 45) becomes +1245. The long form drops the seconds and offset, leaves the day unpadded and pads
// the hour.
TEST(AlertMail, Dates) {
    struct Case {
        long offset;
        const char* date;
    } cases[] = {
        {60, "Wed, 21 Oct 2015 14:05:09 +0100"},
        {0, "Wed, 21 Oct 2015 14:05:09 +0000"},
        {-330, "Wed, 21 Oct 2015 14:05:09 -0530"},
        {765, "Wed, 21 Oct 2015 14:05:09 +1245"},
    };
    for (const Case& c : cases) EXPECT_EQ(MailDate(SampleTime(c.offset)), c.date);
    MailTime t = SampleTime(60);
    t.day = 5;
    t.hour = 7;
    EXPECT_EQ(MailLongDateTime(t), "October 5, 2015 @ 07:05");
}

// The SMTP block ends its last body line without CRLF. The MMSC file is for one recipient, opens
// with To and X-MMSC-RCPT-TO, puts From after Date and ends with CRLF.
TEST(AlertMail, MessageBlockAndMmscFile) {
    MailTime t = SampleTime(60);
    EXPECT_EQ(AlertMessageBlock("gw@x.test", {"a@x.test", "b@x.test"}, t, kTestAlertSubject,
                                kTestAlertBody),
              "From: gw@x.test\r\n"
              "To: a@x.test, b@x.test\r\n"
              "Date: Wed, 21 Oct 2015 14:05:09 +0100\r\n"
              "X-Mailer: Velm SMS/MMS Gateway v2015.10.21\r\n"
              "Subject:  VelmSMS Alert - Information\r\n"
              "\r\n"
              "This is a test alert message\r\n"
              "October 21, 2015 @ 14:05");
    EXPECT_EQ(MmscAlertFileText("b@x.test", "gw@x.test", t, kTestAlertSubject, kTestAlertBody),
              "To: b@x.test\r\n"
              "X-MMSC-RCPT-TO: b@x.test\r\n"
              "Date: Wed, 21 Oct 2015 14:05:09 +0100\r\n"
              "From: gw@x.test\r\n"
              "X-Mailer: Velm SMS/MMS Gateway v2015.10.21\r\n"
              "Subject:  VelmSMS Alert - Information\r\n"
              "\r\n"
              "This is a test alert message\r\n"
              "October 21, 2015 @ 14:05\r\n");
}

// One leftover byte gives two '=' and two leftover bytes give one; "\xff\xfe" shows the '/' of the
// standard alphabet.
TEST(AlertMail, Base64) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"Username:", "VXNlcm5hbWU6"},
        {"\xff\xfe", "//4="},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Base64(in), out) << in;
}

}  // namespace
