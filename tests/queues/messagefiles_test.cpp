// Parsing rules of the gateway's message files and the received-text conversions.
#include "queues/messagefiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "libs/smsuser/gsm7.h"

namespace {

// Returns the record on the heap, since its Data field alone holds 8191 characters.
std::unique_ptr<SmsFileRecord> Parse(const std::string& text) {
    std::unique_ptr<SmsFileRecord> r(new SmsFileRecord);
    std::memset(r.get(), 0x5A, sizeof *r);  // the parse must clear what it does not set
    ParseSmsText(text.data(), text.size(), r.get());
    return r;
}

// The section name [sms] in lowercase, keys in any case, indentation by blanks or tabs, CRLF
// endings and a leading empty line are all accepted. Fields the text never sets must come back
// zero despite the 0x5A fill.
TEST(SmsFile, HeadersAndKeysIgnoreCaseAndIndentation) {
    auto r = Parse("\r\n  [sms]\r\n  phonenumber=+123\r\n\tSENDER=Velm\r\nSubmitUser=bob\r\n");
    EXPECT_STREQ(r->PhoneNumber, "+123");
    EXPECT_STREQ(r->Sender, "Velm");
    EXPECT_STREQ(r->SubmitUser, "bob");
    EXPECT_STREQ(r->Data, "");
    EXPECT_EQ(r->RetryCount, 0);
    EXPECT_EQ(r->ReceiptFlags, 0u);
}

// Each key's value is read back as a C string at its field's offset, so one table checks where
// every key lands; the [SMS-IN] section is read the same way as [SMS].
TEST(SmsFile, EveryTextKeyLandsInItsField) {
    struct {
        const char* key;
        size_t offset;
    } cases[] = {
        {"PhoneNumber", offsetof(SmsFileRecord, PhoneNumber)},
        {"Sender", offsetof(SmsFileRecord, Sender)},
        {"udh", offsetof(SmsFileRecord, Udh)},
        {"SubmittedBy", offsetof(SmsFileRecord, SubmittedBy)},
        {"SubmitUser", offsetof(SmsFileRecord, SubmitUser)},
        {"ServiceType", offsetof(SmsFileRecord, ServiceType)},
        {"RouteToLocalUser", offsetof(SmsFileRecord, RouteToLocalUser)},
        {"SMPPOptions", offsetof(SmsFileRecord, SmppOptions)},
        {"SMSCRoute", offsetof(SmsFileRecord, SmscRoute)},
        {"Validity", offsetof(SmsFileRecord, Validity)},
        {"BillingInfo", offsetof(SmsFileRecord, BillingInfo)},
        {"ReceiptMessageId", offsetof(SmsFileRecord, ReceiptMessageId)},
        {"ModemName", offsetof(SmsFileRecord, ModemName)},
        {"Data", offsetof(SmsFileRecord, Data)},
    };
    for (auto& c : cases) {
        auto r = Parse(std::string("[SMS-IN]\n") + c.key + "=value of " + c.key + "  \n");
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.get()) + c.offset),
                  std::string("value of ") + c.key + "  ")
            << c.key;  // trailing blanks are kept
    }
}

// Overlong values are cut, not rejected: 20000 characters become 149, 8191 and 99, and strlen
// finding those lengths shows each cut value is still terminated.
TEST(SmsFile, TextFieldsAreCutToTheirCapacity) {
    std::string longValue(20000, 'x');
    auto r = Parse("[SMS]\nPhoneNumber=" + longValue + "\nData=" + longValue +
                   "\nSMSCRoute=" + longValue + "\n");
    EXPECT_EQ(std::strlen(r->PhoneNumber), 149u);
    EXPECT_EQ(std::strlen(r->Data), 8191u);
    EXPECT_EQ(std::strlen(r->SmscRoute), 99u);
}

