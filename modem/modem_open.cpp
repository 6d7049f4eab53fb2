// Opening a modem by its connection name: the port taken for this program alone, the speed at
// which the modem answers, the recovery of a modem that does not answer (out of a data call,
// reset, probed again), and the messages that say why a port cannot be used.
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "modem/ipmodem.h"
#include "modem/modem.h"
#include "ui/msgbox.h"
#include "ui/wait.h"

namespace {

// Speeds of the first probe, in order.
const unsigned kOpenSpeeds[] = {115200, 57600, 38400, 19200, 9600, 2400};
// The recovery's order: 0 stands for "+++ATH0" (escape from a data call and hang up).
const unsigned kRecoverySteps[] = {115200, 0,     115200, 57600, 0,    57600, 38400, 0,
                                   38400,  19200, 0,      19200, 9600, 0,     9600};
constexpr unsigned kRestartPauseMs = 15000;
constexpr size_t kMessageLimit = 500;
constexpr size_t kMaxPortName = 100;

IPModemOpener g_ipOpener = OpenIPModem;

std::string HolderText(const serial::Holder& h) {
    return (h.command.empty() ? std::string("a process") : h.command) + " (pid " +
           std::to_string(h.pid) + ")";
}

const char kModemManagerHint[] =
    "ModemManager takes USB modems for itself: stop it (systemctl stop ModemManager) or let it "
    "leave this modem alone (udev property ID_MM_DEVICE_IGNORE=1).";

// Who holds a busy port, and what to do when it is ModemManager.
std::string BusyDetail(const std::string& device, const std::vector<serial::Holder>& holders) {
    std::string text;
    bool modemManager = false;
    for (size_t i = 0; i < holders.size(); ++i) {
        text += (i == 0 ? "\r\n" + device + " is held by " : std::string(", ")) +
                HolderText(holders[i]);
        modemManager = modemManager || holders[i].command == "ModemManager";
    }
    if (!holders.empty()) text += ".";
    if (holders.empty()) {
        int pid = serial::FindProcessNamed("ModemManager");
        if (pid > 0) {
            text += "\r\nModemManager is running (pid " + std::to_string(pid) +
                    ") and may be the holder.";
            modemManager = true;
        }
    }
    if (modemManager) text += std::string("\r\n") + kModemManagerHint;
    return text;
}

std::string PermissionDetail(const std::string& device) {
    std::string group = serial::DeviceGroup(device);
    if (group.empty() || group == "root") group = "dialout";
    std::string user = serial::UserName();
    return "\r\nThe account " + user + " may not use " + device + ": add it to the " + group +
           " group (usermod -aG " + group + " " + user + ") and log in again.";
}

// "Unable to access modem at COM3: -- Error D -- Permission denied" and what it means here.
std::string AccessErrorText(const std::string& portName, const std::string& path,
                            const serial::OpenFailure& f) {
    char head[160];
    snprintf(head, sizeof head, "Unable to access modem at %s -- Error %X -- ",
             portName.substr(0, kMaxPortName).c_str(), unsigned(f.err));
    std::string text = std::string(head) + strerror(f.err);
    if (f.err == EBUSY) text += "\r\nAnother application is already using this device.";
    if (!path.empty() && path != portName) text += "\r\n" + portName + " is " + path + ".";
    std::string device = f.device.empty() ? path : f.device;
    if (f.err == EBUSY) text += BusyDetail(device, f.holders);
    if (f.err == EACCES || f.err == EPERM) text += PermissionDetail(device);
    if (f.err == ENOENT && path.empty())
        text +=
            "\r\nNo modem of this name is in /dev/serial/by-id/ or the data directory's "
            "MODEMS folder: is it plugged in?";
    if (text.size() > kMessageLimit) text.resize(kMessageLimit);
    return text;
}

// The port's line settings cannot be read: it is no serial port.
bool NotAPort(const std::string& path, int err) {
    ModemMessage(
        nullptr,
        "GetCommState Failed\r\n\r\n" + path + " is not a serial port (" + strerror(err) + ")",
        MB_OK);
    return false;
}

// Opens the port behind a (non-IP) modem name and reads its state; the messages of a failure
// have been shown when it returns false.
bool OpenModemPort(const std::string& portName, ModemChannel* ch) {
    *ch = ModemChannel();
    std::string path;
    serial::OpenFailure failure;
    if (!ModemNamePath(portName, &path)) {
        failure.err = ENOENT;
        ModemMessage(nullptr, AccessErrorText(portName, "", failure),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    PostProgress("Opening " + portName + (path != portName ? " (" + path + ")" : "") + "...");
    if (!serial::Open(path, &ch->port, &failure)) {
        PostProgress(std::string("   ") + strerror(failure.err));
        if (failure.err == ENOTTY) return NotAPort(path, failure.err);
        ModemMessage(nullptr, AccessErrorText(portName, path, failure),
                     MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
        return false;
    }
    if (!ch->port.lockNote.empty())
        PostProgress("No lock file: " + ch->port.lockNote +
                     "; the port is kept by exclusive mode alone");
    int err = 0;
    if (!serial::GetState(ch->port, &err)) {
        serial::Close(&ch->port);
        return NotAPort(path, err);
    }
    ch->kind = ModemKind::kSerial;
    ch->fd = ch->port.fd;
    ch->portName = portName;
    ApplyOpenTimeouts(ch);
    return true;
}

void HangUp(ModemChannel* ch) {
    ModemSend(ch, "+++ATH0\r");
    std::string reply;
    ModemRead(ch, &reply, 500, 1);
}

// One pass of the recovery's probes; true when any answered.
bool RecoveryProbes(ModemChannel* ch) {
    for (unsigned step : kRecoverySteps) {
        if (step == 0)
            HangUp(ch);
        else if (ProbeModemSpeed(ch, step))
            return true;
    }
    return false;
}

}  // namespace

void SetIPModemOpener(IPModemOpener opener) {
    g_ipOpener = opener ? opener : OpenIPModem;
}

bool ProbeModemSpeed(ModemChannel* ch, unsigned speed) {
    int err = 0;
    if (!serial::SpeedSupported(speed) || !serial::SetLineFormat(&ch->port, speed, &err))
        return false;
    PostProgress("Trying " + std::to_string(speed) + " bps...");
    std::string reply;
    ModemSend(ch, "\r");
    ModemRead(ch, &reply, 500, 1);
    ModemSend(ch, "ATE0V1\r");
    if (ModemRead(ch, &reply, 500, 5) == 0 || !ModemReplyIsOK(reply)) return false;
    ModemMessage(nullptr, "Initialised modem at " + std::to_string(speed) + " bps",
                 MB_OK | MB_ICONINFORMATION);
    return true;
}

bool OpenModem(const std::string& name, const std::string& pin, ModemChannel* ch) {
    *ch = ModemChannel();
    // No second attempt for an IP modem: the server is not a port that can be recovered.
    if (StartsWithNoCase(name, "IPModem - ")) return g_ipOpener(name, ch);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        if (!OpenModemPort(name, ch)) return false;
        for (unsigned speed : kOpenSpeeds)
            if (ProbeModemSpeed(ch, speed)) return true;
        CloseModem(ch);
        if (attempt == 2 || !RecoverModemPort(name, pin)) break;
        PostProgress("The modem answered: opening it again...");
    }
    return false;
}

void CloseModem(ModemChannel* ch) {
    if (ch->kind == ModemKind::kSerial) {
        serial::Close(&ch->port);
    } else if (ch->fd >= 0) {
        serial::CloseDescriptor(ch->fd);
        ch->telnet = TelnetSession();  // the password and unread data go with the connection
    }
    ch->fd = -1;
}

bool RecoverModemPort(const std::string& portName, const std::string& pin) {
    (void)pin;  // handed on by the caller; a reset needs none
    std::string name = portName.substr(0, kMaxPortName);
    if (StartsWithNoCase(name, "COM") && (name.empty() || name.back() != ':')) name += ':';
    PostProgress("The modem did not answer: trying to recover " + name + "...");
    bool answered = false;
    bool resetDone = false;
    for (;;) {
        ModemChannel ch;
        if (!OpenModemPort(name, &ch)) return answered;
        bool now = RecoveryProbes(&ch);
        answered = answered || now;
        if (now && !resetDone) {
            resetDone = true;
            bool reset = ResetModem(&ch);
            if (reset) {
                CloseModem(&ch);
                PostProgress("Waiting 15 s for the modem to restart...");
                serial::SleepMs(kRestartPauseMs);
                continue;
            }
        }
        CloseModem(&ch);
        return answered;
    }
}
