// The SMPP advanced options dialog through the test host: loading from the descriptor and the
// file, the enabling rules, the session count checks and the returned values.
#include "connections/smppadv_dialog.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/connections/fixture.h"
#include "ui/testhost.h"

namespace {

// Section of the gateway file for the connection most tests open. Returned text is compared
// against these values: a field whose value equals its stored value is left out of the descriptor.
const char kStored[] =
    "[SMPP - smsc:2775]\nKeepAlive=30\nTransmitterCount=2\nReceiverCount=3\n"
    "ReRouteReceived=Always\nSMSCCharset=ISO-8859-1\nSMSCCharsetDefault=yes\n"
    "LongSMSAlt=Yes\n";

// Registers the script for the dialog named DIALOG_SMPPADV before the dialog runs, because
// SmppAdvancedDialog does not return until the script clicks OK or Cancel. The result is 1 after
// OK and 0 after Cancel in these tests.
intptr_t RunAdv(TestHost& host, std::string* d, std::function<void(Window*)> script) {
    host.OnOpen("DIALOG_SMPPADV", std::move(script));
    return SmppAdvancedDialog(nullptr, d);
}

}  // namespace

// A new connection has no file section. The descriptor's LongSMSAlt=Yes leaves the long packed box
// unticked, and the defaults are a keep-alive of 58, one session each way, and the EMS type WEMT
// disabled. OK without edits returns the descriptor exactly as given.
TEST(SmppAdvancedDialog, NewConnectionKeepsLongSmsAlt) {
    // An empty gateway directory, so nothing is loaded from a file.
    GatewayDir dir;
    TestHost host;
    std::string d = "SMPP - TBD\tLongSMSAlt=Yes";
    intptr_t r = RunAdv(host, &d, [&](Window* w) {
        EXPECT_EQ(GetTitle(w), "SMPP Advanced Configuration Options");
        EXPECT_FALSE(IsChecked(w, IDC_ADV_LONG_PACKED));
        EXPECT_EQ(GetSelectedText(w, IDC_ADV_CHARSET), "Default");
        EXPECT_EQ(GetText(w, IDC_ADV_KEEPALIVE), "58");
        EXPECT_EQ(GetText(w, IDC_ADV_TX_COUNT), "1");
        EXPECT_EQ(GetText(w, IDC_ADV_RX_COUNT), "1");
        EXPECT_EQ(GetText(w, IDC_ADV_EMS_TYPE), "WEMT");
        EXPECT_FALSE(IsEnabled(w, IDC_ADV_EMS_TYPE));
        EXPECT_FALSE(IsEnabled(w, IDC_ADV_WINDOW));
        EXPECT_EQ(GetText(w, IDC_ADV_TX_LABEL), "# Transmitter Sessions");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(d, "SMPP - TBD\tLongSMSAlt=Yes");
}

// Values in the descriptor win over the file: KeepAlive 45 comes from the descriptor, while both
// session counts come from kStored.
TEST(SmppAdvancedDialog, LoadsFromDescriptorThenFile) {
    GatewayDir dir(kStored);
    TestHost host;
    std::string d = "SMPP - smsc:2775\tKeepAlive=45\tSenderPort=6000\tSaveRoute=SMPP - old:1";
    RunAdv(host, &d, [&](Window* w) {
        EXPECT_EQ(GetText(w, IDC_ADV_KEEPALIVE), "45");
        EXPECT_EQ(GetText(w, IDC_ADV_TX_COUNT), "2");
        EXPECT_EQ(GetText(w, IDC_ADV_RX_COUNT), "3");
        EXPECT_TRUE(IsChecked(w, IDC_ADV_REROUTE));
        // The stored ISO-8859-1 with SMSCCharsetDefault=yes selects the item regardless of the
        // case of the stored text.
        EXPECT_EQ(GetSelectedText(w, IDC_ADV_CHARSET), "iso-8859-1 as Default");
        EXPECT_FALSE(IsChecked(w, IDC_ADV_LONG_PACKED));
        host.Click(w, IDOK);
    });
    // The pending KeepAlive differs from the file; keys this dialog does not edit are dropped.
    EXPECT_EQ(d, "SMPP - smsc:2775\tKeepAlive=45");
}

// Each case starts from kStored and the bare descriptor, makes one edit and presses OK. The
// expected text holds only the keys that now differ from the file, in the order the dialog writes
// them.
TEST(SmppAdvancedDialog, ReturnedValuesFollowTheFieldRules) {
    struct Case {
        const char* name;
        std::function<void(TestHost&, Window*)> edit;
        const char* expected;
    } cases[] = {
        {"nothing changed", [](TestHost&, Window*) {}, "SMPP - smsc:2775"},
        {"flags are Yes or empty",
         [](TestHost& h, Window* w) {
             // None of these four flags is in kStored, so each tick is a change and is written as
             // Yes.
             h.Click(w, IDC_ADV_WDP);
             h.Click(w, IDC_ADV_TLV);
             h.Click(w, IDC_ADV_DATASM);
             h.Click(w, IDC_ADV_GSMPACK);
         },
         "SMPP - smsc:2775\tWDPAdaptation=Yes\tUseTLV=Yes\tUseDataSM=Yes\tGSMPack=Yes"},
        {"re-route keeps its stored value, unticked it is empty",
         [](TestHost& h, Window* w) { h.Click(w, IDC_ADV_REROUTE); },
         "SMPP - smsc:2775\tReRouteReceived="},
        {"EMS service type with the default text",
         [](TestHost& h, Window* w) {
             // Ticking EMS enables the service type field. Its shown default WEMT then differs
             // from the empty stored value.
             h.Click(w, IDC_ADV_EMS);
             EXPECT_TRUE(IsEnabled(w, IDC_ADV_EMS_TYPE));
         },
         "SMPP - smsc:2775\tEMSServiceType=WEMT"},
        {"long packed box ticked writes No",
         [](TestHost& h, Window* w) { h.Click(w, IDC_ADV_LONG_PACKED); },
         "SMPP - smsc:2775\tLongSMSAlt=No"},
        {"TON and NPI as typed",
         [](TestHost& h, Window* w) {
             // TON and NPI are returned as the typed text, with no range check here.
             h.Type(w, IDC_ADV_SOURCE_TON, "5");
             h.Type(w, IDC_ADV_BIND_NPI, "1");
         },
         "SMPP - smsc:2775\tSourceTON=5\tBindNPI=1"},
        {"cleared keep-alive is returned empty",
         [](TestHost& h, Window* w) { h.Type(w, IDC_ADV_KEEPALIVE, ""); },
         "SMPP - smsc:2775\tKeepAlive="},
        {"keep-alive 58 against the stored 30 is a change",
         [](TestHost& h, Window* w) { h.Type(w, IDC_ADV_KEEPALIVE, "58"); },
         "SMPP - smsc:2775\tKeepAlive=58"},
        {"count typed as a space, a digit and a letter becomes the number",
         [](TestHost& h, Window* w) {
             // " 3x" is read as 3: the leading space is skipped and the trailing letter ignored.
             // The emptied receiver count is returned as an empty value against the stored 3.
             h.Type(w, IDC_ADV_TX_COUNT, " 3x");
             h.Type(w, IDC_ADV_RX_COUNT, "");
         },
         "SMPP - smsc:2775\tTransmitterCount=3\tReceiverCount="},
        {"no transmitters and two receivers",
         [](TestHost& h, Window* w) {
             // Zero transmitters pass the check when receivers are nonzero; only both counts
             // reading zero is refused.
             h.Type(w, IDC_ADV_TX_COUNT, "0");
             h.Type(w, IDC_ADV_RX_COUNT, "2");
         },
         "SMPP - smsc:2775\tTransmitterCount=0\tReceiverCount=2"},
        {"transceiver forces one receiver, written empty",
         [](TestHost& h, Window* w) {
             // Transceiver mode relabels the transmitter count and disables the receiver fields.
             // The stored receiver count of 3 is therefore written empty.
             h.Click(w, IDC_ADV_TRANSCEIVER);
             EXPECT_EQ(GetText(w, IDC_ADV_TX_LABEL), "# Transceiver Sessions:");
             EXPECT_FALSE(IsEnabled(w, IDC_ADV_RX_COUNT));
             EXPECT_FALSE(IsEnabled(w, IDC_ADV_RX_LABEL));
         },
         "SMPP - smsc:2775\tReceiveSingleConnection=Yes\tReceiverCount="},
        {"back to plain iso-8859-1",
         [](TestHost& h, Window* w) { h.Pick(w, IDC_ADV_CHARSET, "iso-8859-1 (Latin)"); },
         "SMPP - smsc:2775\tSMSCCharsetDefault="},
        {"Telstra", [](TestHost& h, Window* w) { h.Pick(w, IDC_ADV_CHARSET, "Telstra ASCII 437"); },
         "SMPP - smsc:2775\tSMSCCharset=Telstra\tSMSCCharsetDefault="},
        {"windowing puts 5 into an empty size",
         [](TestHost& h, Window* w) {
             // Turning windowing on fills an empty window size with 5, which then counts as a
             // change against the file.
             h.Click(w, IDC_ADV_ASYNC);
             EXPECT_EQ(GetText(w, IDC_ADV_WINDOW), "5");
             EXPECT_TRUE(IsEnabled(w, IDC_ADV_WINDOW));
         },
         "SMPP - smsc:2775\tWindowSize=5"},
    };
    // A fresh directory and host for each case keep state and recorded messages from leaking
    // between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir(kStored);
        TestHost host;
        std::string d = "SMPP - smsc:2775";
        intptr_t r = RunAdv(host, &d, [&](Window* w) {
            c.edit(host, w);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(d, c.expected);
        // A successful OK shows no message box and records no host failure.
        EXPECT_TRUE(host.Messages().empty());
        EXPECT_TRUE(host.Failures().empty());
    }
}

// When the file has a section but no LongSMSAlt, the box shows ticked and OK writes LongSMSAlt=No
// explicitly.
TEST(SmppAdvancedDialog, ExistingConnectionWithoutLongSmsAltReturnsNo) {
    GatewayDir dir("[SMPP - smsc:2775]\nGSMPack=Yes\nWindowSize=0\n");
    TestHost host;
    std::string d = "SMPP - smsc:2775";
    RunAdv(host, &d, [&](Window* w) {
        EXPECT_TRUE(IsChecked(w, IDC_ADV_LONG_PACKED));
        EXPECT_TRUE(IsChecked(w, IDC_ADV_GSMPACK));
        EXPECT_EQ(GetText(w, IDC_ADV_KEEPALIVE), "58");
        EXPECT_FALSE(IsChecked(w, IDC_ADV_ASYNC));  // a window size of 0 is no windowing
        host.Click(w, IDOK);
    });
    // The shown default keep-alive of 58 is not a change against an empty value; the stored
    // window size of 0 goes.
    EXPECT_EQ(d, "SMPP - smsc:2775\tLongSMSAlt=No\tWindowSize=");
}

// A refused count keeps the dialog open after OK, shows exactly one error box and moves focus to
// the field at fault. Cancel then returns 0.
TEST(SmppAdvancedDialog, SessionCountsAreChecked) {
    struct Case {
        const char* tx;
        const char* rx;
        const char* message;
        // Control id expected to hold the focus after the refusal.
        int focus;
    } cases[] = {
        {"x", "1", "# Sessions must be numeric", IDC_ADV_TX_COUNT},
        {"1", " -2", "# Sessions must be numeric", IDC_ADV_RX_COUNT},
        {"0", "0", "# Sessions cannot be zero", IDC_ADV_TX_COUNT},
        {" 00", "0abc", "# Sessions cannot be zero", IDC_ADV_TX_COUNT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tx) + " / " + c.rx);
        GatewayDir dir;
        TestHost host;
        std::string d = "SMPP - smsc:2775";
        intptr_t r = RunAdv(host, &d, [&](Window* w) {
            host.Type(w, IDC_ADV_TX_COUNT, c.tx);
            host.Type(w, IDC_ADV_RX_COUNT, c.rx);
            host.Click(w, IDOK);
            // Ended is false, showing that OK did not close the dialog.
            EXPECT_FALSE(host.Ended(w));
            EXPECT_EQ(GetFocus(w), c.focus);
            host.Click(w, IDCANCEL);
        });
        EXPECT_EQ(r, 0);
        EXPECT_EQ(d, "SMPP - smsc:2775");  // Cancel leaves the text alone
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, c.message);
        EXPECT_EQ(host.LastMessage().flags, unsigned(MB_OK | MB_ICONERROR));
    }
}

// Each stored set selects one list item, matched regardless of case. OK without edits adds text
// only when the stored form differs from what the dialog writes for that item.
TEST(SmppAdvancedDialog, CharacterSetsLoadAndSave) {
    struct Case {
        const char* stored;
        const char* item;
        const char* returned;  // after OK without changes
    } cases[] = {
        {"SMSCCharset=ia5\n", "IA5 (GSM)", ""},
        {"SMSCCharset=iso-8859-1\n", "iso-8859-1 (Latin)", ""},
        // "1" is a Yes value; the dialog writes it as "Yes".
        {"SMSCCharset=iso-8859-1\nSMSCCharsetDefault=1\n", "iso-8859-1 as Default",
         "\tSMSCCharsetDefault=Yes"},
        {"SMSCCharset=ISO-8859-15\n", "iso-8859-15 (Latin-9)", ""},
        {"SMSCCharset=roman8\n", "Roman8", ""},
        {"SMSCCharset=telstra\n", "Telstra ASCII 437", ""},
        // An unknown set shows as "Default", which removes it.
        {"SMSCCharset=utf-8\n", "Default", "\tSMSCCharset="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // LongSMSAlt=Yes is stored so that the missing-key rule does not add LongSMSAlt=No to
        // every result.
        GatewayDir dir(std::string("[SMPP - smsc:2775]\nLongSMSAlt=Yes\n") + c.stored);
        TestHost host;
        std::string d = "SMPP - smsc:2775";
        RunAdv(host, &d, [&](Window* w) {
            EXPECT_EQ(GetSelectedText(w, IDC_ADV_CHARSET), c.item);
            host.Click(w, IDOK);
        });
        EXPECT_EQ(d, std::string("SMPP - smsc:2775") + c.returned);
    }
    // With nothing stored, picking the default form writes both the set and the default flag.
    GatewayDir dir("[SMPP - smsc:2775]\nLongSMSAlt=Yes\n");
    TestHost host;
    std::string d = "SMPP - smsc:2775";
    RunAdv(host, &d, [&](Window* w) {
        host.Pick(w, IDC_ADV_CHARSET, "iso-8859-1 as Default");
        host.Click(w, IDOK);
    });
    EXPECT_EQ(d, "SMPP - smsc:2775\tSMSCCharset=iso-8859-1\tSMSCCharsetDefault=Yes");
}
