// The slow paths of opening a modem, against the AT modem peer: a modem that never answers
// goes through the whole recovery and is released; one left in a data call is brought out of
// it, reset and found after its restart; one that answers only at 2400 bps is found by the
// last probe of the open.
#include <gtest/gtest.h>

#include "modem/modem.h"
#include "tests/modem/modem_fixture.h"
#include "tests/modem/modem_peer.h"
#include "ui/testhost.h"

namespace {

const char kPassed[] = "Modem successfully tested!";

std::vector<std::string> Texts(const TestHost& host) {
    std::vector<std::string> out;
    for (const ShownMessage& m : host.Messages()) out.push_back(m.text);
    return out;
}

}  // namespace

TEST(ModemRecovery, ASilentModemGoesThroughTheWholeRecoveryAndIsReleased) {
    ModemDir dir;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"silentOn": "*"})"));
    TestHost host;
    host.AnswerNext(IDOK);
    EXPECT_EQ(TestModem(nullptr, "COM3:", ""), 0);
    EXPECT_EQ(Texts(host),
              std::vector<std::string>{
                  "Unable to access modem, ensure that it is powered on and passes diagnostic "
                  "tests."});
    std::vector<std::string> sent = peer.Commands();
    // Six speeds at open, ten probes and five hang-ups in the recovery; no reset, since the
    // modem never answered.
    EXPECT_EQ(CountOf(sent, "ATE0V1"), 6 + 10);
    EXPECT_EQ(CountOf(sent, "ATH0"), 5);
    EXPECT_EQ(CountOf(sent, "AT+CFUN=?"), 0);
    EXPECT_TRUE(dir.Locks().empty());
    EXPECT_TRUE(OpensAgain(dir.Com(3)));
}

TEST(ModemRecovery, AModemInADataCallIsHungUpResetAndFound) {
    ModemDir dir;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"dataMode": true, "resetSilenceMs": 3000})"));
    TestHost host;
    for (int i = 0; i < 4; ++i) host.AnswerNext(IDOK);
    EXPECT_EQ(TestModem(nullptr, "COM3:", ""), 1);
    // Found by the recovery, again after the restart, and by the second open.
    EXPECT_EQ(Texts(host), (std::vector<std::string>{"Initialised modem at 115200 bps",
                                                     "Initialised modem at 115200 bps",
                                                     "Initialised modem at 115200 bps", kPassed}));
    std::vector<std::string> sent = peer.Commands();
    EXPECT_EQ(CountOf(sent, "ATH0"), 1);
    EXPECT_EQ(CountOf(sent, "AT+CFUN=1,1"), 1);
    EXPECT_TRUE(dir.Locks().empty());
}

TEST(ModemRecovery, A2400BpsModemIsFoundByTheLastProbeOfTheOpen) {
    ModemDir dir;
    ModemPeer peer;
    ASSERT_TRUE(peer.Start(dir.Com(3), R"({"speed": 2400})"));
    TestHost host;
    host.AnswerNext(IDOK);
    host.AnswerNext(IDOK);
    EXPECT_EQ(TestModem(nullptr, "COM3:", ""), 1);
    EXPECT_EQ(Texts(host), (std::vector<std::string>{"Initialised modem at 2400 bps", kPassed}));
    EXPECT_TRUE(peer.Saw("{\"speed\": 115200}"));
    EXPECT_TRUE(peer.Saw("{\"speed\": 9600}"));
}
