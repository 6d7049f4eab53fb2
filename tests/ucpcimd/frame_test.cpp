// The UCP/EMI frame and CIMD2 packet codecs alone: frames built to the documented layout (the
// expected bytes and checksums were worked out by hand from the specifications' rules), and the
// decoders against every kind of bad input a message centre or the network can produce.
#include "libs/smsucp/frame.h"

#include <gtest/gtest.h>

#include <string>

#include "libs/smscimd/packet.h"

namespace {

const std::string kStx = "\x02";
const std::string kEtx = "\x03";

// The length counts every character from the TRN through the checksum: 3 for "02/", 6 for
// "00035/", 2 for "O/", 3 for "31/", 14 for the address and its slash, 5 for "0539/" and 2 for
// "A4" make 35. A transaction number of 107 comes out as its last two digits, 07.
TEST(UcpFrame, EncodesTheDocumentedLayout) {
    // An alert: TRN 02, length 35 (every character between STX and ETX), checksum A4.
    EXPECT_EQ(ucp::EncodeAlert(2, "0234765439845", "0539"),
              kStx + "02/00035/O/31/0234765439845/0539/A4" + kEtx);
    // A login: the password as IRA hex, OTON 6, ONPI 5, STYP 1, VERS 0100.
    EXPECT_EQ(ucp::EncodeLogin(1, "4930123456", "secret"),
              kStx + "01/00057/O/60/4930123456/6/5/1/736563726574//0100//////E1" + kEtx);
    // Transaction numbers have two digits.
    EXPECT_EQ(ucp::EncodeLogin(107, "1", "").substr(1, 3), "07/");
}

TEST(UcpFrame, SubmitCarriesTextOrBinaryInTheirFields) {
    ucp::Submit text;
    text.adc = "491701234567";
    text.oadc = "4930123456";
    text.message = "Hi!";
    text.notify = true;
    ucp::Frame f;
    size_t used = 0;
    std::string why;
    // The encoded submit goes back through the decoder, so each field can be checked by its
    // position instead of comparing one long string.
    std::string encoded = ucp::EncodeSubmit(3, text);
    ASSERT_EQ(ucp::TakeFrame(encoded, &f, &used, &why), ucp::Take::kComplete) << why;
    EXPECT_EQ(used, encoded.size());
    EXPECT_TRUE(f.checksumOk);
    // fields holds only what follows the operation type, so index 0 is the recipient address.
    ASSERT_EQ(f.fields.size(), 33u);
    EXPECT_EQ(f.fields[0], "491701234567");
    EXPECT_EQ(f.fields[1], "4930123456");
    EXPECT_EQ(f.fields[3], "1");     // NRq
    EXPECT_EQ(f.fields[6], "0539");  // NPID
    EXPECT_EQ(f.fields[18], "3");    // MT alphanumeric
    // Text goes as two hex digits per character: 'H', 'i' and '!' give 48, 69 and 21.
    EXPECT_EQ(f.fields[20], "486921");

    ucp::Submit binary;
    binary.adc = "491701234567";
    binary.binary = true;
    binary.message = std::string("\x00\xff", 2);
    binary.udh = std::string("\x05\x00\x03\x01\x02\x01", 6);
    encoded = ucp::EncodeSubmit(4, binary);
    ASSERT_EQ(ucp::TakeFrame(encoded, &f, &used, &why), ucp::Take::kComplete) << why;
    EXPECT_EQ(f.fields[18], "4");   // MT transparent
    // A binary message puts its bit count in NB, so two bytes give 16, and the bytes themselves go
    // as hex into field 20.
    EXPECT_EQ(f.fields[19], "16");  // NB: bits
    EXPECT_EQ(f.fields[20], "00FF");
    // The header travels in XSer as type 01, then length 06 for its six bytes, then those bytes in
    // hex.
    EXPECT_EQ(f.fields[30], "0106050003010201");  // XSer 01: the user data header
}

TEST(UcpFrame, DecoderTakesWholeFramesAndNamesWhatIsWrong) {
    // The checksum is the low byte of the character sum from the TRN through the last slash: these
    // seventeen characters add up to 878, and 878 − 768 = 110, hex 6E. The length 19 covers all
    // nineteen characters.
    const std::string ack = "01/00019/R/60/A//6E";
    // Each case feeds raw bytes to TakeFrame. kNeedMore means a prefix that may still become a
    // frame, and kMalformed means the stream cannot be one. The two 99999 cases differ only in
    // size: a megabyte already runs past the longest length a frame may announce, so the decoder
    // gives up, while 50000 bytes may still be followed by the ETX.
    struct Case {
        std::string data;
        ucp::Take take;
        const char* why;  // a part of the reason, for kMalformed
    } cases[] = {
        {"", ucp::Take::kNeedMore, nullptr},
        {kStx + "01/000", ucp::Take::kNeedMore, nullptr},
        {kStx + ack, ucp::Take::kNeedMore, nullptr},                // ETX still to come
        {kStx + ack.substr(0, 12), ucp::Take::kNeedMore, nullptr},  // cut in the middle
        {"HTTP/1.0 400 Bad Request\r\n", ucp::Take::kMalformed, "STX"},
        {"\r\n" + kStx + ack + kEtx, ucp::Take::kMalformed, "STX"},
        {kStx + "0A/", ucp::Take::kMalformed, "transaction number"},
        {kStx + "01-", ucp::Take::kMalformed, "transaction number"},
        {kStx + "01/0001X/R/60/A//6E" + kEtx, ucp::Take::kMalformed, "length"},
        {kStx + "01/-0019/R/60/A//6E" + kEtx, ucp::Take::kMalformed, "length"},
        {kStx + "01/00005/R/60/A//6E" + kEtx, ucp::Take::kMalformed, "shorter"},
        // Lengths that lie: ETX before the end it announces, or none where it says.
        {kStx + "01/00099/R/60/A//6E" + kEtx, ucp::Take::kMalformed, "ETX at"},
        {kStx + "01/00017/R/60/A//6E" + kEtx, ucp::Take::kMalformed, "no ETX"},
        {kStx + "01/00019/R/60/A/" + kStx + "6E" + kEtx, ucp::Take::kMalformed, "STX at"},
        {kStx + "01/00019/X/60/A//6E" + kEtx, ucp::Take::kMalformed, "O or R"},
        {kStx + "01/00019/R/6x/A//6E" + kEtx, ucp::Take::kMalformed, "operation type"},
        {kStx + "01/00019/R/60/A//ZZ" + kEtx, ucp::Take::kMalformed, "checksum"},
        {kStx + "01/00019/R/60/A/A6E" + kEtx, ucp::Take::kMalformed, "checksum"},
        // The most a five-digit length can announce, without the ETX it promises.
        {kStx + "01/99999/R/60/A/" + std::string(1 << 20, 'A'), ucp::Take::kMalformed, "no ETX"},
        {kStx + "01/99999/R/60/A/" + std::string(50000, 'A'), ucp::Take::kNeedMore, nullptr},
    };
    // The trace keeps only the first 40 bytes, so the megabyte cases stay readable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        ucp::Frame f;
        size_t used = 0;
        std::string why;
        EXPECT_EQ(ucp::TakeFrame(c.data, &f, &used, &why), c.take);
        // The reason is matched by substring, so the wording around it may change without breaking
        // the case.
        if (c.why) EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(UcpFrame, ChecksumIsCheckedNotTrusted) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"01/00019/R/60/A//6E", true},
        {"01/00019/R/60/A//6e", true},  // lower-case hex is the same number
        {"01/00019/R/60/A//6F", false},
        {"01/00019/R/60/A//00", false},
    };
    for (const Case& c : cases) {
        ucp::Frame f;
        size_t used = 0;
        std::string why;
        // A trailing STX follows each frame to show that the decoder stops at the ETX. A wrong
        // checksum still yields kComplete and shows only in checksumOk, and lower-case hex
        // compares equal.
        ASSERT_EQ(ucp::TakeFrame(kStx + c.text + kEtx + kStx, &f, &used, &why),
                  ucp::Take::kComplete)
            << why;
        EXPECT_EQ(used, c.text.size() + 2);  // the next frame's STX is not taken
        EXPECT_EQ(f.checksumOk, c.ok) << c.text;
    }
}

