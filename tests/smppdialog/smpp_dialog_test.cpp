// The SMPP connection dialog through the test host: loading, the checks of OK, the name clash
// rule, the question while the service is active, the returned descriptor with its advanced
// settings text, "TEST:" and the absent library. Where a test must fail to reach a server it
// uses a loopback port nobody listens on; logins against live servers are in the peer test.
#include "connections/smpp_dialog.h"

#include <gtest/gtest.h>

#include "connections/routing_group.h"
#include "connections/smppadv_dialog.h"
#include "connections/smsc_page.h"
#include "tests/connections/accounts_fixture.h"
#include "tests/connections/fixture.h"
#include "tests/peers/peer_process.h"
#include "tests/smppdialog/env_fixture.h"
#include "ui/testhost.h"

namespace {

using SmppDialogTest = SmppDialogFixture;

std::string Refused(unsigned port) {
    return "Unable to connect to SMPP server at 127.0.0.1:" + std::to_string(port) +
           "\r\n\r\nSave connection?";
}

}  // namespace

// An empty descriptor opens a new connection with its defaults: v3.4, SSL offered but off,
// any-traffic routing, the sender override checked but disabled, the local user disabled, and the
// focus on the route name. The test then fails twice against a port with no server: No keeps the
// dialog open and Yes saves.
TEST_F(SmppDialogTest, NewConnectionOpensWithDefaultsAndSavesAfterAFailedTest) {
    GatewayDir dir;
    TestHost host;
    int port = FreePort();
    std::string d;
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "SMPP Connection");
        EXPECT_TRUE(IsChecked(w, IDC_SMPP_V34));
        EXPECT_FALSE(IsChecked(w, IDC_SMPP_V33));
        // The SSL box is shown because RealEnv() found the SSL library available.
        EXPECT_TRUE(IsVisible(w, IDC_SMPP_SSL));
        EXPECT_FALSE(IsChecked(w, IDC_SMPP_SSL));
        EXPECT_TRUE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_TRUE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsEnabled(w, IDC_LOCAL_USER));
        EXPECT_EQ(GetText(w, IDC_SMPP_ROUTE_NAME), "");
        EXPECT_EQ(GetFocus(w), IDC_SMPP_ROUTE_NAME);
        FillNew(host, w, "127.0.0.1", std::to_string(port));
        // The first answer is No: the dialog stays open with the focus on the host.
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        EXPECT_FALSE(host.Ended(w));
        EXPECT_EQ(GetFocus(w), IDC_SMPP_HOST);
        host.AnswerNext(IDYES);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 2u);
    for (const ShownMessage& m : host.Messages()) {
        EXPECT_EQ(m.text, Refused(port));
        // Both messages carry the program title as caption, an error icon and No as the default
        // button.
        EXPECT_EQ(m.caption, kProgramTitle);
        EXPECT_EQ(m.flags, unsigned(MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2));
    }
    // With no stored section, the returned descriptor lists the dialog's values; the empty address
    // range and system type are left out.
    EXPECT_EQ(d, "SMPP - 127.0.0.1:" + std::to_string(port) +
                     "\tSMPPVersion=v3.4\tUserName=smppclient\tPassword=secret"
                     "\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No\tUseSSL=No"
                     "\tLongSMSAlt=Yes");
    // The overlay was shown and is gone; it told where the failure came from.
    EXPECT_EQ(host.WaitDepth(), 0);
    std::vector<std::string> progress = host.ProgressLines();
    ASSERT_FALSE(progress.empty());
    // The first progress line names the side being tested, before any connection attempt.
    EXPECT_EQ(progress.front(), "Testing the sending side...");
    bool refusedLine = false;
    for (const std::string& line : progress)
        refusedLine |= line.find("Connection refused") != std::string::npos;
    EXPECT_TRUE(refusedLine);
    EXPECT_TRUE(host.Failures().empty());
}

