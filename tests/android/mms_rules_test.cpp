// The value rules of the MMS settings: the proxy's canonical form, the URL scheme, and the
// routing value both ways.
#include <gtest/gtest.h>

#include "modem/mms_settings.h"

TEST(MmsRules, CanonicalProxyAddress) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"010.000.000.001", "10.0.0.1"},
        {"10.1", "10.1.0.0"},
        {"10", "10.0.0.0"},
        {"192.168.1.1   ", "192.168.1.1"},
        {"  192.168.001.010", "192.168.1.10"},
        {"10..1", "10.0.1.0"},
        {"0000000010.1.1.1", "10.1.1.1"},
        {"256.1.1.1", "256.1.1.1"},          // a part over 255: as typed
        {"1.2.3.4.5", "1.2.3.4.5"},          // four dots
        {"10.0.0.1:8080", "10.0.0.1:8080"},  // a port: not an address alone
        {"proxy.example.net  ", "proxy.example.net"},
        {"  mms proxy", "  mms proxy"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CanonicalProxyAddress(c.typed), c.stored) << c.typed;
}

TEST(MmsRules, UrlWithoutScheme) {
    EXPECT_EQ(WithoutHttpScheme("http://mms.example/mmsc"), "mms.example/mmsc");
    EXPECT_EQ(WithoutHttpScheme("HTTP://mms"), "mms");
    EXPECT_EQ(WithoutHttpScheme("https://mms"), "https://mms");
    EXPECT_EQ(WithoutHttpScheme("mms.example"), "mms.example");
}

// An exact MM7 connection name gives kMm7, text with '@' gives kEmail, and "localuser:" in any
// case with a listed user gives kLocalUser; the empty entry in the user list does not make
// "localuser:" valid, and every other value falls back to kInbox with an empty field.
TEST(MmsRules, RoutingValueReadAndWritten) {
    const std::vector<std::string> mm7 = {"VASP1", "Partner"};
    const std::vector<std::string> users = {"", "alice", "bob"};
    struct Case {
        const char* stored;
        MmsRoute route;
        const char* field;
    } cases[] = {
        {"", MmsRoute::kInbox, ""},
        {"Partner", MmsRoute::kMm7, "Partner"},
        {"partner", MmsRoute::kInbox, ""},  // a connection's name is matched exactly
        {"ops@example.com", MmsRoute::kEmail, "ops@example.com"},
        {"localuser:alice", MmsRoute::kLocalUser, "alice"},
        {"LocalUser:bob", MmsRoute::kLocalUser, "bob"},
        {"localuser:carol", MmsRoute::kInbox, ""},  // no longer accepts received messages
        {"localuser:", MmsRoute::kInbox, ""},
        {"somewhere", MmsRoute::kInbox, ""},
    };
    for (const Case& c : cases) {
        std::string field;
        EXPECT_EQ(ParseMmsRouting(c.stored, mm7, users, &field), c.route) << c.stored;
        EXPECT_EQ(field, c.field) << c.stored;
    }
    // Writing back gives empty text for the inbox and for values that would not parse again, such
    // as an address without '@' or an empty user.
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kInbox, "x"), "");
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kMm7, "VASP1"), "VASP1");
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kEmail, "ops@example.com"), "ops@example.com");
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kEmail, "no address"), "");
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kLocalUser, "alice"), "localuser:alice");
    EXPECT_EQ(MmsRoutingValue(MmsRoute::kLocalUser, ""), "");
}
