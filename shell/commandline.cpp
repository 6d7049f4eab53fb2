// The command line: switches found by substring anywhere in the line (letters compared without
// regard to case), quiet mode, the action table in its order, and deleting configuration data.
// The exit status says whether the action did what it names (0) or not (1), so that an
// installer's script can tell.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "config/directories.h"
#include "platform/service.h"
#include "service/service.h"
#include "shell/companions.h"
#include "shell/shell.h"
#include "ui/msgbox.h"

namespace {

const char* const kInstalled = "Service successfully installed!";
const char* const kInstallFailed = "Service installation failed!";
const char* const kRemoved = "Service successfully removed!";
const char* const kRemoveFailed = "Service removal failed!";

enum class Action {
    InstallSms,
    InstallMms,
    RemoveSms,
    RemoveMms,
    StopSms,
    StartSms,
    RestartSms,
    StopMms,
    StartMms,
    RestartMms,
    DeleteDataDir,
    InstallAll,
    RemoveAll,
};

struct SwitchRow {
    const char* switches[4];
    Action action;
    const char* summary;  // one line of the usage text
};

// In this order: the short forms "/I", "-I", "/R" and "-R" come last, after every long switch
// that contains them.
const SwitchRow kSwitchTable[] = {
    {{"-INSTALLSMSSERVICE", "/INSTALLSMSSERVICE"},
     Action::InstallSms,
     "install and start the gateway service"},
    {{"-INSTALLMMSSERVICE", "/INSTALLMMSSERVICE"},
     Action::InstallMms,
     "install and start the MMSC service"},
    {{"-REMOVESMSSERVICE", "/REMOVESMSSERVICE"},
     Action::RemoveSms,
     "stop and remove the gateway service"},
    {{"-REMOVEMMSSERVICE", "/REMOVEMMSSERVICE"},
     Action::RemoveMms,
     "stop and remove the MMSC service"},
    {{"-STOPSMSSERVICE", "/STOPSMSSERVICE"}, Action::StopSms, "stop the gateway service"},
    {{"-STARTSMSSERVICE", "/STARTSMSSERVICE"}, Action::StartSms, "start the gateway service"},
    {{"-RESTARTSMSSERVICE", "/RESTARTSMSSERVICE"},
     Action::RestartSms,
     "restart the gateway service (every open console reloads)"},
    {{"-STOPMMSSERVICE", "/STOPMMSSERVICE"}, Action::StopMms, "stop the MMSC service"},
    {{"-STARTMMSSERVICE", "/STARTMMSSERVICE"}, Action::StartMms, "start the MMSC service"},
    {{"-RESTARTMMSSERVICE", "/RESTARTMMSSERVICE"}, Action::RestartMms, "restart the MMSC service"},
    {{"-DELETEDATADIR", "/DELETEDATADIR"},
     Action::DeleteDataDir,
     "ask, then delete the private data directory"},
    {{"-INSTALLSERVICE", "/INSTALLSERVICE", "/I", "-I"},
     Action::InstallAll,
     "install and start both services"},
    {{"-REMOVESERVICE", "/REMOVESERVICE", "/R", "-R"},
     Action::RemoveAll,
     "remove both services, then offer to delete the configuration"},
};

const char* const kQuietSwitches[] = {"-QUIET", "/QUIET", "/Q", "-Q"};

// Words that ask for the usage text. Each is a whole word of the line, and none holds a switch
// the matching would take, so asking for help never runs an action.
const char* const kHelpWords[] = {"--help", "-h", "/?"};

const char* const kEnvironmentHelp =
    "The console's own settings are environment variables, never words of the command line:\n"
    "  VELMSMS_DATA_DIR      data directory (default /var/lib/velmsms/ for root,\n"
    "                        else ~/.local/share/velmsms/)\n"
    "  VELMSMS_PRIVATE_DIR   private data directory (default: the data directory)\n"
    "  VELMSMS_LOG_DIR       the gateway's log directory (default: the data directory)\n"
    "  VELMSMS_CONSOLE_ADDR  address of the console's window (default 127.0.0.1:8810)\n"
    "  VELMSMS_NO_BROWSER    set: print the window's address, open no browser\n";

// The slash forms of a row ("/INSTALLSERVICE, /I"); the dash forms are said once for all.
std::string SlashForms(const SwitchRow& row) {
    std::string out;
    for (const char* sw : row.switches) {
        if (!sw || sw[0] != '/') continue;
        if (!out.empty()) out += ", ";
        out += sw;
    }
    return out;
}

void AppendRow(std::string* out, const std::string& switches, const char* summary) {
    std::string line = "  " + switches;
    line.resize(std::max<size_t>(line.size() + 2, 26), ' ');
    *out += line + summary + "\n";
}

bool gQuiet = false;

// The result box of an install or remove: information icon on success, error icon on failure,
// both in front; none in quiet mode. Returns ok.
bool ResultBox(bool ok, const char* success, const char* failure) {
    if (!gQuiet)
        MessageBox(nullptr, ok ? success : failure, kProgramTitle,
                   (ok ? MB_ICONINFORMATION : MB_ICONERROR) | MB_SETFOREGROUND);
    return ok;
}

using MmscServiceFn = int (*)(int);

// An MMSC service call in command-line mode. Without the MMSC library there is nothing to
// call: a failure, said outside quiet mode so that the administrator knows why.
bool MmscCall(MmscServiceFn MmscCalls::*member) {
    const MmscCalls* m = MmscLibrary();
    if (!m) {
        if (!gQuiet)
            MessageBox(nullptr,
                       "The MMSC service cannot be controlled: the MMSC library libmmscdll.so is "
                       "not in the program directory or cannot be loaded.",
                       kProgramTitle, MB_ICONERROR);
        return false;
    }
    return (m->*member)(kCommandLineMode) != 0;
}

// Without systemd the services are run by this program's supervisor, which nothing starts at
// boot: said once per install, on stderr, even in quiet mode (an installer's log should show it).
bool InstallNoted(bool ok) {
    static bool noted = false;
    if (ok && !noted && svcmgr::ChooseBackend() == svcmgr::Backend::Supervisor) {
        noted = true;
        std::fputs(
            "velmsms-config: this host does not run systemd, so the services run now but nothing "
            "starts them again after a reboot. Have the system's start-up run "
            "\"velmsms-config /STARTSMSSERVICE /Q\" (and /STARTMMSSERVICE) as root.\n",
            stderr);
    }
    return ok;
}

// Case-insensitive comparison of two directory texts.
bool SameDirectory(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Carries out one action; true when it did what it names (the exit status is 0 then).
bool RunAction(Action a) {
    switch (a) {
        case Action::InstallSms:
            return InstallNoted(
                ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed));
        case Action::InstallMms:
            return InstallNoted(
                ResultBox(MmscCall(&MmscCalls::InstallService), kInstalled, kInstallFailed));
        case Action::RemoveSms:
            return ResultBox(RemoveGatewayService(kCommandLineMode), kRemoved, kRemoveFailed);
        case Action::RemoveMms:
            return ResultBox(MmscCall(&MmscCalls::RemoveService), kRemoved, kRemoveFailed);
        case Action::StopSms:
            return StopGatewayService(kCommandLineMode);
        case Action::StartSms:
            return StartGatewayService(kCommandLineMode);
        case Action::RestartSms:
            return RestartGatewayService(kCommandLineMode);
        case Action::StopMms:
            return MmscCall(&MmscCalls::StopService);
        case Action::StartMms:
            return MmscCall(&MmscCalls::StartService);
        case Action::RestartMms:
            return MmscCall(&MmscCalls::RestartService);
        case Action::DeleteDataDir: {
            // Asked for by name: only a deletion counts as done.
            DeleteOutcome d = DeleteConfigurationData();
            if (d == DeleteOutcome::NotAsked && !gQuiet)
                MessageBox(nullptr,
                           "The configuration files are not deleted: the private data directory "
                           "is the program directory " +
                               ProgramDirectory() + ".",
                           kProgramTitle, MB_ICONERROR);
            return d == DeleteOutcome::Deleted;
        }
        case Action::InstallAll:
            MmscCall(&MmscCalls::InstallService);  // its result is not reported
            return InstallNoted(
                ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed));
        case Action::RemoveAll: {
            MmscCall(&MmscCalls::RemoveService);  // its result is not reported
            bool ok = ResultBox(RemoveGatewayService(kCommandLineMode), kRemoved, kRemoveFailed);
            // Declining the offer is no failure of the removal; a deletion that failed is.
            if (ok && !gQuiet) ok = DeleteConfigurationData() != DeleteOutcome::Failed;
            return ok;
        }
    }
    return false;
}

}  // namespace

