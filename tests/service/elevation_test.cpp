// Interactive service operations: the elevation offer of an unprivileged user (through stand-in
// pkexec and sudo programs that record how they were called), and the exit sequence's offer
// to activate the services as root.
//
// The elevation cases must run as an unprivileged user: run as root, the test starts itself
// again as "nobody" for them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "platform/process.h"
#include "service/service.h"
#include "shell/shell.h"
#include "tests/service/programs.h"
#include "ui/testhost.h"

using namespace testprog;

namespace {

const char* const kQuestion =
    "Administrator rights are required for service installation or modification.\r\n\r\n"
    "If you continue, Windows will ask you to confirm that you will allow this application to "
    "assume administrator rights to perform this task.\r\n\r\nDo you wish to continue?";

// A stand-in for pkexec or sudo: records its arguments, one a line, and its environment, then
// runs the rest of its script (by default it ends with success).
void FakeElevator(const std::string& dir, const std::string& name,
                  const std::string& then = "exit 0\n") {
    std::string path = dir + name;
    WriteText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir + name +
                        ".args\"\nenv > \"" + dir + name + ".env\"\n" + then);
    chmod(path.c_str(), 0755);
}

// True when a real program of that name is in the directories the tests keep in PATH.
bool RealProgram(const char* name) {
    for (const char* dir : {"/usr/bin/", "/bin/"})
        if (access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
    return false;
}

bool Unprivileged() {
    return geteuid() != 0;
}

// The user's own scratch: a directory holding the stand-in elevator (first in PATH) and a data
// directory with the configuration files.
bool UserSetup(const std::string& elevator, std::string* bin, std::string* data,
               const std::string& then = "exit 0\n", const std::string& tag = "") {
    const char* scratch = getenv("VELM_ELEVATION_SCRATCH");
    if (!scratch) return false;
    *bin = std::string(scratch) + "bin-" + elevator + tag + "/";
    *data = std::string(scratch) + "data-" + elevator + tag + "/";
    fs::create_directories(*bin);
    FakeElevator(*bin, elevator, then);
    setenv("PATH", (*bin + ":/usr/bin:/bin").c_str(), 1);
    setenv("VELMSMS_DATA_DIR", data->c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", data->c_str(), 1);
    unsetenv("VELMSMS_LOG_DIR");
    std::string reason;
    return PrepareConfigurationFiles(&reason);
}

}  // namespace

TEST(Elevation, RunsAsAnUnprivilegedUser) {
    if (Unprivileged()) GTEST_SKIP() << "the cases run directly";
    Sandbox s;
    chmod(s.root.c_str(), 0777);
    // A copy beside the program directory's libraries: the user need not reach the build tree.
    std::string self = s.prog + "elevation_test";
    fs::copy_file(proc::SelfExe(), self);
    Result r = testprog::Run(
        {"runuser", "-u", "nobody", "--", "env", "ASAN_OPTIONS=detect_leaks=0", "HOME=/nonexistent",
         "VELMSMS_SERVICE_BACKEND=supervisor", "VELM_ELEVATION_SCRATCH=" + s.root, self,
         "--gtest_filter=ElevationAsUser.*"},
        {});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ]"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAILED"), std::string::npos) << r.out << r.err;
}

// Yes runs the program again through pkexec with the operation's switch (the directories
// travel through env) and waits for it; No shows the rights message; command-line mode never
// asks.
TEST(ElevationAsUser, PkexecWithTheSwitch) {
    if (!Unprivileged()) GTEST_SKIP() << "run by Elevation.RunsAsAnUnprivilegedUser";
    std::string bin, data;
    ASSERT_TRUE(UserSetup("pkexec", &bin, &data));

    // The console's sign-in secrets stay with the console: the elevated program never sees them.
    setenv("VELMSMS_CONSOLE_SESSION", "0123456789abcdef0123456789abcdef", 1);
    setenv("VELMSMS_CONSOLE_TOKEN", "fedcba9876543210fedcba9876543210", 1);
    TestHost host;
    host.AnswerNext(IDYES);
    EXPECT_FALSE(InstallGatewayService(kInteractiveMode));  // the stand-in installed nothing
    unsetenv("VELMSMS_CONSOLE_SESSION");
    unsetenv("VELMSMS_CONSOLE_TOKEN");
    std::string env = ReadText(bin + "pkexec.env");
    EXPECT_NE(env.find("PATH="), std::string::npos) << env;
    EXPECT_EQ(env.find("VELMSMS_CONSOLE_"), std::string::npos) << env;
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, kQuestion);
    EXPECT_EQ(host.Messages()[0].flags & 0xF, unsigned(MB_YESNOCANCEL));
    std::string args = ReadText(bin + "pkexec.args");
    EXPECT_EQ(args, "/usr/bin/env\nVELMSMS_DATA_DIR=" + data + "\nVELMSMS_PRIVATE_DIR=" + data +
                        "\nVELMSMS_LOG_DIR=" + data + "\nVELMSMS_SERVICE_BACKEND=supervisor\n" +
                        proc::SelfExe() + "\n/INSTALLSMSSERVICE\n");

    fs::remove(bin + "pkexec.args");
    host.ClearMessages();
    host.AnswerNext(IDNO);
    host.AnswerNext(IDOK);
    StopGatewayService(kInteractiveMode);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[1].text,
              "Administrator rights are required for service installation or modification.");
    EXPECT_FALSE(fs::exists(bin + "pkexec.args"));

    host.ClearMessages();
    host.AnswerNext(IDOK);
    EXPECT_FALSE(RemoveGatewayService(kCommandLineMode) && IsGatewayInstalled());
    // Not installed: removing succeeds at once, nothing asked.
    EXPECT_TRUE(host.Messages().empty());
    host.AnswerNext(IDOK);
    InstallGatewayService(kCommandLineMode);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text,
              "Administrator rights are required for service installation.");
    EXPECT_FALSE(fs::exists(bin + "pkexec.args"));
}

