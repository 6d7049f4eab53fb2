// Start-up in its order, the stale per-user copies rule, DeleteDirectoryTree, and the exit
// sequence.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsuser/smsuser.h"
#include "platform/ini.h"
#include "platform/process.h"
#include "service/service.h"
#include "shell/companions.h"
#include "shell/pages.h"
#include "shell/shell.h"
#include "twoway/keywords.h"
#include "ui/dialog.h"
#include "ui/msgbox.h"
#include "ui/sheet.h"
#include "ui/wait.h"
#include "ui/webhost.h"

namespace fs = std::filesystem;

namespace {

bool gLegacyReadMode = false;
bool gStatusPageEnabled = true;

std::string WithoutTrailingSlash(std::string dir) {
    if (!dir.empty() && dir.back() == '/') dir.pop_back();
    return dir;
}

// The data directory must exist and take files: otherwise nothing of the program can work.
bool CheckDataDirectory(const std::string& dir, std::string* reason) {
    if (dir.empty()) {
        *reason = "the data directory path is too long or cannot be formed";
        return false;
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        *reason = "cannot create the data directory " + dir;
        return false;
    }
    std::string probe = dir + ".velmsms-write-test";
    std::FILE* f = std::fopen(probe.c_str(), "w");
    if (!f) {
        *reason = "cannot write in the data directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    fs::remove(probe, ec);
    return true;
}

// The configuration files as the reader finds them: one line per file that exists but cannot
// be used (or could not be created), naming it and saying why. Writes to such a file are
// refused for the whole run: the console never saw its settings, so whatever a page saved
// would replace them with defaults.
std::vector<std::string> UnusableConfigurationFiles() {
    std::vector<std::string> problems;
    for (const std::string& path : {SmsgwIniPath(), MmscIniPath()}) {
        if (ini::CreateIfMissing(path) && ini::CheckFile(path)) continue;
        std::string why = ini::LastFailure();
        ini::RefuseWrites(path, why);
        std::fprintf(stderr,
                     "velmsms-config: %s; its settings are not read and the file is not "
                     "written\n",
                     why.c_str());
        problems.push_back(why);
    }
    return problems;
}

// The same for the window, shown over the sheet once it is up.
void ShowUnusableConfigurationFiles(const std::vector<std::string>& problems) {
    if (problems.empty()) return;
    std::string text;
    for (const std::string& p : problems) text += p + ".\r\n";
    bool one = problems.size() == 1;
    text += std::string("\r\nThe pages show defaults in place of ") +
            (one ? "this file's settings, and nothing is saved to it. Repair or replace it"
                 : "these files' settings, and nothing is saved to them. Repair or replace them") +
            ", then start the program again.";
    PostToUiThread([text] { MessageBox(nullptr, text, kProgramTitle, MB_ICONERROR); });
}

}  // namespace

bool LegacyReadMode() {
    return gLegacyReadMode;
}
bool StatusPageEnabled() {
    return gStatusPageEnabled;
}

bool PrepareConfigurationFiles(std::string* reason) {
    std::string data = DataDirectory();
    if (!CheckDataDirectory(data, reason)) return false;
    std::string smsgw = data + "SMSGW.INI";
    std::error_code ec;
    if (!fs::exists(smsgw, ec)) {
        // First run: the gateway's access rights on its directories, then the empty file.
        std::string priv = PrivateDataDirectory();
        if (!data.empty() && data.back() == '/')
            SetVelmSMSTrustees(WithoutTrailingSlash(data).c_str());
        if (!priv.empty() && priv.back() == '/')
            SetVelmSMSTrustees(WithoutTrailingSlash(priv).c_str());
        ini::CreateIfMissing(smsgw);
    }
    SMSIniSetFilename(smsgw.c_str());
    std::string mmsc = data + "MMSC.INI";
    if (!fs::exists(mmsc, ec)) ini::CreateIfMissing(mmsc);
    MMSCIniSetFilename(mmsc.c_str());
    SetConfigurationPaths(smsgw, mmsc);
    return true;
}

void DeleteDirectoryTree(const std::string& path) {
    if (path.empty()) return;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = p.filename().string();
        // A link is removed as a link, never followed: a link to elsewhere must not take the
        // files it points at with it.
        fs::file_status st = fs::symlink_status(p, ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
            if (!name.empty() && name[0] == '.') continue;
            DeleteDirectoryTree(p.string());
        } else {
            std::error_code ignored;
            fs::remove(p, ignored);
        }
    }
    std::error_code ignored;
    fs::remove(dir, ignored);
}

