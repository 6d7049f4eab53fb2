// The systemd backend where no systemd runs: the unit text for each kind of setting (checked by
// systemd's own `systemd-analyze verify`), the systemctl command lines each operation issues
// (recorded by a stand-in first on PATH), and the states read from `systemctl show` output of
// each service state.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/service.h"
#include "tests/service/programs.h"

namespace fs = std::filesystem;
using testprog::ReadText;
using testprog::WriteText;

namespace {

std::string TempDir() {
    char tmpl[] = "/tmp/velm-systemd-XXXXXX";
    std::string d = mkdtemp(tmpl);
    return d + "/";
}

svcmgr::Definition Gateway(const std::string& programDir, const std::string& dataDir) {
    svcmgr::Definition d;
    d.name = "VelmSMS";
    d.unit = "velmsms";
    d.displayName = "Velm SMS/MMS Gateway";
    d.executable = programDir + "velmsms-gatewayd";
    d.environment = {"VELMSMS_DATA_DIR=" + dataDir, "VELMSMS_PRIVATE_DIR=" + dataDir,
                     "VELMSMS_LOG_DIR=" + dataDir};
    return d;
}

// systemd's own verdict on a unit file: empty when it has nothing to say.
std::string Verify(const std::string& unitFile) {
    std::string analyze;
    if (!proc::FindInPath("systemd-analyze", &analyze)) return "no systemd-analyze";
    std::string cmd = analyze + " verify --man=no '" + unitFile + "' 2>&1";
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    int status = p ? pclose(p) : -1;
    if (status != 0 && out.empty()) out = "exit status " + std::to_string(status);
    return out;
}

// A sandbox for the systemd backend: unit files in a directory of its own, the systemctl
// stand-in first on PATH, its record of calls and the units' states.
struct SystemdSandbox {
    std::string root, units, standin, prog;
    std::string oldPath;

