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

// A stand-in for pkexec or sudo: records its arguments, one a line, and exits.
void FakeElevator(const std::string& dir, const std::string& name) {
    std::string path = dir + name;
    WriteText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + dir + name +
                        ".args\"\nexit 0\n");
    chmod(path.c_str(), 0755);
}

bool Unprivileged() {
    return geteuid() != 0;
}

// The user's own scratch: a directory holding the stand-in elevator (first in PATH) and a data
// directory with the configuration files.
bool UserSetup(const std::string& elevator, std::string* bin, std::string* data) {
    const char* scratch = getenv("VELM_ELEVATION_SCRATCH");
    if (!scratch) return false;
    *bin = std::string(scratch) + "bin-" + elevator + "/";
    *data = std::string(scratch) + "data-" + elevator + "/";
    fs::create_directories(*bin);
    FakeElevator(*bin, elevator);
    setenv("PATH", (*bin + ":/usr/bin:/bin").c_str(), 1);
    setenv("VELMSMS_DATA_DIR", data->c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", data->c_str(), 1);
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

    TestHost host;
    host.AnswerNext(IDYES);
    EXPECT_FALSE(InstallGatewayService(kInteractiveMode));  // the stand-in installed nothing
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, kQuestion);
    EXPECT_EQ(host.Messages()[0].flags & 0xF, unsigned(MB_YESNOCANCEL));
    std::string args = ReadText(bin + "pkexec.args");
    EXPECT_EQ(args, "/usr/bin/env\nVELMSMS_DATA_DIR=" + data + "\nVELMSMS_PRIVATE_DIR=" + data +
                        "\n" + proc::SelfExe() + "\n/INSTALLSMSSERVICE\n");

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

// Without pkexec, "sudo -n" carries the elevated copy; the restart writes its trigger first.
TEST(ElevationAsUser, SudoWhenThereIsNoPkexec) {
    if (!Unprivileged()) GTEST_SKIP() << "run by Elevation.RunsAsAnUnprivilegedUser";
    std::string bin, data;
    ASSERT_TRUE(UserSetup("sudo", &bin, &data));
    std::string pkexec;
    if (proc::FindInPath("pkexec", &pkexec)) GTEST_SKIP() << "a real pkexec is installed";

    TestHost host;
    host.AnswerNext(IDYES);
    RestartGatewayService(kInteractiveMode);
    std::string args = ReadText(bin + "sudo.args");
    EXPECT_EQ(args.substr(0, args.find('\n')), "-n");
    EXPECT_NE(args.find("\n/RESTARTSMSSERVICE\n"), std::string::npos) << args;
    std::string stamp = ReadSetting("SMSGW", "ConfigurationUpdateTriggerRestart");
    EXPECT_EQ(stamp.size(), 14u);
    EXPECT_EQ(RestartTriggerBaseline(), stamp);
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
