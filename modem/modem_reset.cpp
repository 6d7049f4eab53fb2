// Bringing a GSM modem into a usable state: the reset commands of the common modem families,
// switching the radio on, and waiting for the network and the SMS storage.
#include "modem/modem.h"
#include "ui/wait.h"

namespace {

constexpr size_t kReplySize = 500;
constexpr unsigned kReadSec = 10;
constexpr int kRegistrationTries = 18;
constexpr unsigned kRegistrationPauseMs = 5000;
constexpr int kStorageTries = 10;
constexpr unsigned kStoragePauseMs = 2000;

// Sends a command and reads its answer; false when the send failed or nothing came.
bool Ask(ModemChannel* ch, const char* command, std::string* reply) {
    if (!ModemSend(ch, command)) return false;
    return ModemRead(ch, reply, kReplySize, kReadSec) > 0;
}

bool AskOK(ModemChannel* ch, const char* command) {
    std::string reply;
    return Ask(ch, command, &reply) && ModemReplyIsOK(reply);
}

// The reset commands in the order tried: each line is a test command that must answer OK
// first (or none), then the command itself.
struct ResetCommand {
    const char* probe;
    const char* command;
};
const ResetCommand kResets[] = {
    {"AT*E2RESET=?\r", "AT*E2RESET\r"},  // Sony Ericsson family
    {nullptr, "AT!RESET\r"},             // Sierra Wireless family
    {nullptr, "AT+CFUN=1\r"},
};

// The full-functionality reset, when +CFUN lists its reset flag.
bool CfunReset(ModemChannel* ch) {
    std::string reply;
    if (!Ask(ch, "AT+CFUN=?\r", &reply) || !ModemReplyIsOK(reply)) return false;
    return CfunListsResetFlag(reply) && AskOK(ch, "AT+CFUN=1,1\r");
}

}  // namespace

bool ResetModem(ModemChannel* ch) {
    PostProgress("Resetting the modem...");
    if (CfunReset(ch)) return true;
    for (const ResetCommand& r : kResets) {
        if (r.probe && !AskOK(ch, r.probe)) continue;
        if (AskOK(ch, r.command)) return true;
    }
    return false;
}

bool EnsureRadioOn(ModemChannel* ch) {
    std::string reply;
    if (!Ask(ch, "AT+CFUN?\r", &reply)) return false;
    if (RadioIsOn(reply) != Tri::kNo) return false;  // on already, or not reported
    PostProgress("The radio is off: switching it on...");
    return AskOK(ch, "AT+CFUN=1\r");
}

bool WaitForNetwork(ModemChannel* ch) {
    EnsureRadioOn(ch);
    PostProgress("Waiting for the network...");
    for (int attempt = 0; attempt < kRegistrationTries; ++attempt) {
        std::string reply;
        if (!Ask(ch, "AT+COPS?\r", &reply)) return false;
        Tri registered = OperatorRegistered(reply);
        if (registered == Tri::kAbsent) continue;
        if (registered == Tri::kNo) {
            serial::SleepMs(kRegistrationPauseMs);
            continue;
        }
        for (int query = 0; query < kStorageTries; ++query) {
            if (!Ask(ch, "AT+CPMS?\r", &reply)) return false;
            if (reply.find("+CMS ERROR") == std::string::npos) return true;
            serial::SleepMs(kStoragePauseMs);
        }
        return false;
    }
    return false;
}