// Without pkexec, "sudo -n" carries the elevated copy. The restart trigger is the elevated
// copy's to write, once it has restarted the service: this console writes none.
TEST(ElevationAsUser, SudoWhenThereIsNoPkexec) {
    if (!Unprivileged()) GTEST_SKIP() << "run by Elevation.RunsAsAnUnprivilegedUser";
    std::string bin, data;
    ASSERT_TRUE(UserSetup("sudo", &bin, &data));
    if (RealProgram("pkexec")) GTEST_SKIP() << "a real pkexec is installed";

    TestHost host;
    host.AnswerNext(IDYES);
    EXPECT_TRUE(RestartGatewayService(kInteractiveMode));  // the stand-in sudo succeeded
    std::string args = ReadText(bin + "sudo.args");
    EXPECT_EQ(args.substr(0, args.find('\n')), "-n");
    EXPECT_NE(args.find("\n/RESTARTSMSSERVICE\n"), std::string::npos) << args;
    EXPECT_EQ(ReadSetting("SMSGW", "ConfigurationUpdateTriggerRestart"), "");
    EXPECT_EQ(host.Messages().size(), 1u);
}

// The elevated copy always gets the directories this console works on, resolved and absolute:
// also when they come from the defaults (a root copy would otherwise resolve root's own and
// register the service in another store) or are given relative to the working directory.
TEST(ElevationAsUser, TheElevatedCopyGetsTheResolvedDirectories) {
    if (!Unprivileged()) GTEST_SKIP() << "run by Elevation.RunsAsAnUnprivilegedUser";
    std::string bin, data;
    ASSERT_TRUE(UserSetup("pkexec", &bin, &data, "exit 0\n", "-dirs"));
    std::string scratch = getenv("VELM_ELEVATION_SCRATCH");
    struct Case {
        std::vector<std::pair<const char*, std::string>> env;  // empty value: unset
        std::string data, priv, log;
    };
    const Case cases[] = {
        {{{"VELMSMS_DATA_DIR", ""},
          {"VELMSMS_PRIVATE_DIR", ""},
          {"VELMSMS_LOG_DIR", ""},
          {"XDG_DATA_HOME", ""},
          {"HOME", scratch + "home"}},
         scratch + "home/.local/share/velmsms/",
         scratch + "home/.local/share/velmsms/",
         scratch + "home/.local/share/velmsms/"},
        {{{"XDG_DATA_HOME", scratch + "xdg"}, {"VELMSMS_LOG_DIR", scratch + "logs"}},
         scratch + "xdg/velmsms/",
         scratch + "xdg/velmsms/",
         scratch + "logs/"},
        {{{"VELMSMS_DATA_DIR", "rel-data"}, {"VELMSMS_PRIVATE_DIR", "./rel-private/"}},
         scratch + "rel-data/",
         scratch + "rel-private/",
         scratch + "logs/"},
    };
    ASSERT_EQ(chdir(scratch.c_str()), 0);
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.env) {
            if (value.empty())
                unsetenv(name);
            else
                setenv(name, value.c_str(), 1);
        }
        fs::remove(bin + "pkexec.args");
        TestHost host;
        host.AnswerNext(IDYES);
        EXPECT_FALSE(StartGatewayService(kInteractiveMode));  // the stand-in started nothing
        EXPECT_EQ(ReadText(bin + "pkexec.args"),
                  "/usr/bin/env\nVELMSMS_DATA_DIR=" + c.data + "\nVELMSMS_PRIVATE_DIR=" + c.priv +
                      "\nVELMSMS_LOG_DIR=" + c.log + "\nVELMSMS_SERVICE_BACKEND=supervisor\n" +
                      proc::SelfExe() + "\n/STARTSMSSERVICE\n");
    }
}