void RemoveStaleUserCopies() {
    const char* home = getenv("HOME");
    if (!home || !*home) return;
    std::string base = home;
    if (base.back() != '/') base += '/';
    static const char* const kStale[] = {
        "AppData/Local/VirtualStore/ProgramData/VelmSMS",
        "AppData/Local/VirtualStore/Program Files/VelmSMS",
        "AppData/Local/VirtualStore/Program Files (x86)/VelmSMS",
    };
    for (const char* rel : kStale) {
        std::error_code ec;
        std::string p = base + rel;
        if (!fs::exists(fs::symlink_status(p, ec))) continue;
        DeleteDirectoryTree(p);
        SetVelmSMSTrustees(WithoutTrailingSlash(DataDirectory()).c_str());
    }
}

void OfferServiceActivation() {
    std::string modem1 = ReadSetting("SMSGW", "Modem1");
    if (modem1.empty() || IsGatewayActive()) return;
    if (MessageBox(nullptr, "Service is not active, do you wish to activate the service?",
                   kProgramTitle, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    int cursor = ShowWaitCursor();
    InstallAllServices(kInteractiveMode);
    RestoreCursor(cursor);
}

int RunConsole(std::string_view commandLine) {
    // 1. Sockets: POSIX sockets need no start-up.
    // 2-4. The configuration files; without a usable data directory nothing can go on.
    std::string reason;
    if (!PrepareConfigurationFiles(&reason)) {
        std::fprintf(stderr, "velmsms-config: %s\n", reason.c_str());
        return 2;
    }
    // A configuration file that exists but cannot be read is reported, never written over.
    std::vector<std::string> unusable = UnusableConfigurationFiles();
    std::string keywordProblem;
    // 5. The stale helper file of older installations.
    std::error_code ec;
    fs::remove(ProgramDirectory() + "smsichk.dll", ec);
    // 6. The manual.
    SetHelpManualPath(ProgramDirectory() + "velmsms.pdf");
    // 7. The companion libraries.
    LoadCompanionLibraries();
    // 8. The stored keyword table in its current form. A conversion that cannot be written is
    // said (unless the file was already reported as unusable); the old table stays as it was and
    // the conversion is tried again at the next start.
    if (!MigrateKeywordTable() && unusable.empty()) {
        std::string text = "The 2-Way keywords could not be converted to their current form: " +
                           LastSettingsWriteFailure() +
                           ". The older keyword table is kept as it was and converted at the "
                           "next start.";
        std::fprintf(stderr, "velmsms-config: %s\n", text.c_str());
        keywordProblem = text;
    }
    // 9. One command-line action ends the program.
    SetCommandLineMode(true);
    int exitCode = 0;
    if (RunCommandLineAction(commandLine, &exitCode)) {
        UnloadCompanionLibraries();
        return exitCode;
    }
    SetCommandLineMode(false);
    // A line that names no switch at all is most likely a mistyped one: say what the switches
    // are before the window opens, so the administrator does not take the window for the action.
    if (NamesNoSwitch(commandLine))
        std::fprintf(stderr,
                     "velmsms-config: the command line names no switch; the console starts.\n\n"
                     "%s",
                     UsageText().c_str());
    // 10. The program icon belongs to the browser client (its favicon): nothing to load here.
    // 11. Stale per-user copies.
    RemoveStaleUserCopies();
    // 12. The two settings.
    gLegacyReadMode = IsYes(ReadSetting("SMSGW", "OldModemHandler", "No"));
    gStatusPageEnabled = IsYes(ReadSetting("SMSGW", "StatusDialogEnabled", "Yes"));
    // 13. The sheet, with the watcher beside it, then the exit sequence.
    // Files are shown and browsed only inside the gateway's own directories.
    SetAllowedDirectories(
        {DataDirectory(), PrivateDataDirectory(), ProgramDirectory(), LogDirectory()});
    WebHostOptions options;
    if (!StartWebHost(options, &reason)) {
        std::fprintf(stderr, "velmsms-config: %s\n", reason.c_str());
        UnloadCompanionLibraries();
        return 3;
    }
    SheetDef sheet;
    BuildPropertySheet(&sheet);
    ShowUnusableConfigurationFiles(unusable);
    if (!keywordProblem.empty())
        PostToUiThread(
            [keywordProblem] { MessageBox(nullptr, keywordProblem, kProgramTitle, MB_ICONERROR); });
    StartWatcher();
    RunPropertySheet(sheet);
    StopWatcher();
    OfferServiceActivation();
    StopWebHost();
    UnloadCompanionLibraries();
    return 0;
}
