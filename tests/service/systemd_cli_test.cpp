// The console's service switches with each backend: with systemd (a recorded systemctl
// stand-in first on PATH, unit files in a directory of the test's own) they write and remove
// both units with the console's own paths; with the supervisor the install says once that
// nothing starts the services at boot.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/process.h"
#include "tests/service/programs.h"
#include "tests/services/holders.h"

using namespace testprog;

namespace {

const char* const kNoBootNote = "this host does not run systemd";

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

size_t Count(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(SystemdCommandLine, InstallStopRemoveWriteAndRemoveBothUnits) {
    if (!proc::IsRoot()) GTEST_SKIP() << "installing services needs root";
    Sandbox s;
    std::string units = s.root + "units/", standin = s.root + "standin/";
    fs::create_directories(units);
    fs::create_directories(standin + "bin");
    fs::copy_file(VELM_SOURCE_DIR "/tests/service/systemctl_standin.sh", standin + "bin/systemctl");
    chmod((standin + "bin/systemctl").c_str(), 0755);
    const char* path = getenv("PATH");
    std::vector<std::string> env = {
        "VELMSMS_SERVICE_BACKEND=systemd",
        "VELMSMS_SYSTEMD_UNIT_DIR=" + units,
        "SYSTEMCTL_STANDIN_DIR=" + standin,
        "SYSTEMCTL_SHOW_DATA=" VELM_SOURCE_DIR "/tests/data/systemctl-show",
        "PATH=" + standin + "bin:" + (path ? path : "/usr/bin:/bin"),
    };

    Result r = Console(s, {"/INSTALLSERVICE", "/Q"}, env);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.err, kNoBootNote), 0u) << r.err;
    std::string gw = ReadText(units + "velmsms.service");
    std::string mm = ReadText(units + "velmsmsmmsc.service");
    EXPECT_NE(gw.find("ExecStart=\"" + s.prog + "velmsms-gatewayd\"\n"), std::string::npos) << gw;
    EXPECT_NE(mm.find("ExecStart=\"" + s.prog + "velmsms-mmscd\"\n"), std::string::npos) << mm;
    for (const std::string& unit : {gw, mm}) {
        EXPECT_NE(unit.find("Environment=\"VELMSMS_DATA_DIR=" + s.data + "\""), std::string::npos);
        EXPECT_NE(unit.find("Environment=\"VELMSMS_PRIVATE_DIR=" + s.priv + "\""),
                  std::string::npos);
    }
    std::vector<std::string> calls = Lines(ReadText(standin + "calls"));
    for (const char* want :
         {"enable velmsms.service", "enable velmsmsmmsc.service",
          "start --no-block velmsms.service", "start --no-block velmsmsmmsc.service"})
        EXPECT_TRUE(Has(calls, want)) << want << "\n" << ReadText(standin + "calls");
    // Nothing of the supervisor: no definitions and no processes of its own.
    EXPECT_FALSE(fs::exists(s.priv + "services/VelmSMS.service"));
    EXPECT_FALSE(fs::exists(s.priv + "services/VelmSMS.pid"));

    fs::remove(standin + "calls");
    r = Console(s, {"/STOPSMSSERVICE"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Has(Lines(ReadText(standin + "calls")), "stop --no-block velmsms.service"));

    fs::remove(standin + "calls");
    r = Console(s, {"/REMOVESERVICE", "/Q"}, env);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    calls = Lines(ReadText(standin + "calls"));
    EXPECT_TRUE(Has(calls, "disable velmsms.service"));
    EXPECT_TRUE(Has(calls, "disable velmsmsmmsc.service"));
    EXPECT_TRUE(Has(calls, "stop --no-block velmsmsmmsc.service"));  // it was still running
    EXPECT_FALSE(fs::exists(units + "velmsms.service"));
    EXPECT_FALSE(fs::exists(units + "velmsmsmmsc.service"));
    EXPECT_TRUE(fs::exists(s.data + "SMSGW.INI"));  // quiet: nothing asked, nothing deleted

    // A program directory systemd cannot run a program from: refused in words, nothing
    // registered, systemctl not asked.
    std::string odd = s.root + "it's/";
    fs::create_directories(odd);
    for (const fs::directory_entry& e : fs::directory_iterator(s.prog))
        if (e.is_regular_file()) fs::create_hard_link(e.path(), odd + e.path().filename().string());
    fs::remove(standin + "calls");
    r = testprog::Run({odd + "velmsms-config", "/INSTALLSMSSERVICE"}, [&] {
        std::vector<std::string> all = s.Env();
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }());
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "which a systemd unit cannot hold")) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "Service installation failed!"));
    EXPECT_FALSE(fs::exists(units + "velmsms.service"));
    EXPECT_TRUE(ReadText(standin + "calls").empty()) << ReadText(standin + "calls");
}

// Without systemd the services run under the supervisor: the install says, once for both
// services and even in quiet mode, that a reboot does not start them again.
TEST(SystemdCommandLine, SupervisorInstallSaysOnceThatBootDoesNotStartTheServices) {
    if (!proc::IsRoot()) GTEST_SKIP() << "installing services needs root";
    Sandbox s;
    WriteText(s.data + "SMSGW.INI",
              "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" + std::to_string(FreePort()) +
                  "\nSMPPPort=" + std::to_string(FreePort()) + "\n");
    WriteText(s.data + "MMSC.INI",
              "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=" + std::to_string(FreePort()) +
                  "\nSMTPPort=" + std::to_string(FreePort()) + "\n");
    Result r = Console(s, {"/INSTALLSERVICE", "/Q"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Count(r.err, kNoBootNote), 1u) << r.err;
    EXPECT_TRUE(s.WaitState("VelmSMS", "running"));
    // A removal says nothing of it.
    r = Console(s, {"/REMOVESERVICE", "/Q"});
    EXPECT_EQ(Count(r.err, kNoBootNote), 0u) << r.err;
    EXPECT_FALSE(s.Installed("VelmSMS"));
    EXPECT_FALSE(s.Installed("VelmMMSC"));
}