TEST(UcpFrame, ResultsPositiveAndNegative) {
    // For an A, the message is the last field given. For an N, the first field is a two-digit
    // error and the next is the message. error stays -1 when that field is empty, holds a letter
    // or has more than two digits, yet the result still decodes. A kind other than A or N, or no
    // fields at all, fails.
    struct Case {
        std::string fields;  // after "R/60/"
        bool decodes, ack;
        int error;
        const char* message;
    } cases[] = {
        {"A//", true, true, -1, ""},
        {"A/welcome/", true, true, -1, "welcome"},
        {"A/0912301200/ok/", true, true, -1, "ok"},  // a submit's result carries MVP first
        {"N/07/Authentication failure/", true, false, 7, "Authentication failure"},
        {"N/02//", true, false, 2, ""},
        {"N//x/", true, false, -1, "x"},
        {"N/7x//", true, false, -1, ""},
        {"N/1234//", true, false, -1, ""},
        {"Q//", false, false, -1, ""},
        {"", false, false, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::vector<std::string> fields;
        std::string f = c.fields;
        // The string is split at each slash, so "A//" yields "A" and an empty field, and an empty
        // string yields no fields. Text after the last slash would be dropped, which is why every
        // case ends with one.
        for (size_t at; (at = f.find('/')) != std::string::npos; f.erase(0, at + 1))
            fields.push_back(f.substr(0, at));
        ucp::Frame frame;
        size_t used = 0;
        std::string why;
        ASSERT_EQ(ucp::TakeFrame(ucp::EncodeFrame(1, 'R', 60, fields), &frame, &used, &why),
                  ucp::Take::kComplete);
        ucp::Result r;
        ASSERT_EQ(ucp::DecodeResult(frame, &r), c.decodes);
        if (!c.decodes) continue;
        EXPECT_EQ(r.ack, c.ack);
        // The error code is compared only for negative results.
        if (!c.ack) EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.message, c.message);
    }
    // An operation is not a result.
    ucp::Frame op;
    size_t used = 0;
    std::string why;
    // TakeFrame's result is ignored because the frame is well formed, and DecodeResult must refuse
    // it since its kind is O.
    ucp::TakeFrame(ucp::EncodeFrame(1, 'O', 60, {"A", ""}), &op, &used, &why);
    ucp::Result r;
    EXPECT_FALSE(ucp::DecodeResult(op, &r));
}

