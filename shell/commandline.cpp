// The command line: switches found by substring anywhere in the line (letters compared without
// regard to case), quiet mode, the action table in its order, and deleting configuration data.
#include <cctype>
#include <string>

#include "config/directories.h"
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
};

// In this order: the short forms "/I", "-I", "/R" and "-R" come last, after every long switch
// that contains them.
const SwitchRow kSwitchTable[] = {
    {{"-INSTALLSMSSERVICE", "/INSTALLSMSSERVICE"}, Action::InstallSms},
    {{"-INSTALLMMSSERVICE", "/INSTALLMMSSERVICE"}, Action::InstallMms},
    {{"-REMOVESMSSERVICE", "/REMOVESMSSERVICE"}, Action::RemoveSms},
    {{"-REMOVEMMSSERVICE", "/REMOVEMMSSERVICE"}, Action::RemoveMms},
    {{"-STOPSMSSERVICE", "/STOPSMSSERVICE"}, Action::StopSms},
    {{"-STARTSMSSERVICE", "/STARTSMSSERVICE"}, Action::StartSms},
    {{"-RESTARTSMSSERVICE", "/RESTARTSMSSERVICE"}, Action::RestartSms},
    {{"-STOPMMSSERVICE", "/STOPMMSSERVICE"}, Action::StopMms},
    {{"-STARTMMSSERVICE", "/STARTMMSSERVICE"}, Action::StartMms},
    {{"-RESTARTMMSSERVICE", "/RESTARTMMSSERVICE"}, Action::RestartMms},
    {{"-DELETEDATADIR", "/DELETEDATADIR"}, Action::DeleteDataDir},
    {{"-INSTALLSERVICE", "/INSTALLSERVICE", "/I", "-I"}, Action::InstallAll},
    {{"-REMOVESERVICE", "/REMOVESERVICE", "/R", "-R"}, Action::RemoveAll},
};

const char* const kQuietSwitches[] = {"-QUIET", "/QUIET", "/Q", "-Q"};

bool gQuiet = false;

// The result box of an install or remove: information icon on success, error icon on failure,
// both in front; none in quiet mode.
void ResultBox(bool ok, const char* success, const char* failure) {
    if (gQuiet) return;
    MessageBox(nullptr, ok ? success : failure, kProgramTitle,
               (ok ? MB_ICONINFORMATION : MB_ICONERROR) | MB_SETFOREGROUND);
}

using MmscServiceFn = int (*)(int);

// An MMSC service call in command-line mode; the library absent counts as failure.
bool MmscCall(MmscServiceFn MmscCalls::*member) {
    const MmscCalls* m = MmscLibrary();
    return m && (m->*member)(kCommandLineMode) != 0;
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

void RunAction(Action a) {
    switch (a) {
        case Action::InstallSms:
            ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed);
            break;
        case Action::InstallMms:
            ResultBox(MmscCall(&MmscCalls::InstallService), kInstalled, kInstallFailed);
            break;
        case Action::RemoveSms:
            ResultBox(RemoveGatewayService(kCommandLineMode), kRemoved, kRemoveFailed);
            break;
        case Action::RemoveMms:
            ResultBox(MmscCall(&MmscCalls::RemoveService), kRemoved, kRemoveFailed);
            break;
        case Action::StopSms:
            StopGatewayService(kCommandLineMode);
            break;
        case Action::StartSms:
            StartGatewayService(kCommandLineMode);
            break;
        case Action::RestartSms:
            RestartGatewayService(kCommandLineMode);
            break;
        case Action::StopMms:
            MmscCall(&MmscCalls::StopService);
            break;
        case Action::StartMms:
            MmscCall(&MmscCalls::StartService);
            break;
        case Action::RestartMms:
            MmscCall(&MmscCalls::RestartService);
            break;
        case Action::DeleteDataDir:
            DeleteConfigurationData();
            break;
        case Action::InstallAll:
            MmscCall(&MmscCalls::InstallService);  // its result is not reported
            ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed);
            break;
        case Action::RemoveAll: {
            MmscCall(&MmscCalls::RemoveService);
            bool ok = RemoveGatewayService(kCommandLineMode);
            ResultBox(ok, kRemoved, kRemoveFailed);
            if (ok && !gQuiet) DeleteConfigurationData();
            break;
        }
    }
}

}  // namespace

bool QuietMode() {
    return gQuiet;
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
                RunAction(row.action);
                *exitCode = 0;
                return true;
            }
        }
    }
    return false;
}

void DeleteConfigurationData() {
    std::string priv = PrivateDataDirectory();
    std::string prog = ProgramDirectory();
    if (SameDirectory(priv, prog)) return;  // never delete the programs themselves
    if (MessageBox(nullptr, "Delete Configuration files for VelmSMS?", kProgramTitle,
                   MB_ICONQUESTION | MB_YESNO | MB_SETFOREGROUND) == IDYES)
        DeleteDirectoryTree(priv);
}
