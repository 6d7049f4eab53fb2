// Opening an IP modem: the connection to the modem server, the login, the connection's
// scripted steps and the check that a modem answers, with the message of every failure.
#include <cstring>

#include "config/connections.h"
#include "config/line_breaks.h"
#include "config/settings.h"
#include "libs/smsuser/sockets.h"
#include "modem/ipmodem.h"
#include "platform/tcp_stream.h"
#include "ui/msgbox.h"
#include "ui/wait.h"

namespace {

constexpr std::string_view kPrefix = "IPModem - ";
// The prompts of the login. "login" is the word Unix login programs print ("host login: ").
const char kUserPrompts[] = "Username+++User name+++User+++Login+++login";
const char kPasswordPrompts[] = "Password+++pass";
constexpr unsigned kLoginWaitSec = 10;
constexpr unsigned kScriptWaitSec = 30;
constexpr unsigned kModemWaitSec = 30;
constexpr unsigned kScriptSteps = 1000;
constexpr unsigned kAfterScriptSendMs = 1000;
constexpr unsigned kSettleMs = 3000;
constexpr unsigned kAfterCrMs = 1000;
constexpr unsigned kAfterEchoOnMs = 100;
// The server's words when it asks for a login nobody configured.
const char* const kLoginWords[] = {"USERNAME", "USER", "LOGIN"};

const char kWaitingForOk[] = "IP Modem connection failed, waiting for prompt:  OK";

struct Session {
    std::string name;
    std::string section;
    ModemChannel* ch = nullptr;
    std::string received;
    bool loggedIn = false;  // a user name was sent
};

void Show(const std::string& text) {
    ModemMessage(nullptr, text, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// Closes the connection first, so that the server is free again while the message shows.
bool Fail(Session* s, const std::string& text) {
    std::string note = LineFailureNote(*s->ch);
    CloseModem(s->ch);
    Show(text + note);
    return false;
}

bool Send(Session* s, std::string_view text) {
    return ModemSend(s->ch, text);
}

bool ContainsWordNoCase(const std::string& text, const char* upperWord) {
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return upper.find(upperWord) != std::string::npos;
}

bool AsksForLogin(const std::string& received) {
    for (const char* word : kLoginWords)
        if (ContainsWordNoCase(received, word)) return true;
    return false;
}

bool Connect(Session* s) {
    std::string target = s->name.substr(kPrefix.size());
    HostPort hp = SplitHostPort(target);
    if (hp.port == 0) {
        Show("Cannot parse port number for IP Modem - " + target);
        return false;
    }
    int sock = IPV6OpenSocket(0, 0);
    if (sock < 0) {
        Show(std::string("IP Modem Failure -- General Socket Error\r\n\r\n") + strerror(errno));
        return false;
    }
    std::string where = hp.host + ":" + std::to_string(hp.port);
    PostProgress("Connecting to " + where + "...");
    int r = IPV6ConnectToINetServer(sock, hp.host.c_str(), static_cast<unsigned short>(hp.port));
    if (r != 0) {
        serial::CloseDescriptor(sock);
        PostProgress(std::string("   ") + IPV6SocketErrorText(r));
        Show("Cannot connect to IP Modem at " + where + "\r\n\r\n" + IPV6SocketErrorText(r));
        return false;
    }
    s->ch->kind = ModemKind::kSocket;
    s->ch->fd = sock;
    s->ch->portName = s->name;
    int err = 0;
    if (!tcp::MakeInteractive(sock, &err)) {
        CloseModem(s->ch);
        Show(std::string("IP Modem Failure -- General Socket Error\r\n\r\n") + strerror(err));
        return false;
    }
    PostProgress("   connected");
    return true;
}

// The login prompts, when the section holds a user name and a password.
bool LogIn(Session* s) {
    std::string user = ReadSetting(s->section, "Username");
    if (!user.empty()) {
        if (!WaitForPrompt(s->ch, &s->received, kUserPrompts, kLoginWaitSec))
            return Fail(s, "IP Modem connection failed, waiting for login/username prompt");
        Send(s, user + "\r\n");
        s->loggedIn = true;
    }
    std::string password = ReadSetting(s->section, "Password");
    if (!password.empty()) {
        if (!WaitForPrompt(s->ch, &s->received, kPasswordPrompts, kLoginWaitSec))
            return Fail(s, "IP Modem connection failed, waiting for password prompt");
        s->ch->telnet.secret = password;
        Send(s, password + "\r\n");
    }
    return true;
}

bool RunScript(Session* s) {
    for (unsigned n = 1; n <= kScriptSteps; ++n) {
        std::string waitFor = ReadSetting(s->section, "IPModemInitWaitFor" + std::to_string(n));
        if (waitFor.empty()) break;
        std::string prompts = UnescapeLineBreaks(waitFor);
        if (!WaitForPrompt(s->ch, &s->received, prompts, kScriptWaitSec))
            return Fail(s, "IP Modem connection failed, waiting for prompt:  " + prompts);
        std::string send = ReadSetting(s->section, "IPModemInitSend" + std::to_string(n));
        if (send.empty()) continue;
        Send(s, UnescapeLineBreaks(send));
        serial::SleepMs(kAfterScriptSendMs);
    }
    return true;
}

bool WaitForOk(Session* s) {
    return WaitForPrompt(s->ch, &s->received, "OK", kModemWaitSec) > 0;
}

// A modem behind the server answers AT commands.
bool CheckModem(Session* s) {
    PostProgress("Waiting for the modem server to settle...");
    serial::SleepMs(kSettleMs);
    // Discarded as DrainModemInput does, but kept for the login check below.
    std::string drained = DrainIPModem(s->ch);
    Send(s, "\r");
    serial::SleepMs(kAfterCrMs);
    Send(s, "\r");
    serial::SleepMs(kAfterCrMs);
    Send(s, "ATE1\r");
    serial::SleepMs(kAfterEchoOnMs);
    if (WaitForOk(s)) {
        Send(s, "AT\r");
        return WaitForOk(s) || Fail(s, kWaitingForOk);
    }
    if (AsksForLogin(drained + s->received)) {
        // With a user name configured, a second login prompt means the login was refused.
        if (s->loggedIn)
            return Fail(s,
                        "IP Modem login failed: the modem server asks for the login again.\r\n"
                        "Check the Username= and Password= settings under [" +
                            s->section + "] in SMSGW.INI.");
        return Fail(s,
                    "IP Modem requires username for connection.\r\nEdit SMSGW.INI, and add "
                    "Username= setting under [" +
                        s->section + "] header.");
    }
    if (s->ch->lastError != 0) return Fail(s, kWaitingForOk);
    // The modem may only have needed a moment longer: one more try after saying so.
    Show(kWaitingForOk);
    Send(s, "AT\r");
    return WaitForOk(s) || Fail(s, kWaitingForOk);
}

}  // namespace

bool OpenIPModem(const std::string& connectionName, ModemChannel* ch) {
    *ch = ModemChannel();
    Session s;
    s.name = connectionName;
    s.section = ConnectionSection(connectionName);
    s.ch = ch;
    PostProgress("Opening the IP modem " + connectionName + "...");
    return Connect(&s) && LogIn(&s) && RunScript(&s) && CheckModem(&s);
}
