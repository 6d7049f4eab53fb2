// The console as a real process with its sheet: the pages follow the companion libraries in
// the program directory, the start page follows [SMSGW] Modem1, a first run creates the
// configuration files; and the restart trigger makes another running console re-launch itself
// (same address, same session, so its open tabs reconnect) while the console that wrote it
// goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "config/settings.h"
#include "service/service.h"
#include "shell/shell.h"
#include "tests/shell/console_process.h"
#include "ui/msgbox.h"

using namespace testprog;

namespace {

bool Has(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// The page list a console shows with the program directory as the sandbox has it.
std::string ConsolePages(const Sandbox& s, int* active = nullptr, std::string* state = nullptr) {
    ConsoleProcess c;
    if (!c.Start(s)) return "start failed";
    if (!c.WaitOutput("Console: ", 1, 20000)) return "no address printed: " + c.out;
    std::string st = c.FirstState();
    if (active) *active = ActivePageOf(st);
    if (state) *state = st;
    return PagesOf(st);
}

}  // namespace

TEST(ConsoleSheet, PagesFollowTheCompanionLibraries) {
    Sandbox s;
    bool smpp = fs::exists(s.prog + "libsmssmpp.so");
    bool ssl = fs::exists(s.prog + "libsmsssl.so");
    ASSERT_TRUE(fs::exists(s.prog + "libmmscdll.so"));
    auto pagesOf = [](bool withSmpp, bool withMmsc, bool withSsl) {
        return std::string("\"Service\",") + (withSmpp ? "\"SMSC\"" : "\"Modems\"") +
               ",\"Web\",\"SMS Users\",\"2-Way\"" + (withMmsc ? ",\"MMSC\"" : "") +
               (withSsl ? ",\"SSL/TLS\"" : "");
    };

    // First run: no SMSGW.INI yet; the files are made and the connections page comes first.
    int active = -1;
    EXPECT_EQ(ConsolePages(s, &active), pagesOf(smpp, true, ssl));
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(fs::exists(s.data + "SMSGW.INI"));
    EXPECT_TRUE(fs::exists(s.data + "MMSC.INI"));
    EXPECT_EQ(fs::file_size(s.data + "SMSGW.INI"), 0u);

    // Each library taken away takes exactly its own feature with it; the program still starts.
    std::string aside = s.root + "aside.so";
    struct Case {
        const char* file;
        bool smpp, mmsc, ssl;
    } cases[] = {
        {"libmmscdll.so", smpp, false, ssl},
        {"libsmsssl.so", smpp, true, false},
        {"libsmssmpp.so", false, true, ssl},
    };
    for (const Case& c : cases) {
        std::string lib = s.prog + c.file;
        bool present = fs::exists(lib);
        if (present) fs::rename(lib, aside);
        EXPECT_EQ(ConsolePages(s), pagesOf(c.smpp, c.mmsc, c.ssl)) << "without " << c.file;
        // A file of that name that is not the library (or lacks an entry point) counts as absent.
        WriteText(lib, "not a library");
        EXPECT_EQ(ConsolePages(s), pagesOf(c.smpp, c.mmsc, c.ssl)) << "garbage " << c.file;
        fs::copy_file(s.prog + "libsmsuser.so", lib, fs::copy_options::overwrite_existing);
        EXPECT_EQ(ConsolePages(s), pagesOf(c.smpp, c.mmsc, c.ssl)) << "wrong library as " << c.file;
        fs::remove(lib);
        if (present) fs::rename(aside, lib);
    }
}

TEST(ConsoleSheet, StartPageAndServicePageChoice) {
    Sandbox s;
    WriteText(s.data + "SMSGW.INI", "[SMSGW]\nModem1=COM1:\nStatusDialogEnabled=No\n");
    int active = -1;
    std::string state;
    std::string pages = ConsolePages(s, &active, &state);
    EXPECT_TRUE(Has(pages, "\"Service\"")) << pages;
    EXPECT_EQ(active, 0);
    EXPECT_TRUE(Has(state, "DIALOG_SERVICE")) << state.substr(0, 2000);
    EXPECT_FALSE(Has(state, "DIALOG_STATUS"));

    WriteText(s.data + "SMSGW.INI", "[SMSGW]\nModem1=COM1:\n");
    ConsolePages(s, &active, &state);
    EXPECT_EQ(active, 0);
    EXPECT_TRUE(Has(state, "DIALOG_STATUS"));
}

namespace {
std::atomic<int> gRelaunches{0};
void CountRelaunch() {
    gRelaunches++;
}
}  // namespace

// This test process is one console (its watcher with a relaunch action that counts); a real
// console process is the other. A restart made here re-launches the other one only; a trigger
// written by anyone else re-launches this one.
TEST(ConsoleWatcher, RestartTriggerRelaunchesTheOtherConsole) {
    Sandbox s;
    setenv("VELMSMS_DATA_DIR", s.data.c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", s.priv.c_str(), 1);
    WriteText(s.data + "SMSGW.INI", "[SMSGW]\nWebPort=0\n");  // the service holds no port
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    // Only a restart that happens tells the other consoles: the gateway service is there.
    ASSERT_TRUE(InstallGatewayService(kCommandLineMode));

    ConsoleProcess other;
    ASSERT_TRUE(other.Start(s));
    ASSERT_TRUE(other.WaitOutput("Console: ", 1, 20000)) << other.out;
    // A browser signs in: the printed token is used up, and a fresh one is printed for another.
    std::string used = other.Token();
    other.cookie = other.SignIn();
    ASSERT_NE(other.cookie, "") << other.out;
    ASSERT_TRUE(other.WaitOutput("another browser can sign in once at", 1, 5000)) << other.out;
    std::string unused = other.Token();
    ASSERT_NE(unused, used);

    SetCommandLineMode(true);
    SetRelaunchAction(CountRelaunch);
    StartWatcher();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the watcher has its baseline

    // A restart from this console (beside it: the other console is watched meanwhile).
    auto written = std::chrono::steady_clock::now();
    bool restarted = false;
    std::thread restart([&] { restarted = RestartGatewayService(kCommandLineMode); });
    bool relaunched = other.WaitOutput("Console: ", 2, 8000);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count();
    restart.join();
    EXPECT_TRUE(restarted);
    ASSERT_TRUE(relaunched) << other.out;
    // The restart itself sleeps 2 s between stop and start; the other console saw the trigger
    // written before that.
    EXPECT_LT(took, 2.0 + 1.5);
    // The fresh copy serves the same address; it offers the token not used yet, and the used
    // one stays used.
    size_t second = other.out.find("Console: ", other.out.find("Console: ") + 1);
    std::string line = other.out.substr(second, other.out.find('\n', second) - second);
    EXPECT_EQ(line, "Console: http://127.0.0.1:" + std::to_string(other.ServedPort()) +
                        "/?token=" + unused);
    EXPECT_EQ(kill(other.pid, 0), 0);  // the same process id, now running the fresh copy
    EXPECT_EQ(other.SignIn(used), "");
    // The tab's session cookie from before is good for the fresh copy: its sheet comes back
    // without signing in again.
    EXPECT_NE(PagesOf(other.FirstState()), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(gRelaunches.load(), 0);  // not this console

    // A later trigger written by another process re-launches this console within a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second
    WriteSetting("SMSGW", "ConfigurationUpdateTriggerRestart", Timestamp14());
    for (int i = 0; i < 30 && gRelaunches.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(gRelaunches.load(), 1);
    // ... and the other console a second time.
    EXPECT_TRUE(other.WaitOutput("Console: ", 3, 3000)) << other.out;
    StopWatcher();
    SetCommandLineMode(false);
    EXPECT_TRUE(RemoveGatewayService(kCommandLineMode));
}

// When no fresh copy can be started (the program file was replaced or removed meanwhile), the
// console says so and goes on serving instead of vanishing.
TEST(ConsoleWatcher, FailedRelaunchKeepsTheConsole) {
    Sandbox s;
    ConsoleProcess c;
    ASSERT_TRUE(c.Start(s));
    ASSERT_TRUE(c.WaitOutput("Console: ", 1, 20000)) << c.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the watcher has its baseline
    fs::remove(s.prog + "velmsms-config");
    setenv("VELMSMS_DATA_DIR", s.data.c_str(), 1);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    ASSERT_TRUE(WriteSetting("SMSGW", "ConfigurationUpdateTriggerRestart", "99991231235959"));
    EXPECT_TRUE(c.WaitOutput("cannot start a fresh copy", 1, 5000)) << c.out;
    EXPECT_EQ(kill(c.pid, 0), 0);
    EXPECT_NE(PagesOf(c.FirstState()), "");
    // It does not try again for the same restart.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(c.WaitOutput("cannot start a fresh copy", 2, 100)) << c.out;
}