TEST(UcpFrame, MaskedTextHidesThePasswordsOnly) {
    ucp::Frame f;
    size_t used = 0;
    std::string why;
    ucp::TakeFrame(ucp::EncodeLogin(1, "4930123456", "secret"), &f, &used, &why);
    // The password field becomes eight stars whatever its length, while the checksum E1 stays as
    // computed over the real password.
    EXPECT_EQ(ucp::MaskedText(f), "01/00057/O/60/4930123456/6/5/1/********//0100//////E1");
    ucp::TakeFrame(ucp::EncodeAlert(2, "0234765439845"), &f, &used, &why);
    // A frame without a password comes back byte for byte equal to its text.
    EXPECT_EQ(ucp::MaskedText(f), f.text);
}

TEST(UcpFrame, FieldsRefuseWhatWouldBreakTheFrame) {
    EXPECT_TRUE(ucp::FieldSafe("4930123456"));
    EXPECT_TRUE(ucp::FieldSafe("user name"));
    // The slash splits fields, and STX and ETX frame them. Tab, DEL and bytes above 127, such as a
    // UTF-8 é, are refused too, while a space is allowed.
    for (const char* bad : {"49/30", "a\tb", "\x02", "\x03", "\x7f", "caf\xc3\xa9"})
        EXPECT_FALSE(ucp::FieldSafe(bad)) << bad;
}

TEST(CimdPacket, EncodesTheDocumentedLayout) {
    EXPECT_EQ(cimd::EncodeLogin(1, "cimduser", "secret"),
              kStx + "01:001\t010:cimduser\t011:secret\tC2" + kEtx);
    // Here the sum starts at the STX: 2, plus the characters of "02:003", plus 9 for the tab give
    // 314, whose low byte is 58, hex 3A.
    EXPECT_EQ(cimd::EncodeLogout(3), kStx + "02:003\t3A" + kEtx);
}