bool QuietMode() {
    return gQuiet;
}

std::vector<std::string> AllSwitches() {
    std::vector<std::string> all(std::begin(kQuietSwitches), std::end(kQuietSwitches));
    for (const SwitchRow& row : kSwitchTable)
        for (const char* sw : row.switches)
            if (sw) all.push_back(sw);
    return all;
}

bool IsHelpRequest(std::string_view line) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        std::string_view word = line.substr(start, i - start);
        for (const char* h : kHelpWords)
            if (!word.empty() && word == h) return true;
    }
    return false;
}

bool NamesNoSwitch(std::string_view line) {
    bool blank = true;
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return false;
    for (const std::string& sw : AllSwitches())
        if (HasSwitch(line, sw)) return false;
    return true;
}

std::string UsageText() {
    std::string t =
        "Usage: velmsms-config [SWITCH]\n"
        "\n"
        "Without a switch the console starts and opens its window in the browser. With a\n"
        "switch it carries out one service action, shows no window and exits: status 0 when\n"
        "the action did what it names, 1 when it did not.\n"
        "\n"
        "Switches, tried in this order (the first one found runs):\n";
    for (const SwitchRow& row : kSwitchTable) AppendRow(&t, SlashForms(row), row.summary);
    AppendRow(&t, "/QUIET, /Q", "with any switch: no result messages");
    AppendRow(&t, "--help, -h", "print this text and exit");
    t += "Every switch also works with '-' in place of '/'.\n"
         "\n"
         "WARNING: the command line is not split into words. Each switch is looked for as a\n"
         "substring anywhere in the whole line, letters compared without regard to case, so a\n"
         "word that merely contains one runs its action: \"--reload\" and \"/RESTARTSERVICE\"\n"
         "contain \"-R\" and \"/R\" and remove both services; \"-quick\" turns on quiet mode.\n"
         "Type switches exactly as listed.\n"
         "\n";
    t += kEnvironmentHelp;
    return t;
}