// A yes/no value is true for yes, 1 or TRUE in any case, but only when the whole value matches, so
// TRUE with a trailing blank is false. Hex values are read up to the first non-hex character (1G
// gives 1), and only the low eight bits are kept: 1FF gives 0xFF, and the long value ends in 23,
// giving 0x23. An empty value gives 0.
TEST(SmsFile, YesNoAndHexValues) {
    struct {
        const char* line;
        int binary;
        int pid;
        int dcs;
    } cases[] = {
        {"binary=yes", 1, 0, 0},
        {"binary=1", 1, 0, 0},
        {"binary=TRUE", 1, 0, 0},
        {"binary=TRUE ", 0, 0, 0},
        {"binary=No", 0, 0, 0},
        {"binary=", 0, 0, 0},
        {"dcs=08", 0, 0, 8},
        {"dcs=1G", 0, 0, 1},
        {"dcs=1FF", 0, 0, 0xFF},
        {"pid=", 0, 0, 0},
        {"pid=7f", 0, 0x7F, 0},
        {"dcs=F5", 0, 0, 0xF5},
        {"dcs=123456789ABCDEF0123", 0, 0, 0x23},
    };
    for (auto& c : cases) {
        auto r = Parse(std::string("[SMS]\n") + c.line + "\n");
        EXPECT_EQ(r->Binary, c.binary) << c.line;
        EXPECT_EQ(r->Pid, c.pid) << c.line;
        EXPECT_EQ(r->Dcs, c.dcs) << c.line;
    }
}

// Each yes value ORs its bits into ReceiptFlags. Delivered, Intransit and Failed share 0x04, so
// Delivered and Failed together give 0x0C | 0x24 = 0x2C. A no value adds nothing and removes
// nothing.
TEST(SmsFile, ReceiptBitsOnlyAccumulate) {
    struct {
        const char* lines;
        uint32_t flags;
    } cases[] = {
        {"ReplyRequested=Yes", 0x01},
        {"ReceiptRequested=Y", 0x02},
        {"ReceiptDelivered=1", 0x0C},
        {"ReceiptIntransit=yes", 0x14},
        {"ReceiptFailed=true", 0x24},
        {"NonDelReceiptRequested=Yes", 0x40},
        {"ReceiptRequested=Yes\nReceiptRequested=No", 0x02},  // a later No does not clear
        {"ReceiptDelivered=Yes\nReceiptFailed=Yes", 0x2C},
        {"ReceiptFailed=No", 0x00},
    };
    for (auto& c : cases)
        EXPECT_EQ(Parse(std::string("[SMS]\n") + c.lines + "\n")->ReceiptFlags, c.flags) << c.lines;
}

// In Data, a backslash followed by r or n becomes a carriage return or line feed; a backslash
// before any other character, or at the very end, stays as it is, as \x does.
TEST(SmsFile, DataEscapesBecomeLineBreaks) {
    struct {
        const char* data;
        const char* text;
    } cases[] = {
        {"Line1\\r\\nLine2", "Line1\r\nLine2"},
        {"a\\\\rb", "a\\\rb"},  // the backslash before the pair stays
        {"end\\", "end\\"},
        {"\\x\\n", "\\x\n"},
    };
    for (auto& c : cases)
        EXPECT_STREQ(Parse(std::string("[SMS]\nData=") + c.data + "\n")->Data, c.text) << c.data;
}

TEST(SmsFile, SectionsAndRepeatedKeys) {
    // [ErrorDetail] before [SMS] is still read; the message section ends at the next "[" line.
    auto r = Parse(
        "[ErrorDetail]\nRetryCount=3\nLastErrorInfo=Timeout\nLastRetryTime=20151021140509\n"
        "[SMS]\nPhoneNumber=1\nPhoneNumber=2\n[Other]\nSender=outside\n");
    EXPECT_STREQ(r->PhoneNumber, "2");  // the last value wins
    // Sender appears only after [Other] has begun, so it stays empty.
    EXPECT_STREQ(r->Sender, "");
    EXPECT_EQ(r->RetryCount, 3);
    EXPECT_STREQ(r->LastErrorInfo, "Timeout");
    // LastRetryTime follows the fourteen-digit rule tested in QueueTimestamp below.
    EXPECT_EQ(r->LastRetryTime.year, 2015);
    EXPECT_EQ(r->LastRetryTime.second, 9);

    // Keys outside the message section are ignored, and so is a file with only [ErrorDetail].
    r = Parse("PhoneNumber=+1\n[ErrorDetail]\nRetryCount=2\n");
    EXPECT_STREQ(r->PhoneNumber, "");
    EXPECT_EQ(r->RetryCount, 2);

    // "[SMSX]" is not the message section; "[SMS]extra" is.
    EXPECT_STREQ(Parse("[SMSX]\nPhoneNumber=1\n")->PhoneNumber, "");
    EXPECT_STREQ(Parse("[SMS] trailing\nPhoneNumber=1\n")->PhoneNumber, "1");
    // CR-only line ends, and the text ends at a NUL byte.
    EXPECT_STREQ(Parse("[SMS]\rPhoneNumber=7\rSender=s")->Sender, "s");
    // The length argument keeps the NUL byte inside the string; built from the literal alone, the
    // text would end there before the parser saw it.
    EXPECT_STREQ(Parse(std::string("[SMS]\nPhoneNumber=7\n\0Sender=s\n", 29))->Sender, "");
}