// Each case types a host and port and presses OK once. The check shows one error, keeps the dialog
// open and puts the focus on the field at fault; Cancel then returns 0 and leaves the descriptor
// empty. A host of blanks counts as empty, and 0, 65536, a sign, a letter or eleven digits are all
// refused as ports.
TEST_F(SmppDialogTest, ChecksOfOkKeepTheDialogOpen) {
    GatewayDir dir;
    struct Case {
        const char* host;
        const char* port;
        const char* message;
        int focus;
    } cases[] = {
        {"", "2775", "Field is required", IDC_SMPP_HOST},
        {"   ", "2775", "Field is required", IDC_SMPP_HOST},
        {"smsc", "", "Field is required", IDC_SMPP_PORT},
        {"smsc", "0", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "65536", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "27x5", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "-1", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "99999999999", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "000000", "Invalid Port Number", IDC_SMPP_PORT},
        {"smsc", "0065536", "Invalid Port Number", IDC_SMPP_PORT},
    };
    // Leading zeros don't make a value acceptable: 000000 is 0 and 0065536 is 65536, so both fail
    // on their value.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("host '") + c.host + "' port '" + c.port + "'");
        TestHost host;
        std::string d;
        intptr_t r = RunSmpp(host, &d, [&](Window* w) {
            host.Type(w, IDC_SMPP_HOST, c.host);
            host.Type(w, IDC_SMPP_PORT, c.port);
            host.Click(w, IDOK);
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), c.focus);
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(d, "");
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONERROR));
        EXPECT_TRUE(host.ProgressLines().empty()) << "nothing may be contacted";
    }
}

// "Server Port:" is the number typed: leading zeros, however many, neither refuse it nor reach
// the name or the test.
TEST_F(SmppDialogTest, ServerPortTakesTheNumbersValue) {
    const unsigned port = FreePort();
    const std::string p = std::to_string(port);
    // Four spellings of one port: plain, with two leading zeros, with forty leading zeros, and
    // with one leading zero and blanks around it. Each must reach the same refused port and give
    // the name with the plain number, so "00" plus the port yields the port alone in the name.
    for (const std::string& typed : {p, "00" + p, std::string(40, '0') + p, " 0" + p + " "}) {
        SCOPED_TRACE("'" + typed + "'");
        GatewayDir dir;
        TestHost host;
        std::string d;
        intptr_t r = RunSmpp(host, &d, [&](Window* w) {
            FillNew(host, w, "127.0.0.1", typed);
            host.AnswerNext(IDYES);  // nobody listens: save anyway
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, Refused(port));
        EXPECT_EQ(DescriptorName(d), "SMPP - 127.0.0.1:" + p);
    }
}

// The descriptor carries pending values, UserName and RouteName, which must win over the stored
// section, while every other field comes from the section. The host keeps its "#2" suffix in the
// field.
TEST_F(SmppDialogTest, LoadsPendingSettingsFirstAndTheStoredSectionSecond) {
    GatewayDir dir(
        "[SMPP - smsc.example#2:2775]\nSMPPVersion=V3.3\nUseSSL=Yes\nUserName=stored\n"
        "Password=pw\nAddressRange=^49\nSystemType=VMA\nReceive=Yes\nSenderAddress=Velm\n"
        "SenderAddressOverride=No\nReceiveMMS=No\nRoutePrefOnly=Yes\nRoute1=+49\nRoute2=+"
        "44\nRoute4=+1\n");
    TestHost host;
    g_service.active = true;  // existing connection: the question comes, No skips the test
    std::string d = "SMPP - smsc.example#2:2775\tUserName=pending\tRouteName=Main";
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_SMPP_HOST), "smsc.example#2");
        EXPECT_EQ(GetText(w, IDC_SMPP_PORT), "2775");
        EXPECT_EQ(GetText(w, IDC_SMPP_ROUTE_NAME), "Main");
        // The stored version "V3.3", written in capitals, still selects the v3.3 button.
        EXPECT_TRUE(IsChecked(w, IDC_SMPP_V33));
        EXPECT_FALSE(IsChecked(w, IDC_SMPP_V34));
        EXPECT_TRUE(IsChecked(w, IDC_SMPP_SSL));
        // The pending user wins over the stored one; the password comes from the section, since
        // the descriptor has none.
        EXPECT_EQ(GetText(w, IDC_SMPP_USER), "pending");
        EXPECT_EQ(GetText(w, IDC_SMPP_PASSWORD), "pw");
        EXPECT_EQ(GetText(w, IDC_SMPP_ADDRESS_RANGE), "^49");
        EXPECT_EQ(GetText(w, IDC_SMPP_SYSTEM_TYPE), "VMA");
        EXPECT_TRUE(IsChecked(w, IDC_RECEIVE_SMS));
        // With Receive checked the MMS box is enabled, and with a sender address loaded the
        // override box is enabled too.
        EXPECT_TRUE(IsEnabled(w, IDC_RECEIVE_MMS));
        EXPECT_EQ(GetText(w, IDC_SENDER_ADDRESS), "Velm");
        EXPECT_TRUE(IsEnabled(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_SENDER_OVERRIDE));
        EXPECT_FALSE(IsChecked(w, IDC_ROUTE_ANY_TRAFFIC));
        EXPECT_EQ(ItemCount(w, IDC_ROUTE_LIST), 2);  // the run ends at the first gap
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Gateway service is active.  Do you wish to test the SMSC connection?");
    EXPECT_EQ(host.LastMessage().flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_TRUE(host.ProgressLines().empty()) << "No must not contact the server";
    // Unchanged values stay out (v3.3 against "V3.3" included); the gap entry is removed.
    EXPECT_EQ(d, "SMPP - smsc.example#2:2775\tRouteName=Main\tUserName=pending\tRoute4=");
}

