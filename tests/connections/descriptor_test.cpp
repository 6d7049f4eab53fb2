// The connection descriptor: test prefix, look-up with the stored section as fall-back, building
// the returned descriptor and the display text.
#include "connections/descriptor.h"

#include <gtest/gtest.h>

#include "tests/connections/fixture.h"

// Each case gives the input, whether TakeTestPrefix reports the prefix as taken, and the
// descriptor left afterwards; "TESTCOM1:" shows the colon belongs to the prefix, and "COM1:TEST:"
// shows the prefix must lead.
TEST(Descriptor, TestPrefixIsTakenInAnyCaseOnlyAtTheStart) {
    struct Case {
        const char* in;
        bool taken;
        const char* out;
    } cases[] = {
        {"TEST:COM1:", true, "COM1:"},
        {"test:SMPP - h:2775\tRouteName=x", true, "SMPP - h:2775\tRouteName=x"},
        {"TESTCOM1:", false, "TESTCOM1:"},
        {"COM1:TEST:", false, "COM1:TEST:"},
        {"", false, ""},
        {"TEST:", true, ""},
    };
    for (const Case& c : cases) {
        std::string d = c.in;
        // Streaming c.in into the expectation names the failing case in the message.
        EXPECT_EQ(TakeTestPrefix(&d), c.taken) << c.in;
        EXPECT_EQ(d, c.out) << c.in;
    }
}

TEST(Descriptor, LookupTakesTheFirstFieldWithKeyAndEquals) {
    // Fields follow the name, separated by tabs; the mix covers a key that is a prefix of another
    // key, a field without '=', the same key twice in different case, and a value that itself
    // holds '='.
    std::string d = "COM1:\tRoute10=ten\tnoequals\troute1=\tRoute1=second\tRouteName=A=B";
    std::string v = "unchanged";
    EXPECT_TRUE(DescriptorLookup(d, "Route1", &v));
    EXPECT_EQ(v, "");  // the first match is the empty one, and Route10 is not Route1
    EXPECT_TRUE(DescriptorLookup(d, "ROUTENAME", &v));
    EXPECT_EQ(v, "A=B");
    EXPECT_FALSE(DescriptorLookup(d, "noequals", &v));
    EXPECT_FALSE(DescriptorLookup(d, "COM1:", &v));  // the name is not a field
    EXPECT_EQ(DescriptorName(d), "COM1:");

    // Only fields with '=' are returned, in order: Route10, route1, Route1 and RouteName, so
    // "noequals" is dropped and the last value keeps its inner '='.
    auto pending = DescriptorPendingSettings(d);
    ASSERT_EQ(pending.size(), 4u);
    EXPECT_EQ(pending[0].first, "Route10");
    EXPECT_EQ(pending[3].second, "A=B");
    EXPECT_FALSE(DescriptorHasPending("COM1:"));
}

TEST(Descriptor, PendingValueWinsOverStoredAndEmptyPendingHidesStored) {
    // A modem named COM1: is stored under [Modem - COM1:]; the bare [COM1:] section is a decoy
    // that must not be read.
    GatewayDir dir(
        "[Modem - COM1:]\nPhoneNumber=111\nPIN=1234\nRouteName=Stored\n"
        "[COM1:]\nPhoneNumber=wrong section\n");
    // The pending key is lower case, so keys match without regard to case.
    ConnectionSettings s = LoadConnectionSettings("COM1:\tphonenumber=222\tPIN=");
    EXPECT_EQ(s.name, "COM1:");
    EXPECT_EQ(SettingValue(s, "PhoneNumber"), "222");
    EXPECT_EQ(SettingValue(s, "PIN"), "");  // pending removal hides the stored 1234
    EXPECT_EQ(SettingValue(s, "routename"), "Stored");
    EXPECT_EQ(SettingValue(s, "Missing"), "");
    // An empty pending value still counts as present.
    EXPECT_TRUE(SettingPresent(s, "PIN"));
    EXPECT_FALSE(SettingPresent(s, "Missing"));
    EXPECT_EQ(StoredValue(s.stored, "PIN"), "1234");
}

TEST(Descriptor, EmptyDescriptorReadsNothing) {
    // [Modem - ] would be the section for an empty name; an empty descriptor must not read it.
    GatewayDir dir("[Modem - ]\nRouteName=should not be seen\n");
    ConnectionSettings s = LoadConnectionSettings("");
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(SettingValue(s, "RouteName"), "");
}

TEST(Descriptor, AppendIfChangedComparesWithoutCaseExceptWhenExact) {
    GatewayDir dir("[SMPP - h:1]\nReceive=Yes\nRouteName=Main\n");
    StoredSection st = ReadStoredSection("SMPP - h:1");
    std::string d = "SMPP - h:1";
    // Trace: "YES" equals the stored "Yes" without case, so nothing is added; exact "main" differs
    // from "Main" and is added; exact "Main" equals the stored value; the empty SenderAddress has
    // no stored key and adds nothing; ReceiveMMS is not stored, so "No" is added. Each call
    // compares with the stored section, not with what d already holds.
    AppendIfChanged(&d, st, "Receive", "YES");
    AppendIfChanged(&d, st, "RouteName", "main", true);
    AppendIfChanged(&d, st, "RouteName", "Main", true);
    AppendIfChanged(&d, st, "SenderAddress", "");
    AppendIfChanged(&d, st, "ReceiveMMS", "No");
    EXPECT_EQ(d, "SMPP - h:1\tRouteName=main\tReceiveMMS=No");
}

TEST(Descriptor, DisplayTextPrefersThePendingRouteName) {
    GatewayDir dir("[Modem - COM3:]\nRouteName=Stored\n[SMPP - h:1]\n");
    EXPECT_EQ(ConnectionDisplayText("COM3:"), "Stored (COM3:)");
    EXPECT_EQ(ConnectionDisplayText("COM3:\tRouteName=New"), "New (COM3:)");
    // An empty pending RouteName hides the stored one, and the text is then just the name.
    EXPECT_EQ(ConnectionDisplayText("COM3:\tRouteName="), "COM3:");
    EXPECT_EQ(ConnectionDisplayText("SMPP - h:1"), "SMPP - h:1");
    // A 200-character route name shows the text is cut to kMaxDisplayText.
    std::string longRoute(200, 'r');
    std::string text = ConnectionDisplayText("COM3:\tRouteName=" + longRoute);
    EXPECT_EQ(text.size(), kMaxDisplayText);
}