// Leading blanks are skipped, one sign is taken, and digits are read up to the first other
// character; no digits give 0, and values beyond the 32-bit range stop at INT32_MAX or INT32_MIN.
TEST(SmsFile, RetryCountDecimalRule) {
    struct {
        const char* value;
        int32_t count;
    } cases[] = {{"12", 12},
                 {"  7x", 7},
                 {"-3", -3},
                 {"+4", 4},
                 {"", 0},
                 {"x1", 0},
                 {"99999999999", INT32_MAX},
                 {"-99999999999", INT32_MIN}};
    for (auto& c : cases)
        EXPECT_EQ(Parse(std::string("[ErrorDetail]\nRetryCount=") + c.value + "\n")->RetryCount,
                  c.count)
            << c.value;
}

TEST(SmsFile, ReadFromAnOpenFile) {
    // mkdtemp replaces the six X characters in place, so the array must be writable; the resulting
    // name is the directory removed at the end.
    char dir[] = "/tmp/velm-smsfile-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/X.REQ";
    // Each call truncates and rewrites the same X.REQ, reopens it read-only and parses into a
    // fresh record filled with 0x5A, so every case starts from garbage.
    auto read = [&](const std::string& content) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(write(fd, content.data(), content.size()), ssize_t(content.size()));
        close(fd);
        fd = open(path.c_str(), O_RDONLY);
        std::unique_ptr<SmsFileRecord> r(new SmsFileRecord);
        std::memset(r.get(), 0x5A, sizeof *r);
        ReadSmsFile(fd, r.get());
        close(fd);
        return r;
    };
    // Small files, files past the fixed buffer, and empty ones.
    EXPECT_STREQ(read("[SMS]\nPhoneNumber=+1\n")->PhoneNumber, "+1");
    // 30000 characters of Data come before PhoneNumber. The phone number is still found, so the
    // whole file is read, while Data is cut to 8191.
    auto big = read("[SMS]\nData=" + std::string(30000, 'd') + "\nPhoneNumber=+2\n");
    EXPECT_STREQ(big->PhoneNumber, "+2");
    EXPECT_EQ(std::strlen(big->Data), 8191u);
    // An empty file leaves every field zero, including the nested retry time.
    auto empty = read("");
    EXPECT_STREQ(empty->PhoneNumber, "");
    EXPECT_EQ(empty->Pid, 0);
    EXPECT_EQ(empty->LastRetryTime.year, 0);
    // A descriptor that is not a readable file gives the all-zero record.
    std::unique_ptr<SmsFileRecord> r(new SmsFileRecord);
    std::memset(r.get(), 0x5A, sizeof *r);
    // -1 is no descriptor at all; the record still comes back cleared.
    ReadSmsFile(-1, r.get());
    EXPECT_STREQ(r->Data, "");
    EXPECT_EQ(r->RetryCount, 0);
    // A directory opens with O_DIRECTORY but cannot be read as a file, which tests a failed read
    // on a valid descriptor.
    int dfd = open(dir, O_RDONLY | O_DIRECTORY);
    std::memset(r.get(), 0x5A, sizeof *r);
    ReadSmsFile(dfd, r.get());
    close(dfd);
    EXPECT_STREQ(r->PhoneNumber, "");
    unlink(path.c_str());
    rmdir(dir);
}