bool HasSwitch(std::string_view line, std::string_view sw) {
    if (sw.empty() || sw.size() > line.size()) return false;
    for (size_t i = 0; i + sw.size() <= line.size(); ++i) {
        size_t k = 0;
        while (k < sw.size() && std::toupper(static_cast<unsigned char>(line[i + k])) ==
                                    std::toupper(static_cast<unsigned char>(sw[k])))
            ++k;
        if (k == sw.size()) return true;
    }
    return false;
}

bool HasQuietSwitch(std::string_view line) {
    for (const char* q : kQuietSwitches)
        if (HasSwitch(line, q)) return true;
    return false;
}

bool RunCommandLineAction(std::string_view line, int* exitCode) {
    gQuiet = HasQuietSwitch(line);
    for (const SwitchRow& row : kSwitchTable) {
        for (const char* sw : row.switches) {
            if (sw && HasSwitch(line, sw)) {
                *exitCode = RunAction(row.action) ? 0 : 1;
                return true;
            }
        }
    }
    return false;
}

DeleteOutcome DeleteConfigurationData() {
    std::string priv = PrivateDataDirectory();
    std::string prog = ProgramDirectory();
    if (SameDirectory(priv, prog)) return DeleteOutcome::NotAsked;  // never the programs
    if (MessageBox(nullptr, "Delete Configuration files for VelmSMS?", kProgramTitle,
                   MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND) != IDYES)
        return DeleteOutcome::Declined;
    DeleteDirectoryTree(priv);
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(priv, ec)))
        return DeleteOutcome::Deleted;
    MessageBox(nullptr, "Not every configuration file could be deleted from " + priv + ".",
               kProgramTitle, MB_ICONERROR);
    return DeleteOutcome::Failed;
}
