// The modem test: open, radio and network, PIN, initialisation, SMS service selection, message
// format, and a submission started and abandoned, with one message for the outcome.
#include "modem/modem.h"

#include <cctype>

#include "config/connections.h"
#include "config/settings.h"
#include "ui/msgbox.h"
#include "ui/wait.h"

namespace {

constexpr size_t kReplySize = 500;
constexpr int kServiceAttempts = 8;
constexpr unsigned kServicePauseMs = 5000;
constexpr unsigned kAbandonPauseMs = 100;
// How much of an answer that is no prompt a message shows.
constexpr size_t kShownGarbage = 120;

// The messages of one command: send failed, nothing read, reply not OK (empty = no such check).
struct StepTexts {
    const char* sendFailed;
    const char* noAnswer;
    const char* notOk;
};

const StepTexts kInitialization = {"Unable to send initialization command to modem",
                                   "Error waiting for initialization response from modem",
                                   "Error initializing modem --\r\n\r\n"};
const StepTexts kInitial = {"Unable to send initial command to modem",
                            "Error waiting for initial response from modem",
                            "Error initialising modem --\r\n\r\n"};
const StepTexts kSmsService = {"Unable to send SMS initialization command to modem",
                               "Error waiting for SMS initialization response from modem", ""};
const StepTexts kPduMode = {"Unable to send SMS PDU mode initialization command to modem",
                            "Error waiting for SMS PDU mode initialization response from modem",
                            ""};

const char kSendCommandFailed[] = "Unable to send SMS message command to modem";

struct Test {
    Window* owner = nullptr;
    ModemChannel ch;
    std::string reply;
    // The one message of the outcome, shown once the port is released.
    std::string outcome;
    unsigned outcomeFlags = MB_OK | MB_ICONERROR;
};

// The reply as a failure message shows it, with the meaning of a +CME/+CMS error number.
std::string WithReply(const std::string& text, const std::string& reply) {
    std::string out = text + PrintableReply(reply);
    std::string meaning = AtErrorMeaning(reply);
    if (!meaning.empty()) out += "\r\n\r\n" + meaning;
    return out;
}

bool Fail(Test* t, const std::string& text) {
    t->outcome = text;
    t->outcomeFlags = MB_OK | MB_ICONERROR;
    return false;
}

enum class Step { kOk, kNotOk, kFailed };

// Sends the command and reads for timeoutSec; a failed send or an empty read shows its message
// and fails the test.
Step Command(Test* t, const char* command, unsigned timeoutSec, const StepTexts& texts) {
    if (!ModemSend(&t->ch, command)) {
        Fail(t, texts.sendFailed + LineFailureNote(t->ch));
        return Step::kFailed;
    }
    if (ModemRead(&t->ch, &t->reply, kReplySize, timeoutSec) == 0) {
        Fail(t, texts.noAnswer + LineFailureNote(t->ch));
        return Step::kFailed;
    }
    if (ModemReplyIsOK(t->reply)) return Step::kOk;
    if (*texts.notOk) {
        Fail(t, WithReply(texts.notOk, t->reply));
        return Step::kFailed;
    }
    return Step::kNotOk;
}

bool ContainsNoCase(const std::string& text, const char* word) {
    std::string upper = text;
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    return upper.find(word) != std::string::npos;
}

// A SIM PIN is digits; anything else could end the command line and start another.
bool PinIsDigits(const std::string& pin) {
    for (char c : pin)
        if (c < '0' || c > '9') return false;
    return true;
}

// Step 3. False when the test has failed.
bool EnterPin(Test* t, const std::string& pin) {
    ModemSend(&t->ch, "AT+CPIN?\r");
    ModemRead(&t->ch, &t->reply, kReplySize, 5);
    if (ContainsNoCase(t->reply, "READY")) return true;
    if (!PinIsDigits(pin))
        return Fail(t, WithReply("Invalid PIN --\r\n\r\n", t->reply) +
                           "\r\n\r\nA SIM PIN is made of digits only; it was not sent.");
    if (!ModemSend(&t->ch, "AT+CPIN=\"" + pin + "\"\r")) return true;
    ModemRead(&t->ch, &t->reply, kReplySize, 30);
    if (!ModemReplyIsOK(t->reply))
        return Fail(t, WithReply("Invalid PIN --\r\n\r\n", t->reply) + LineFailureNote(t->ch));
    ModemSend(&t->ch, "AT+CPIN?\r");
    ModemRead(&t->ch, &t->reply, kReplySize, 25);
    return true;
}

// Step 5.3: the service selection was refused. When the radio has just been switched on, the
// network is awaited and the selection tried again; the test goes on whatever comes of it.
void RetryServiceSelection(Test* t) {
    if (!EnsureRadioOn(&t->ch)) return;
    WaitForNetwork(&t->ch);
    static const char* const kTries[] = {"AT+CSMS=0\r", "AT+CSMS=128\r", "AT+CSMS?\r"};
    for (int attempt = 0; attempt < kServiceAttempts; ++attempt) {
        serial::SleepMs(kServicePauseMs);
        for (const char* command : kTries) {
            if (!ModemSend(&t->ch, command) || ModemRead(&t->ch, &t->reply, kReplySize, 30) == 0)
                break;  // this attempt ends early
            bool query = command[7] == '?';
            if (ModemReplyIsOK(t->reply) && (!query || ContainsNoCase(t->reply, "+CSMS:"))) return;
        }
    }
}

// Step 6.2 / 6.3: the submission command; false when the modem refused it. The modem is ready
// for the message when it prompts for it or says nothing; anything else (an error, OK, or bytes
// that are no prompt at all) means it would not take one.
bool StartSubmission(Test* t, const char* command, const char* refusal) {
    if (!ModemSend(&t->ch, command)) return Fail(t, kSendCommandFailed + LineFailureNote(t->ch));
    // The prompt is no final result code: the whole wait passes, so that an error the modem
    // sends after its prompt still fails the test.
    size_t n = ModemRead(&t->ch, &t->reply, kReplySize, 5);
    bool refused = ModemReplyIsOK(t->reply) || t->reply.find("ERROR") != std::string::npos;
    if (n == 0 || (!refused && ReplyHasPrompt(t->reply))) return true;
    std::string text = refusal;
    std::string meaning = AtErrorMeaning(t->reply);
    if (!meaning.empty())
        text += "\r\n\r\n" + meaning;
    else if (!refused)
        text += "\r\n\r\n" + PrintableReply(t->reply.substr(0, kShownGarbage)) +
                (t->reply.size() > kShownGarbage ? "..." : "");
    return Fail(t, text);
}

bool MessageFormat(Test* t) {
    Step pdu = Command(t, "AT+CMGF=0\r", 30, kPduMode);
    if (pdu == Step::kFailed) return false;
    if (pdu == Step::kOk)
        return StartSubmission(
            t, "AT+CMGS=86\r",
            "Modem does not properly support command for sending SMS (AT+CMGS - PDU mode)");
    // Text mode; its own failures are warnings only.
    if (!ModemSend(&t->ch, "AT+CMGF=1\r"))
        ModemMessage(t->owner, "Unable to send SMS text mode initialization command to modem",
                     MB_OK | MB_ICONERROR);
    else if (ModemRead(&t->ch, &t->reply, kReplySize, 30) == 0)
        ModemMessage(t->owner, "Error waiting for SMS text mode initialization response from modem",
                     MB_OK | MB_ICONERROR);
    return StartSubmission(
        t, "AT+CMGS=\"123456789\"\r",
        "Modem does not properly support command for sending SMS (AT+CMGS - text mode)");
}

// Steps 2 to 7 on the open modem.
bool RunSteps(Test* t, const std::string& pin) {
    ApplyTestTimeouts(&t->ch);
    if (EnsureRadioOn(&t->ch)) WaitForNetwork(&t->ch);
    if (!pin.empty() && !EnterPin(t, pin)) return false;
    if (Command(t, "ATE0V1\r", 30, kInitialization) != Step::kOk) return false;
    if (Command(t, "ATE0V1\r", 30, kInitial) != Step::kOk) return false;
    Step service = Command(t, "AT+CSMS=0\r", 30, kSmsService);
    if (service == Step::kFailed) return false;
    if (service == Step::kNotOk) {
        service = Command(t, "AT+CSMS=128\r", 30, kSmsService);
        if (service == Step::kFailed) return false;
        if (service == Step::kNotOk) RetryServiceSelection(t);
    }
    if (!MessageFormat(t)) return false;
    // Abandon the submission: nothing reaches the network.
    ModemSend(&t->ch, "\x1b");
    serial::SleepMs(kAbandonPauseMs);
    ModemSend(&t->ch, "\r");
    serial::SleepMs(kAbandonPauseMs);
    ModemSend(&t->ch, "AT\r");
    ModemRead(&t->ch, &t->reply, kReplySize, 5);
    t->outcome = "Modem successfully tested!";
    t->outcomeFlags = MB_OK | MB_ICONINFORMATION;
    return true;
}

}  // namespace

int TestModem(Window* owner, const std::string& name, const std::string& pin) {
    Test t;
    t.owner = owner;
    BeginModemWait();
    PostProgress("Testing the modem " + name + "...");
    if (!OpenModem(name, pin, &t.ch)) {
        EndModemWait();
        ModemMessage(owner,
                     "Unable to access modem, ensure that it is powered on and passes diagnostic "
                     "tests.",
                     MB_OK | MB_ICONERROR);
        return 0;
    }
    bool passed = RunSteps(&t, pin);
    CloseModem(&t.ch);
    EndModemWait();
    ModemMessage(owner, t.outcome, t.outcomeFlags);
    return passed ? 1 : 0;
}

void TestModemConnection(Window* owner, const std::string& connectionName) {
    std::string pin = ReadSetting(ConnectionSection(connectionName), "PIN");
    TestModem(owner, connectionName, pin);
}