// Only a text whose first fourteen characters are digits is parsed, as YYYYMMDDhhmmss. Anything
// else, including 13 digits or a date with separators, gives 1 January 2000 at midnight. Day of
// week and milliseconds stay 0 in every case.
TEST(QueueTimestamp, FourteenDigitsOrTheYear2000) {
    struct {
        const char* text;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {"20151021140509", 2015, 10, 21, 14, 5, 9},
        {"20151021140509123", 2015, 10, 21, 14, 5, 9},  // characters after the 14th ignored
        {"2015102114050", 2000, 1, 1, 0, 0, 0},         // 13 digits
        {"2015-10-21 14:05", 2000, 1, 1, 0, 0, 0},
        {"", 2000, 1, 1, 0, 0, 0},
    };
    for (auto& c : cases) {
        QueueTime t = ParseQueueTimestamp(c.text);
        EXPECT_EQ(t.year, c.y) << c.text;
        EXPECT_EQ(t.month, c.mo) << c.text;
        EXPECT_EQ(t.day, c.d) << c.text;
        EXPECT_EQ(t.hour, c.h) << c.text;
        EXPECT_EQ(t.minute, c.mi) << c.text;
        EXPECT_EQ(t.second, c.s) << c.text;
        EXPECT_EQ(t.dayOfWeek, 0);
        EXPECT_EQ(t.milliseconds, 0);
    }
}

// Without [ErrorDetail] the status is Queued. With it, the count is padded to two characters, and
// " - " plus LastErrorInfo is added only when that text is not empty.
TEST(OutboundStatus, RetryText) {
    struct {
        const char* file;
        const char* status;
    } cases[] = {
        {"[SMS]\nPhoneNumber=1\n", "Queued"},
        {"[ErrorDetail]\nRetryCount=3\nLastErrorInfo=Timeout\n", "Retry -  3 attempt(s) - Timeout"},
        {"[ErrorDetail]\nRetryCount=12\n", "Retry - 12 attempt(s)"},
    };
    for (auto& c : cases) EXPECT_EQ(OutboundStatusText(*Parse(c.file)), c.status) << c.file;
}

// Header names match in any case, a tab may follow the colon, the /TYPE=PLMN suffix is cut in any
// case, and a later Subject replaces an earlier one. Each content-location line adds one object:
// the path up to the first semicolon, then the content type up to the next. A line without a
// semicolon gives an empty type and keeps its backslash. Unknown headers such as Other are
// ignored.
TEST(MmsHeader, FieldsTypeSuffixAndContentObjects) {
    std::string text =
        "From: +123/TYPE=PLMN\r\nTo:\t+456/type=plmn\r\nSubject: Holiday  \r\n"
        "X-VelmMMS-Content-Location: 0001/photo.jpg;image/jpeg;name=photo\r\n"
        "x-velmmms-content-location: 0001\\text.txt\r\nSubject: Later\r\nOther: x\r\n";
    MmsHeader h;
    ParseMmsHeader(text.data(), text.size(), &h);
    EXPECT_STREQ(h.From, "+123");
    EXPECT_STREQ(h.To, "+456");
    EXPECT_STREQ(h.Subject, "Later");
    ASSERT_EQ(h.objects.size(), 2u);
    EXPECT_EQ(h.objects[0].path, "0001/photo.jpg");
    EXPECT_EQ(h.objects[0].contentType, "image/jpeg");
    EXPECT_EQ(h.objects[1].path, "0001\\text.txt");
    EXPECT_EQ(h.objects[1].contentType, "");

    // Only the first 8191 bytes count; long values are cut.
    std::string big = std::string(8184, '\n') + "From: abcdefghij\n";
    ParseMmsHeader(big.data(), big.size(), &h);
    EXPECT_STREQ(h.From, "a");
    // h is reused; the new From replaces the old one, and 400 characters are cut to 149.
    std::string longFrom = "From: " + std::string(400, 'x') + "\n";
    ParseMmsHeader(longFrom.data(), longFrom.size(), &h);
    EXPECT_EQ(std::strlen(h.From), 149u);
}