    SystemdSandbox() {
        root = TempDir();
        units = root + "units/";
        standin = root + "standin/";
        prog = root + "prog/";
        for (const std::string& d : {units, standin, prog, standin + "bin/"})
            fs::create_directories(d);
        fs::copy_file(VELM_SOURCE_DIR "/tests/service/systemctl_standin.sh",
                      standin + "bin/systemctl");
        chmod((standin + "bin/systemctl").c_str(), 0755);
        WriteText(prog + "velmsms-gatewayd", "#!/bin/sh\nexit 0\n");
        chmod((prog + "velmsms-gatewayd").c_str(), 0755);
        oldPath = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
        setenv("PATH", (standin + "bin:" + oldPath).c_str(), 1);
        setenv("VELMSMS_SERVICE_BACKEND", "systemd", 1);
        setenv("VELMSMS_SYSTEMD_UNIT_DIR", units.c_str(), 1);
        setenv("SYSTEMCTL_STANDIN_DIR", standin.c_str(), 1);
        setenv("SYSTEMCTL_SHOW_DATA", VELM_SOURCE_DIR "/tests/data/systemctl-show", 1);
    }
    ~SystemdSandbox() {
        setenv("PATH", oldPath.c_str(), 1);
        unsetenv("VELMSMS_SERVICE_BACKEND");
        unsetenv("VELMSMS_SYSTEMD_UNIT_DIR");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The command lines systemctl was given since the last call.
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        std::istringstream in(ReadText(standin + "calls"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        fs::remove(standin + "calls");
        return lines;
    }
    void SetState(const std::string& unit, const std::string& dump) {
        WriteText(standin + unit + ".service.state", dump + "\n");
    }
    void Fail(const std::string& verb) { WriteText(standin + "fail-" + verb, ""); }
};

using Lines = std::vector<std::string>;

}  // namespace

// The unit for the installed paths, as the package ships it and install writes it.
TEST(SystemdUnit, TextForTheInstalledPaths) {
    std::string text;
    ASSERT_TRUE(svcmgr::UnitText(Gateway("/usr/lib/velmsms/", "/var/lib/velmsms/"), &text));
    EXPECT_EQ(text,
              "[Unit]\n"
              "Description=Velm SMS/MMS Gateway\n"
              "Wants=network-online.target\n"
              "After=network-online.target\n"
              "\n"
              "[Service]\n"
              "Type=simple\n"
              "ExecStart=\"/usr/lib/velmsms/velmsms-gatewayd\"\n"
              "Environment=\"VELMSMS_DATA_DIR=/var/lib/velmsms/\"\n"
              "Environment=\"VELMSMS_PRIVATE_DIR=/var/lib/velmsms/\"\n"
              "Environment=\"VELMSMS_LOG_DIR=/var/lib/velmsms/\"\n"
              "KillMode=mixed\n"
              "TimeoutStopSec=120\n"
              "\n"
              "[Install]\n"
              "WantedBy=multi-user.target\n");
}

// Program and data directories with characters a unit file treats specially. systemd itself
// must find the program at its real path: a '%' left single would be taken for a specifier
// ("%h" is the home directory) and the program not found.
TEST(SystemdUnit, SpecialCharactersReachSystemdUnchanged) {
    std::string root = TempDir();
    struct Case {
        const char* dir;      // program and data directory below root
        const char* envLine;  // how VELMSMS_DATA_DIR must be written
    };
    const Case cases[] = {
        {"plain", "Environment=\"VELMSMS_DATA_DIR=@plain/\""},
        {"with space", "Environment=\"VELMSMS_DATA_DIR=@with space/\""},
        {"100%h", "Environment=\"VELMSMS_DATA_DIR=@100%%h/\""},
        {"cost$HOME", "Environment=\"VELMSMS_DATA_DIR=@cost$HOME/\""},
    };
    for (const Case& c : cases) {
        std::string dir = root + c.dir + "/";
        fs::create_directories(dir);
        WriteText(dir + "velmsms-gatewayd", "#!/bin/sh\nexit 0\n");
        chmod((dir + "velmsms-gatewayd").c_str(), 0755);
        std::string text;
        ASSERT_TRUE(svcmgr::UnitText(Gateway(dir, dir), &text)) << c.dir;
        std::string env = c.envLine;
        env.replace(env.find('@'), 1, root);
        EXPECT_NE(text.find(env + "\n"), std::string::npos) << text;
        std::string unit = root + "velmsms.service";
        WriteText(unit, text);
        EXPECT_EQ(Verify(unit), "") << c.dir << "\n" << text;
    }
    // The check itself sees a wrong path: a program that is not there fails verification.
    std::string text;
    ASSERT_TRUE(svcmgr::UnitText(Gateway(root + "missing/", root), &text));
    WriteText(root + "velmsms.service", text);
    EXPECT_NE(Verify(root + "velmsms.service"), "");
    fs::remove_all(root);
}

// Values a unit file cannot hold are refused, never written half: a line break would start a
// line of its own (ExecStartPre=... run as root), and systemd runs no program whose path holds a
// quote, an apostrophe or a backslash. Such characters in a data directory are quoted.
TEST(SystemdUnit, ValuesAUnitCannotHoldAreRefused) {
    struct Case {
        std::string program, data;
        bool ok;
    };
    const Case cases[] = {
        {"/opt/v/", "/srv/a\nExecStartPre=/bin/rm -rf /\n", false},
        {"/opt/v\n/", "/srv/", false},
        {"/opt/v/", "/srv/a\r/", false},
        {"/opt/q\"uote/", "/srv/", false},
        {"/opt/apo'str/", "/srv/", false},
        {"/opt/back\\slash/", "/srv/", false},
        {"/opt/v/", "/srv/q\"uote and back\\slash/", true},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(svcmgr::UnitText(Gateway(c.program, c.data), &text), c.ok) << c.data;
        if (c.ok)
            EXPECT_NE(
                text.find("Environment=\"VELMSMS_DATA_DIR=/srv/q\\\"uote and back\\\\slash/\""),
                std::string::npos)
                << text;
    }
    svcmgr::Definition d = Gateway("/opt/v/", "/srv/");
    d.displayName = "Two\nlines";
    std::string text;
    EXPECT_FALSE(svcmgr::UnitText(d, &text));
}

// Each operation's systemctl command lines, in order, and the unit file it leaves.
TEST(SystemdBackend, CommandLinesOfEachOperation) {
    if (!proc::IsRoot()) GTEST_SKIP() << "changes through the service manager need root";
    SystemdSandbox sb;
    svcmgr::Manager m;
    int err = 0;
    ASSERT_TRUE(svcmgr::OpenManager(sb.root + "store/", true, &m, &err));
    ASSERT_EQ(m.backend, svcmgr::Backend::Systemd);
    svcmgr::Definition d = Gateway(sb.prog, "/var/lib/velmsms/");
    std::string unitFile = sb.units + "velmsms.service";

    EXPECT_FALSE(svcmgr::Exists(m, d));
    EXPECT_TRUE(sb.Calls().empty());  // existence is the unit file, no systemctl call

    ASSERT_TRUE(svcmgr::Create(m, d, &err)) << err;
    EXPECT_EQ(sb.Calls(), (Lines{"daemon-reload", "enable velmsms.service"}));
    std::string expected;
    svcmgr::UnitText(d, &expected);
    EXPECT_EQ(ReadText(unitFile), expected);
    struct stat st;
    ASSERT_EQ(stat(unitFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_FALSE(fs::exists(unitFile + ".tmp"));

    EXPECT_FALSE(svcmgr::Create(m, d, &err));  // exists already
    EXPECT_EQ(err, EEXIST);
    EXPECT_TRUE(sb.Calls().empty());

    const std::string show = "show -p ActiveState --value velmsms.service";
    ASSERT_TRUE(svcmgr::Start(m, d, &err)) << err;
    EXPECT_EQ(sb.Calls(), (Lines{show, "start --no-block velmsms.service"}));
    EXPECT_FALSE(svcmgr::Start(m, d, &err));  // running now
    EXPECT_EQ(err, EALREADY);
    EXPECT_EQ(sb.Calls(), (Lines{show}));

    ASSERT_TRUE(svcmgr::SendStop(m, d, &err)) << err;
    EXPECT_EQ(sb.Calls(), (Lines{show, "stop --no-block velmsms.service"}));
    EXPECT_FALSE(svcmgr::SendStop(m, d, &err));  // stopped now
    EXPECT_EQ(err, ESRCH);
    EXPECT_EQ(sb.Calls(), (Lines{show}));

    ASSERT_TRUE(svcmgr::ChangeConfig(m, d, &err)) << err;
    EXPECT_EQ(sb.Calls(), (Lines{"daemon-reload", "enable velmsms.service"}));

    ASSERT_TRUE(svcmgr::Delete(m, d, &err)) << err;
    EXPECT_EQ(sb.Calls(), (Lines{"disable velmsms.service", "daemon-reload"}));
    EXPECT_FALSE(fs::exists(unitFile));
    EXPECT_FALSE(svcmgr::Exists(m, d));
}

// What systemctl refuses is a failure of the operation, and a program that cannot be run is
// named before systemd is asked to start it.
TEST(SystemdBackend, RefusalsAreFailures) {
    if (!proc::IsRoot()) GTEST_SKIP() << "changes through the service manager need root";
    SystemdSandbox sb;
    svcmgr::Manager m;
    int err = 0;
    ASSERT_TRUE(svcmgr::OpenManager(sb.root + "store/", true, &m, &err));
    svcmgr::Definition d = Gateway(sb.prog, "/var/lib/velmsms/");

    sb.Fail("enable");
    EXPECT_FALSE(svcmgr::Create(m, d, &err));
    EXPECT_EQ(err, EIO);
    fs::remove(sb.standin + "fail-enable");
    sb.Calls();

    svcmgr::Definition gone = d;
    gone.executable = sb.prog + "not-there";
    ASSERT_TRUE(svcmgr::ChangeConfig(m, gone, &err));
    sb.Calls();
    EXPECT_FALSE(svcmgr::Start(m, gone, &err));
    EXPECT_EQ(err, ENOENT);
    for (const std::string& call : sb.Calls()) EXPECT_EQ(call.find("start"), std::string::npos);

    ASSERT_TRUE(svcmgr::ChangeConfig(m, d, &err));
    sb.Fail("start");
    EXPECT_FALSE(svcmgr::Start(m, d, &err));
    EXPECT_EQ(err, EIO);

    // A data directory a unit cannot hold: nothing written, nothing asked of systemctl.
    svcmgr::Definition bad = Gateway(sb.prog, "/srv/a\nExecStartPre=/bin/false\n");
    bad.unit = "velmsmsmmsc";
    sb.Calls();
    EXPECT_FALSE(svcmgr::Create(m, bad, &err));
    EXPECT_EQ(err, EINVAL);
    EXPECT_FALSE(fs::exists(sb.units + "velmsmsmmsc.service"));
    EXPECT_TRUE(sb.Calls().empty());

    // Without rights nothing is changed and systemctl is not asked.
    svcmgr::Manager query;
    ASSERT_TRUE(svcmgr::OpenManager(sb.root + "store/", false, &query, &err));
    for (auto op : {svcmgr::Start, svcmgr::SendStop, svcmgr::Delete}) {
        EXPECT_FALSE(op(query, d, &err));
        EXPECT_EQ(err, EACCES);
    }
    EXPECT_TRUE(sb.Calls().empty());
}

// The state of a registered unit from systemctl's answer in each state systemd reports.
TEST(SystemdBackend, StateFromSystemctlShow) {
    SystemdSandbox sb;
    svcmgr::Manager m;
    int err = 0;
    ASSERT_TRUE(svcmgr::OpenManager(sb.root + "store/", false, &m, &err));
    svcmgr::Definition d = Gateway(sb.prog, "/var/lib/velmsms/");
    using S = svcmgr::State;
    struct Case {
        const char* dump;
        S state;
    };
    const Case cases[] = {
        {"active-running", S::Running},
        {"reloading-reload", S::Running},
        {"activating-start", S::StartPending},
        {"activating-auto-restart", S::StartPending},
        {"deactivating-stop-sigterm", S::StopPending},
        {"inactive-dead", S::Stopped},
        {"failed-failed", S::Stopped},
        {"not-found", S::Stopped},
    };
    svcmgr::State st;
    EXPECT_FALSE(svcmgr::QueryState(m, d, &st));  // no unit file: not registered
    std::string text;
    svcmgr::UnitText(d, &text);
    WriteText(sb.units + "velmsms.service", text);
    for (const Case& c : cases) {
        sb.SetState("velmsms", c.dump);
        st = S::Running == c.state ? S::Stopped : S::Running;
        ASSERT_TRUE(svcmgr::QueryState(m, d, &st)) << c.dump;
        EXPECT_EQ(static_cast<int>(st), static_cast<int>(c.state)) << c.dump;
    }
}