// Each case opens a descriptor with an IPv6 host. The field shows the bracketed host with any
// suffix, and the name keeps both; a host typed without brackets gets them in the name, so fe80::2
// becomes [fe80::2]. One host serves all the cases, and No to the service question skips the test.
TEST_F(SmppDialogTest, IpV6HostsKeepTheirBracketsAndSuffix) {
    GatewayDir dir;
    TestHost host;
    g_service.active = true;
    struct Case {
        const char* descriptor;
        const char* typed;  // nullptr: leave the host field as loaded
        const char* shownHost;
        const char* name;
    } cases[] = {
        {"SMPP - [::1]:2775", nullptr, "[::1]", "SMPP - [::1]:2775"},
        {"SMPP - [::1]#2:2776", nullptr, "[::1]#2", "SMPP - [::1]#2:2776"},
        {"SMPP - [fe80::1]:2775", "fe80::2", "[fe80::1]", "SMPP - [fe80::2]:2775"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.descriptor);
        std::string d = c.descriptor;
        RunSmpp(host, &d, [&](Window* w) {
            EXPECT_EQ(GetText(w, IDC_SMPP_HOST), c.shownHost);
            if (c.typed) host.Type(w, IDC_SMPP_HOST, c.typed);
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(std::string(DescriptorName(d)), c.name);
    }
}

TEST_F(SmppDialogTest, NameClashesGetANumberedSuffix) {
    GatewayDir dir;
    g_service.active = true;
    const std::string p = std::to_string(FreePort());
    auto name = [&](const std::string& host) { return "SMPP - " + host + ":" + p; };
    g_service.names = {"COM1:", name("127.0.0.1"), "smpp - 127.0.0.1#2:" + p, name("127.0.0.2"),
                       name("smsc")};
    struct Case {
        std::string opened;  // "" for a new connection
        const char* host;    // nullptr: unchanged
        std::string expected;
    } cases[] = {
        {"", "127.0.0.1", name("127.0.0.1#3")},
        {"", "127.0.0.1#2", name("127.0.0.1#3")},  // cut at the first "#", counted again
        {"", "127.0.0.1#9", name("127.0.0.1#9")},  // a free suffix of its own stays
        {"", "127.0.0.3", name("127.0.0.3")},
        // Editing without changing host or port keeps the name, letter case as typed.
        {name("127.0.0.1"), nullptr, name("127.0.0.1")},
        {name("smsc"), "SMSC", name("SMSC")},
        // Moving onto a taken name: the connection's own old name is free for it.
        {name("127.0.0.1#3"), "127.0.0.1", name("127.0.0.1#3")},
        {name("127.0.0.2"), "127.0.0.1", name("127.0.0.1#3")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened + " -> " + (c.host ? c.host : "(unchanged)"));
        TestHost host;
        std::string d = c.opened;
        intptr_t r = RunSmpp(host, &d, [&](Window* w) {
            if (c.host) host.Type(w, IDC_SMPP_HOST, c.host);
            // A new connection is always tested (nobody listens on the port: saved anyway);
            // an existing one is not, the service being active.
            if (c.opened.empty()) host.Type(w, IDC_SMPP_PORT, p);
            // A new connection answers Yes to save after the refused test; an existing one answers
            // No to the service question and is saved untested.
            host.AnswerNext(c.opened.empty() ? IDYES : IDNO);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(std::string(DescriptorName(d)), c.expected);
        if (c.opened.empty()) {
            ASSERT_EQ(host.Messages().size(), 1u);
            // The test used the suffixed host.
            EXPECT_EQ(host.LastMessage().text, "Unable to connect to SMPP server at " +
                                                   c.expected.substr(7) +
                                                   "\r\n\r\nSave connection?");
        }
    }
}

// With the service active, a new connection is still tested at once: the only message is the
// refusal, answered No, and Cancel then leaves the descriptor empty. For an existing connection
// the service question comes first; Yes runs the test, and the refusal is the second message.
TEST_F(SmppDialogTest, NewConnectionIsTestedWithoutTheQuestion) {
    GatewayDir dir;
    TestHost host;
    g_service.active = true;
    int port = FreePort();
    std::string d;
    RunSmpp(host, &d, [&](Window* w) {
        FillNew(host, w, "127.0.0.1", std::to_string(port));
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        host.Click(w, IDCANCEL);
    });
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, Refused(port));
    EXPECT_EQ(d, "");

    // The question answered Yes tests an existing connection.
    host.ClearMessages();
    d = "SMPP - 127.0.0.1:" + std::to_string(port);
    RunSmpp(host, &d, [&](Window* w) {
        host.AnswerNext(IDYES);
        host.AnswerNext(IDNO);
        host.Click(w, IDOK);
        host.Click(w, IDCANCEL);
    });
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[1].text, Refused(port));
}

// The section holds GSMPack and KeepAlive besides the main keys. The cases show which advanced
// keys reach the returned descriptor: none when the options are never opened and none are pending;
// pending ones carried after the main fields; the advanced dialog's text after its OK; and the
// pending text unchanged after its Cancel.
TEST_F(SmppDialogTest, AdvancedSettingsTextTravelsToTheDescriptor) {
    GatewayDir dir(
        "[SMPP - smsc:2775]\nSMPPVersion=v3.4\nUseSSL=No\nReceive=No\nReceiveMMS=No\n"
        "SenderAddressOverride=Yes\nGSMPack=Yes\nKeepAlive=30\n");
    g_service.active = true;
    struct Case {
        const char* name;
        std::string in;
        std::function<void(TestHost&, Window*)> advanced;  // null: the button is not used
        std::string expected;
    } cases[] = {
        {"options never opened: no advanced keys", "SMPP - smsc:2775", nullptr, "SMPP - smsc:2775"},
        {"pending advanced keys of an earlier edit are carried, others dropped",
         "SMPP - smsc:2775\tReceiverPort=7000\tUserName=x\tUseTLV=Yes\tSaveRoute=SMPP - old:1",
         nullptr,
         "SMPP - smsc:2775\tUserName=x\tUseTLV=Yes\tReceiverPort=7000\tSaveRoute=SMPP - old:1"},
        {"advanced OK replaces the text", "SMPP - smsc:2775\tUseTLV=Yes",
         [](TestHost& h, Window* a) {
             EXPECT_TRUE(IsChecked(a, IDC_ADV_TLV));
             EXPECT_TRUE(IsChecked(a, IDC_ADV_GSMPACK));  // from the file
             // Clicking the box that was loaded checked from the file unchecks it, so GSMPack
             // comes back with an empty value.
             h.Click(a, IDC_ADV_GSMPACK);
             h.Click(a, IDOK);
         },
         "SMPP - smsc:2775\tUseTLV=Yes\tGSMPack=\tLongSMSAlt=No"},
        {"advanced Cancel keeps the text", "SMPP - smsc:2775\tUseTLV=Yes",
         [](TestHost& h, Window* a) {
             h.Click(a, IDC_ADV_GSMPACK);
             h.Click(a, IDCANCEL);
         },
         "SMPP - smsc:2775\tUseTLV=Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHost host;
        std::string d = c.in;
        RunSmpp(host, &d, [&](Window* w) {
            if (c.advanced) {
                // Registered before the click, so the case's script runs when the advanced dialog
                // opens.
                host.OnOpen("DIALOG_SMPPADV", [&](Window* a) { c.advanced(host, a); });
                host.Click(w, IDC_SMPP_ADVANCED);
            }
            // No answers the service question, so the dialog closes without contacting a server.
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(d, c.expected);
        EXPECT_TRUE(host.Failures().empty());
    }
}

// Every case opens the same stored connection, changes some fields and presses OK, with No to the
// service question. The descriptor then holds only the values that differ from the section of the
// resulting name. The second section, holding only RouteName, lets the last case show that a new
// host is compared with that section, so every loaded value comes back.
TEST_F(SmppDialogTest, ReturnedValuesFollowTheFieldRules) {
    GatewayDir dir(
        "[SMPP - smsc:2775]\nSMPPVersion=v3.4\nUseSSL=Yes\nUserName=Admin\nPassword=Secret\n"
        "Receive=No\nReceiveMMS=No\nSenderAddressOverride=Yes\nRouteName=Main\n"
        "[SMPP - moved:2775]\nRouteName=Old\n");
    AddAccount("alice", true);
    g_service.active = true;
    struct Case {
        const char* name;
        bool ssl;
        std::function<void(TestHost&, Window*)> edit;
        const char* expected;
    } cases[] = {
        {"nothing changed", true, [](TestHost&, Window*) {}, "SMPP - smsc:2775"},
        {"credentials compare exactly", true,
         [](TestHost& h, Window* w) {
             // These differ from the stored Admin and Secret only in letter case, and both are
             // still returned.
             h.Type(w, IDC_SMPP_USER, "admin");
             h.Type(w, IDC_SMPP_PASSWORD, "secret");
         },
         "SMPP - smsc:2775\tUserName=admin\tPassword=secret"},
        {"route name equal to the name is stored empty", true,
         [](TestHost& h, Window* w) { h.Type(w, IDC_SMPP_ROUTE_NAME, "SMPP - smsc:2775"); },
         "SMPP - smsc:2775\tRouteName="},
        {"route name compares exactly", true,
         [](TestHost& h, Window* w) { h.Type(w, IDC_SMPP_ROUTE_NAME, "main"); },
         "SMPP - smsc:2775\tRouteName=main"},
        {"without SSL/TLS the stored Yes becomes No", false, [](TestHost&, Window*) {},
         "SMPP - smsc:2775\tUseSSL=No"},
        {"v3.3, receive with a local user and MMS, sender address", true,
         [](TestHost& h, Window* w) {
             // Switches to v3.3, turns on receiving for the local user alice with MMS, sets a
             // sender address, unchecks the override and limits routing. Of the two entries added
             // to the list, +49 comes back as Route1, and alice, the account added above, as
             // AllowedUser1.
             h.Click(w, IDC_SMPP_V33);
             h.Click(w, IDC_RECEIVE_SMS);
             h.Pick(w, IDC_LOCAL_USER, "alice");
             h.Click(w, IDC_RECEIVE_MMS);
             h.Type(w, IDC_SENDER_ADDRESS, "Velm");
             h.Click(w, IDC_SENDER_OVERRIDE);
             h.Click(w, IDC_ROUTE_ANY_TRAFFIC);
             h.Type(w, IDC_ROUTE_PREF_TEXT, "+49");
             h.Click(w, IDC_ROUTE_ADD);
             h.Type(w, IDC_ROUTE_PREF_TEXT, "alice");
             h.Click(w, IDC_ROUTE_ADD);
         },
         "SMPP - smsc:2775\tSMPPVersion=v3.3\tSenderAddress=Velm\tSenderAddressOverride=No"
         "\tReceive=Yes\tRouteLocal=alice\tReceiveMMS=Yes\tRoutePrefOnly=Yes\tRoute1=+49"
         "\tAllowedUser1=alice\tAllowedUserOnly=Yes"},
        {"a TAB typed into a field cannot split the descriptor", true,
         [](TestHost& h, Window* w) { h.Type(w, IDC_SMPP_PASSWORD, "a\tReceive=Yes"); },
         "SMPP - smsc:2775\tPassword=a Receive=Yes"},
        {"a new host is compared with the new name's section", true,
         [](TestHost& h, Window* w) { h.Type(w, IDC_SMPP_HOST, "moved"); },
         "SMPP - moved:2775\tRouteName=Main\tSMPPVersion=v3.4\tUserName=Admin\tPassword=Secret"
         "\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No\tUseSSL=Yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets the environment again with its own SSL flag; RealEnv(false) marks SSL as
        // unavailable.
        SetSmppDialogEnv(RealEnv(c.ssl));
        TestHost host;
        std::string d = "SMPP - smsc:2775";
        RunSmpp(host, &d, [&](Window* w) {
            // The SSL box is shown exactly when the environment offers SSL.
            EXPECT_EQ(IsVisible(w, IDC_SMPP_SSL), c.ssl);
            c.edit(host, w);
            host.AnswerNext(IDNO);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(d, c.expected);
        EXPECT_TRUE(host.Failures().empty());
    }
}

// With a "TEST:" prefix in any letter case, the dialog runs its OK checks without a script. The
// service question comes at once, so its answer is queued before the call, and No closes the
// dialog with the descriptor minus the prefix.
TEST_F(SmppDialogTest, TestPrefixActsAsOk) {
    GatewayDir dir("[SMPP - smsc:2775]\nSMPPVersion=v3.4\nUseSSL=No\n");
    g_service.active = true;
    TestHost host;
    // The checks and the question run at once; No closes with the descriptor.
    std::string d = "test:SMPP - smsc:2775";
    host.AnswerNext(IDNO);
    EXPECT_EQ(SmppConnectionDialog(nullptr, &d), 1);
    EXPECT_EQ(d, "SMPP - smsc:2775\tSenderAddressOverride=Yes\tReceive=No\tReceiveMMS=No");
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text,
              "Gateway service is active.  Do you wish to test the SMSC connection?");

    // A name without a port fails the check and leaves the dialog open for correction.
    host.ClearMessages();
    // With no ":port" in the name the port field stays empty and the required-field check fails.
    // The dialog stays open with the focus on the port, and Cancel returns the descriptor
    // unchanged, prefix included.
    d = "TEST:SMPP - smsc";
    intptr_t r = RunSmpp(host, &d, [&](Window* w) {
        EXPECT_FALSE(host.Ended(w));
        EXPECT_EQ(GetFocus(w), IDC_SMPP_PORT);
        host.Click(w, IDCANCEL);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(d, "TEST:SMPP - smsc");
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, "Field is required");
}

// An empty environment is how the dialog sees an absent library. The entry point returns -1 at
// once, leaves the descriptor as given and shows nothing, and a dialog opened directly on its
// template also ends itself with -1.
TEST_F(SmppDialogTest, AbsentLibraryClosesAtOnce) {
    GatewayDir dir;
    SetSmppDialogEnv(SmppDialogEnv());
    TestHost host;
    std::string d = "SMPP - smsc:2775";
    EXPECT_EQ(SmppConnectionDialog(nullptr, &d), -1);
    EXPECT_EQ(d, "SMPP - smsc:2775");
    Window* w = host.Open(SmppConnectionTemplate(), SmppConnectionProc, &d);
    EXPECT_TRUE(host.Ended(w));
    EXPECT_EQ(host.Result(w), -1);
    EXPECT_TRUE(host.Messages().empty());
}

// The dialog on the real SMSC page: Add twice to one server and port, the clash suffix comes
// from the page's own list and the page writes both sections.
TEST_F(SmppDialogTest, SmscPageAddsTwoConnectionsToOneServer) {
    GatewayDir dir;
    SmppDialogEnv env = RealEnv();
    env.connectionNames = nullptr;  // the page's list
    SetSmppDialogEnv(env);
    int port = FreePort();
    TestHost host;
    SmscPageHooks hooks;
    hooks.smppLoaded = true;
    hooks.smpp = SmppConnectionDialog;
    SheetDef def;
    def.pages.push_back(SmscConnectionsPage(hooks));
    Window* sheet = host.OpenSheet(def);
    Window* page = PageWindow(sheet, 0);
    // Each pass answers the type dialog with SMPP, fills the SMPP dialog with the same host and
    // port, and answers Yes to save after the refused test. The second pass finds the first name
    // on the page and gets the "#2" suffix.
    for (int i = 0; i < 2; ++i) {
        host.OnOpen("DIALOG_SMSCTYPE", [&](Window* w) {
            host.Click(w, IDC_TYPE_SMPP);
            host.Click(w, IDOK);
        });
        host.OnOpen("DIALOG_SMPP", [&](Window* w) {
            FillNew(host, w, "127.0.0.1", std::to_string(port));
            host.AnswerNext(IDYES);
            host.Click(w, IDOK);
        });
        host.Click(page, IDC_SMSC_ADD);
    }
    std::string p = std::to_string(port);
    EXPECT_EQ(SmscPageConnectionNames(),
              (std::vector<std::string>{"SMPP - 127.0.0.1:" + p, "SMPP - 127.0.0.1#2:" + p}));
    ini::DropCache();
    // The page stores the second connection's name under Modem2 in [SMSGW] and writes its section
    // with the user and the LongSMSAlt value from the dialog.
    EXPECT_EQ(ReadSetting("SMSGW", "Modem2"), "SMPP - 127.0.0.1#2:" + p);
    EXPECT_EQ(ReadSetting("SMPP - 127.0.0.1#2:" + p, "UserName"), "smppclient");
    EXPECT_EQ(ReadSetting("SMPP - 127.0.0.1#2:" + p, "LongSMSAlt"), "Yes");
    // The last message comes from the second Add and shows the suffixed host, so that test ran
    // under the new name.
    EXPECT_EQ(host.Messages().back().text,
              "Unable to connect to SMPP server at 127.0.0.1#2:" + p + "\r\n\r\nSave connection?");
    EXPECT_TRUE(host.Failures().empty());
}