// No value in the table is both GSM 7-bit and UCS-2, and some, such as 0x04, 0x40 and 0xFF, are
// neither.
TEST(Coding, DcsClasses) {
    struct {
        int dcs;
        bool gsm;
        bool ucs2;
    } cases[] = {
        {0x00, true, false}, {0x04, false, false}, {0x08, false, true}, {0x0C, false, true},
        {0x10, true, false}, {0x18, false, true},  {0x3F, false, true}, {0x40, false, false},
        {0xC0, true, false}, {0xDF, true, false},  {0xE0, false, true}, {0xEF, false, true},
        {0xF0, true, false}, {0xF4, false, false}, {0xFB, true, false}, {0xFF, false, false},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsGsm7Dcs(uint8_t(c.dcs)), c.gsm) << c.dcs;
        EXPECT_EQ(IsUcs2Dcs(uint8_t(c.dcs)), c.ucs2) << c.dcs;
    }
}

// Four hex digits make one UTF-16 unit, converted in place, and surrogate halves are encoded one
// by one as three bytes each. Conversion stops at the first non-hex character, and a short last
// group counts as its own unit, so 0 ends the text after A.
TEST(Coding, HexUcs2ToUtf8) {
    struct {
        const char* hex;
        const char* utf8;
    } cases[] = {
        {"004100420043", "ABC"},
        {"00E9", "\xC3\xA9"},
        {"20AC", "\xE2\x82\xAC"},
        {"D83DDE00", "\xED\xA0\xBD\xED\xB8\x80"},  // surrogates one by one
        {"0041zz0042", "A"},                       // stops at a non-hex character
        {"00410", "A"},                            // a shorter last group is its own unit: 0
        {"", ""},
    };
    for (auto& c : cases) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.hex);
        HexUcs2ToUtf8(buf, sizeof buf);
        EXPECT_EQ(std::string(buf), std::string(c.utf8, std::strlen(c.utf8))) << c.hex;
    }
    // The result never exceeds its buffer: 2047 units of U+20AC need 6141 bytes.
    std::string many;
    for (int i = 0; i < 2047; ++i) many += "20AC";
    std::unique_ptr<char[]> buf(new char[8192]);
    std::snprintf(buf.get(), 8192, "%s", many.c_str());
    HexUcs2ToUtf8(buf.get(), 8192);
    EXPECT_EQ(std::strlen(buf.get()), 6141u);
    std::snprintf(buf.get(), 8192, "%s", many.c_str());
    HexUcs2ToUtf8(buf.get(), 100);  // 99 hex digits fit: 24 units of 3 bytes and 0x20A
    // The 24 euro signs give 72 bytes, and U+020A adds 2, for 74.
    EXPECT_EQ(std::strlen(buf.get()), 74u);
}

// Bad UTF-8 is accepted for display. A surrogate pair written as two three-byte sequences is
// joined into one four-byte character, and a lone surrogate becomes ?. A zero from an overlong or
// cut-short sequence shows as -, and a stray continuation byte is taken as its own value and
// encoded again.
TEST(Coding, DisplayTextIsLenient) {
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"ABC", "ABC"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},          // a pair joins back
        {"\xED\xA0\xBD\xED\xB8\x80", "\xF0\x9F\x98\x80"},  // surrogates written one by one
        {"a\xC3", "a-"},                                   // cut short by the end: 0 shows as "-"
        {"\xC0\x80x", "-x"},                               // an overlong zero
        {"\x80", "\xC2\x80"},                              // a stray continuation byte is its value
        {"\xED\xA0\xBDz", "?z"},                           // a lone surrogate
    };
    for (auto& c : cases) {
        char out[64];
        Utf8ToDisplayText(c.in.c_str(), out, sizeof out);
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    // Capacity is respected at a whole character, and in place works.
    char buf[16] = "\xC3\xA9\xC3\xA9\xC3\xA9";
    // A capacity of 6 holds two two-byte characters and the terminator; the third would need 7, so
    // it is left out whole. Input and output are the same buffer.
    Utf8ToDisplayText(buf, buf, 6);
    EXPECT_STREQ(buf, "\xC3\xA9\xC3\xA9");
}