TEST(CimdPacket, DecoderTakesWholePacketsAndNamesWhatIsWrong) {
    // The same rule gives this response's checksum: 2 for the STX, 305 for "51:001" and 9 for the
    // tab make 316, whose low byte is 60, hex 3C.
    const std::string ok = kStx + "51:001\t3C" + kEtx;
    // The last kNeedMore case holds the STX and the seven characters of "51:001" plus tab,
    // followed by kMaxPacket − 9 letters. That is kMaxPacket − 1 bytes, one below the limit, so
    // the decoder still waits for an ETX.
    struct Case {
        std::string data;
        cimd::Take take;
        const char* why;
    } cases[] = {
        {"", cimd::Take::kNeedMore, nullptr},
        {ok.substr(0, 4), cimd::Take::kNeedMore, nullptr},
        {ok.substr(0, ok.size() - 1), cimd::Take::kNeedMore, nullptr},
        {"HTTP/1.0 400 Bad Request\r\n", cimd::Take::kMalformed, "STX"},
        {kStx + "5X:001\t" + kEtx, cimd::Take::kMalformed, "header"},
        {kStx + "51-001\t" + kEtx, cimd::Take::kMalformed, "header"},
        {kStx + "51:0a1\t" + kEtx, cimd::Take::kMalformed, "header"},
        {kStx + "51:001" + kEtx, cimd::Take::kMalformed, "header"},
        {kStx + "51:001\t90:1\t" + kEtx, cimd::Take::kMalformed, "parameter"},
        {kStx + "51:001\t900=1\t" + kEtx, cimd::Take::kMalformed, "parameter"},
        {kStx + "51:001\t900:1" + kEtx, cimd::Take::kMalformed, "does not end"},
        {kStx + "51:001\t3C3" + kEtx, cimd::Take::kMalformed, "does not end"},
        {kStx + "51:001\t" + kStx + "3C" + kEtx, cimd::Take::kMalformed, "STX inside"},
        {kStx + "51:001\t" + std::string(1 << 20, 'A'), cimd::Take::kMalformed, "no ETX"},
        {kStx + "51:001\t" + std::string(cimd::kMaxPacket - 9, 'A'), cimd::Take::kNeedMore,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.substr(0, 40));
        cimd::Packet p;
        size_t used = 0;
        std::string why;
        EXPECT_EQ(cimd::TakePacket(c.data, &p, &used, &why), c.take);
        if (c.why) EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(CimdPacket, ParametersChecksumAndTheNextPacket) {
    struct Case {
        std::string body;  // after STX, before ETX
        bool hasChecksum, ok;
    } cases[] = {
        {"51:001\t3C", true, true},
        {"51:001\t3c", true, true},
        {"51:001\t3D", true, false},
        {"51:001\t", false, true},  // the checksum is optional
    };
    for (const Case& c : cases) {
        cimd::Packet p;
        size_t used = 0;
        std::string why;
        // The start of a next packet follows each one, and used must count only the STX, the body
        // and the ETX.
        std::string data = kStx + c.body + kEtx + kStx + "52:";
        ASSERT_EQ(cimd::TakePacket(data, &p, &used, &why), cimd::Take::kComplete) << why;
        EXPECT_EQ(used, c.body.size() + 2);
        EXPECT_EQ(p.operation, 51);
        EXPECT_EQ(p.number, 1);
        // A packet without a checksum is accepted and counted as ok, and hasChecksum tells the two
        // cases apart.
        EXPECT_EQ(p.hasChecksum, c.hasChecksum) << c.body;
        EXPECT_EQ(p.checksumOk, c.ok) << c.body;
    }
    // EncodePacket adds the checksum itself, which the decoder then finds correct.
    std::string refused = cimd::EncodePacket(51, 1, {{900, "100"}, {901, "a:b c"}});
    cimd::Packet p;
    size_t used = 0;
    std::string why;
    ASSERT_EQ(cimd::TakePacket(refused, &p, &used, &why), cimd::Take::kComplete);
    ASSERT_NE(cimd::FindParameter(p, 900), nullptr);
    EXPECT_EQ(*cimd::FindParameter(p, 900), "100");
    // Only the first colon after the three-digit code separates the code from the value, and
    // FindParameter returns nullptr for a code that is absent.
    EXPECT_EQ(*cimd::FindParameter(p, 901), "a:b c");  // ":" inside a value is the value's
    EXPECT_EQ(cimd::FindParameter(p, 902), nullptr);
    EXPECT_TRUE(p.checksumOk);
}

TEST(CimdPacket, MaskedTextHidesThePasswordOnly) {
    cimd::Packet p;
    size_t used = 0;
    std::string why;
    cimd::TakePacket(cimd::EncodeLogin(1, "cimduser", "secret"), &p, &used, &why);
    // Masking keeps the STX, the tabs, the ETX and the original checksum C2.
    EXPECT_EQ(cimd::MaskedText(p), kStx + "01:001\t010:cimduser\t011:********\tC2" + kEtx);
    EXPECT_FALSE(cimd::ValueSafe("a\tb"));
    EXPECT_FALSE(cimd::ValueSafe("a\x03"));
    // Unlike the UCP field check, slash and colon pass in a CIMD2 value, while tab and ETX are
    // refused.
    EXPECT_TRUE(cimd::ValueSafe("p/w:x"));
}

}  // namespace
