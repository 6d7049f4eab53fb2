// The command line: switches found by substring anywhere in the line (letters compared without
// regard to case), quiet mode, the action table in its order, and deleting configuration data.
// The exit status says whether the action did what it names (0) or not (1), so that an
// installer's script can tell.
#include <cctype>
#include <filesystem>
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
            return ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed);
        case Action::InstallMms:
            return ResultBox(MmscCall(&MmscCalls::InstallService), kInstalled, kInstallFailed);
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
            return ResultBox(InstallGatewayService(kCommandLineMode), kInstalled, kInstallFailed);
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