// The coding picks the conversion: dcs 08 decodes hex UCS-2, dcs 00 unpacks GSM 7-bit, and dcs 04
// is neither, so the hex comes back unchanged. A file without binary only has its \r\n escapes
// turned into line breaks.
TEST(Coding, ReceivedTextByCoding) {
    struct {
        const char* file;
        const char* text;
    } cases[] = {
        {"[SMS-IN]\nbinary=yes\ndcs=08\nData=004100420043\n", "ABC"},
        {"[SMS-IN]\nbinary=yes\ndcs=04\nData=004100420043\n", "004100420043"},
        {"[SMS-IN]\nbinary=yes\ndcs=00\nData=C8329BFD06\n", "Hello"},
        {"[SMS-IN]\nData=plain \\r\\ntext\n", "plain \r\ntext"},
    };
    for (auto& c : cases) EXPECT_EQ(ReceivedSmsText(Parse(c.file).get()), c.text) << c.file;
}

// 9 octets hold 72 bits, enough for 10 septets; 7 octets hold 56 bits, exactly 8 septets. A header
// of 6 octets fills 48 bits, so one fill bit reaches the septet boundary at 49. Given without its
// length octet, the header gives the same text, and invalid hex gives an empty string.
TEST(Gsm7, DefaultAndExtensionTables) {
    struct {
        const char* udh;
        const char* data;
        const char* text;
    } cases[] = {
        {"", "C8329BFD06", "Hello"},
        {"", "E8329BFD4697D9EC37", "hellohello"},  // 9 octets, 10 septets
        {"", "1B0A", "^"},                         // escape + 0x14
        {"", "9B32", "\xE2\x82\xAC"},              // escape + 0x65: euro sign
        {"", "00", "@"},
        {"", "00000000000000", "@@@@@@@"},        // seven zero bits of padding are not an @
        {"", "01", "\xC2\xA3"},                   // pound
        {"", "1B", " "},                          // a lone escape
        {"050003CC0201", "906536FB0D", "Hello"},  // 6 header octets: one fill bit
        {"0003CC0201", "906536FB0D", "Hello"},    // header given without its length octet
        {"", "zz", ""},
    };
    for (auto& c : cases) {
        char out[64];
        GSM7ToUTF8StringN(c.udh, c.data, out, sizeof out);
        EXPECT_STREQ(out, c.text) << c.udh << " " << c.data;
    }
}

TEST(Gsm7, OutputNeverOverrunsAndMayShareTheBuffer) {
    // 4095 octets of euro signs (escape + 0x65) pack 4680 septets: 2340 euros, 7020 bytes.
    std::string hex;
    std::unique_ptr<char[]> buf(new char[8192]);
    std::string septets;
    // The septets alternate between the escape 0x1B and 0x65, one euro sign per pair.
    for (int i = 0; i < 4680; ++i) septets += char(i % 2 ? 0x65 : 0x1B);
    std::string packed;
    unsigned acc = 0;
    int bits = 0;
    // Septets are packed low bits first: each is shifted in above the bits already held, and whole
    // octets are taken from the bottom. 4680 × 7 = 32760 bits make exactly 4095 octets, so no bits
    // are left over for the last step.
    for (char s : septets) {
        acc |= unsigned(s & 0x7F) << bits;
        bits += 7;
        while (bits >= 8) {
            packed += char(acc & 0xFF);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits) packed += char(acc & 0xFF);
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : packed) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    // 4095 octets are 8190 hex digits, which with the terminator fill the 8192-byte buffer.
    ASSERT_LE(hex.size(), 8191u);
    std::snprintf(buf.get(), 8192, "%s", hex.c_str());
    // Input and output share the buffer; the 7020 bytes written are fewer than the 8190 hex digits
    // read.
    size_t n = GSM7ToUTF8String("", buf.get(), buf.get());
    EXPECT_EQ(n, 2340u * 3);
    EXPECT_EQ(std::string(buf.get(), 3), "\xE2\x82\xAC");
    std::snprintf(buf.get(), 8192, "%s", hex.c_str());
    // With 11 bytes of room, three euro signs take 9; a fourth would need 12, so the result stops
    // at a whole character.
    n = GSM7ToUTF8StringN("", buf.get(), buf.get(), 11);
    EXPECT_EQ(n, 9u);  // three whole euro signs
}

}  // namespace