// When pkexec or sudo refuses (sudo -n needs a password, the authentication is cancelled or
// not granted) the administrator is told so, with the command to run as root instead; the
// restart that did not happen writes no trigger, so no other console re-launches for it.
TEST(ElevationAsUser, ARefusedElevationIsSaid) {
    if (!Unprivileged()) GTEST_SKIP() << "run by Elevation.RunsAsAnUnprivilegedUser";
    struct Case {
        const char* elevator;
        std::string then;  // the rest of the stand-in's script
        std::string reason;
    };
    const Case cases[] = {
        {"sudo", "echo 'sudo: a password is required' >&2\nexit 1\n",
         "sudo needs a password and cannot ask for one here"},
        {"pkexec", "exit 126\n", "the authentication was cancelled"},
        {"pkexec", "echo 'Error executing command as another user: Not authorized' >&2\nexit 127\n",
         "pkexec did not grant them (is an authentication agent running?)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        if (std::string(c.elevator) == "sudo" && RealProgram("pkexec")) continue;
        std::string bin, data;
        ASSERT_TRUE(UserSetup(c.elevator, &bin, &data, c.then, "-refused" + std::to_string(n++)));
        SetRestartTriggerBaseline("");
        TestHost host;
        host.AnswerNext(IDYES);
        EXPECT_FALSE(RestartGatewayService(kInteractiveMode)) << c.elevator;
        ASSERT_EQ(host.Messages().size(), 2u) << c.elevator;  // the offer, then why it failed
        EXPECT_EQ(host.Messages()[1].text,
                  "Administrator rights could not be obtained: " + c.reason +
                      ".\r\n\r\nRun this command as root instead:\r\n/usr/bin/env "
                      "VELMSMS_DATA_DIR=" +
                      data + " VELMSMS_PRIVATE_DIR=" + data + " VELMSMS_LOG_DIR=" + data +
                      " VELMSMS_SERVICE_BACKEND=supervisor " + proc::SelfExe() +
                      " /RESTARTSMSSERVICE");
        EXPECT_EQ(host.Messages()[1].flags & 0xF0, unsigned(MB_ICONERROR));
        EXPECT_EQ(ReadSetting("SMSGW", "ConfigurationUpdateTriggerRestart"), "") << c.elevator;
        EXPECT_EQ(RestartTriggerBaseline(), "") << c.elevator;
    }
}

// The exit sequence: with connections and the gateway not running, the question comes; Yes
// installs and starts both services (interactively, as root: no elevation needed).
TEST(ExitSequence, OffersToActivateTheServices) {
    if (Unprivileged()) GTEST_SKIP() << "needs root";
    Sandbox s;
    setenv("VELMSMS_DATA_DIR", s.data.c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", s.priv.c_str(), 1);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    WriteText(s.data + "SMSGW.INI", "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=\n");
    WriteText(s.data + "MMSC.INI", "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=0\nSMTPPort=0\n");

    TestHost host;
    OfferServiceActivation();  // no connections: nothing asked
    EXPECT_TRUE(host.Messages().empty());

    WriteSetting("SMSGW", "Modem1", "COM1:");
    host.AnswerNext(IDNO);
    OfferServiceActivation();
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text,
              "Service is not active, do you wish to activate the service?");
    EXPECT_FALSE(IsGatewayInstalled());

    host.AnswerNext(IDYES);
    OfferServiceActivation();
    EXPECT_TRUE(IsGatewayInstalled());
    EXPECT_TRUE(IsMmscInstalled());  // asked through the MMSC library
    // Both were started; the MMSC counts as running only when installed and active.
    EXPECT_TRUE(s.WaitState("VelmSMS", "running"));
    EXPECT_TRUE(s.WaitState("VelmMMSC", "running"));
    EXPECT_TRUE(IsGatewayActive());
    EXPECT_TRUE(IsMmscActive());

    host.ClearMessages();
    OfferServiceActivation();  // running now: nothing asked
    EXPECT_TRUE(host.Messages().empty());

    // The stop byte alone ends a service.
    shm::Block b;
    ASSERT_TRUE(OpenMmscStatus(&b));
    b.bytes[0] = 1;
    CloseMmscStatus(&b);
    EXPECT_TRUE(s.WaitState("VelmMMSC", "stopped"));
    EXPECT_FALSE(IsMmscActive());
    EXPECT_TRUE(IsMmscInstalled());

    EXPECT_TRUE(RemoveGatewayService(kCommandLineMode));
    EXPECT_FALSE(IsGatewayInstalled());
    EXPECT_TRUE(host.Failures().empty());
}
