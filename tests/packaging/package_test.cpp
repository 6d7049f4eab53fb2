// The Debian package on this machine, as an administrator meets it: built from this tree with
// cpack, checked by lintian, installed with dpkg -i (the velmsms user, /var/lib/velmsms/, the
// units systemd-analyze accepts, velmsms-config on the PATH), the services installed with the
// installed paths, then dpkg -r (services stopped and unregistered, programs gone, data kept)
// and dpkg -P (data gone). It installs system-wide, so it runs only as root and only where no
// velmsms package or data directory exists that it could disturb.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "platform/process.h"
#include "tests/service/programs.h"
#include "tests/services/holders.h"

using namespace testprog;

namespace {

const std::string kProgramDir = "/usr/lib/velmsms/";
const std::string kDataDir = "/var/lib/velmsms/";

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// A clean environment, as an administrator's root shell has: none of the test's VELMSMS_*
// variables, so the installed console takes its own defaults.
std::vector<std::string> RootShell(std::vector<std::string> argv) {
    std::vector<std::string> cmd{
        "env",
        "-i",
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=/root",
        "LANG=C.UTF-8",
        "ASAN_OPTIONS=detect_leaks=0"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

// dpkg, waiting while another package tool holds its lock.
Result Dpkg(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"dpkg"};
    argv.insert(argv.end(), args.begin(), args.end());
    Result r;
    for (int i = 0; i < 60; ++i) {
        r = testprog::Run(RootShell(argv), {}, 300);
        if (r.code != 2 || !Contains(r.err, "lock")) break;
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return r;
}

bool PackageInstalled() {
    Result r = testprog::Run({"dpkg-query", "-W", "-f=${Status}", "velmsms"}, {}, 60);
    return r.code == 0 && Contains(r.out, "installed") && !Contains(r.out, "not-installed");
}

int ServicePid(const char* name) {
    return atoi(ReadText(kDataDir + "services/" + name + ".pid").c_str());
}

std::string ExeOf(int pid) {
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
}

struct PackageCleanup {
    bool hadUser;
    std::string work;
    bool hadDataDir = false;  // empty, as a console run as root leaves it
    struct stat dataDir {};
    ~PackageCleanup() {
        if (PackageInstalled()) Dpkg({"-P", "velmsms"});
        for (const char* name : {"VelmSMS", "VelmMMSC"}) {
            int pid = ServicePid(name);
            if (pid > 0 && ExeOf(pid).rfind(kProgramDir, 0) == 0) kill(pid, SIGKILL);
        }
        std::error_code ec;
        fs::remove_all(kDataDir, ec);
        if (hadDataDir) {
            mkdir(kDataDir.c_str(), dataDir.st_mode & 07777);
            chown(kDataDir.c_str(), dataDir.st_uid, dataDir.st_gid);
        }
        if (!hadUser) testprog::Run({"deluser", "--system", "--quiet", "velmsms"}, {}, 60);
        fs::remove_all(work, ec);
    }
};

}  // namespace

TEST(Package, BuildInstallUseRemovePurge) {
    if (!proc::IsRoot()) GTEST_SKIP() << "dpkg -i installs system-wide: run the test as root";
    if (PackageInstalled())
        GTEST_SKIP() << "a velmsms package is installed on this machine; the test would replace it";
    std::error_code ec;
    if (fs::exists(kDataDir, ec) && !fs::is_empty(kDataDir, ec))
        GTEST_SKIP() << kDataDir << " holds files; the test's purge would delete them";
    std::string dpkgDeb;
    if (!proc::FindInPath("dpkg-deb", &dpkgDeb)) GTEST_SKIP() << "not a Debian system (no dpkg)";

    char tmpl[] = "/tmp/velm-package-XXXXXX";
    PackageCleanup cleanup{getpwnam("velmsms") != nullptr, mkdtemp(tmpl)};
    std::string work = cleanup.work + "/";
    cleanup.hadDataDir = stat(kDataDir.c_str(), &cleanup.dataDir) == 0;

    // Build: the package of this build tree.
    Result r = testprog::Run({"cpack", "-G", "DEB", "--config", VELM_BUILD_DIR "/CPackConfig.cmake",
                              "-B", work, "-D", "CPACK_OUTPUT_FILE_PREFIX=" + work},
                             {}, 900);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    std::string deb;
    for (const fs::directory_entry& e : fs::directory_iterator(work))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << r.out;

    std::string lintian;
    if (proc::FindInPath("lintian", &lintian)) {
        r = testprog::Run({"lintian", "--fail-on", "error", deb}, {}, 600);
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_FALSE(Contains(r.out, "\nE: ") || r.out.rfind("E: ", 0) == 0) << r.out;
    } else {
        ADD_FAILURE() << "lintian is missing (scripts/packages.txt lists it)";
    }

    // Install.
    r = Dpkg({"-i", deb});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    struct passwd* pw = getpwnam("velmsms");
    ASSERT_NE(pw, nullptr) << "postinst made no velmsms user";
    struct stat st;
    ASSERT_EQ(stat(kDataDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, pw->pw_uid);
    EXPECT_EQ(st.st_gid, pw->pw_gid);
    EXPECT_EQ(st.st_mode & 07777, 0770u);
    for (const char* f : {"velmsms-config", "velmsms-gatewayd", "velmsms-mmscd", "libsmsuser.so",
                          "libmmscdll.so", "libsmssmpp.so", "libsmsssl.so", "velmsms.pdf"})
        EXPECT_TRUE(fs::exists(kProgramDir + f)) << f;
    EXPECT_EQ(fs::read_symlink("/usr/bin/velmsms-config", ec), "../lib/velmsms/velmsms-config");
    std::string analyze;
    for (const char* unit : {"velmsms.service", "velmsmsmmsc.service"}) {
        std::string path = std::string("/lib/systemd/system/") + unit;
        ASSERT_TRUE(fs::exists(path)) << unit;
        EXPECT_TRUE(Contains(ReadText(path), "ExecStart=\"" + kProgramDir));
        if (proc::FindInPath("systemd-analyze", &analyze)) {
            r = testprog::Run({analyze, "verify", "--man=no", path}, {}, 120);
            EXPECT_EQ(r.code, 0) << unit << ": " << r.out << r.err;
            EXPECT_EQ(r.out + r.err, "") << unit;
        }
    }

    // Use: the console from the PATH, with the installed paths and its own defaults. The
    // services get free loopback ports so they never meet another program's.
    r = testprog::Run(RootShell({"velmsms-config", "--help"}), {}, 60);
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(Contains(r.out, "/INSTALLSERVICE"));
    WriteText(kDataDir + "SMSGW.INI",
              "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" + std::to_string(FreePort()) +
                  "\nSMPPPort=" + std::to_string(FreePort()) + "\n");
    WriteText(kDataDir + "MMSC.INI",
              "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=" + std::to_string(FreePort()) +
                  "\nSMTPPort=" + std::to_string(FreePort()) + "\n");
    r = testprog::Run(RootShell({"velmsms-config", "/INSTALLSERVICE"}), {}, 300);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Service successfully installed!")) << r.out << r.err;
    int gw = 0, mm = 0;
    for (int i = 0; i < 100 && (gw <= 0 || mm <= 0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gw = ServicePid("VelmSMS");
        mm = ServicePid("VelmMMSC");
    }
    EXPECT_EQ(ExeOf(gw), kProgramDir + "velmsms-gatewayd");
    EXPECT_EQ(ExeOf(mm), kProgramDir + "velmsms-mmscd");
    EXPECT_TRUE(Contains(ReadText(kDataDir + "services/VelmSMS.service"),
                         "Executable=" + kProgramDir + "velmsms-gatewayd\n"));

    // Remove: services stopped and unregistered, every file of the package gone, data kept.
    r = Dpkg({"-r", "velmsms"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(PackageInstalled());
    for (int pid : {gw, mm})
        if (pid > 0) EXPECT_FALSE(proc::IsAlive(pid) && ExeOf(pid).rfind(kProgramDir, 0) == 0);
    EXPECT_FALSE(fs::exists(kDataDir + "services/VelmSMS.service"));
    EXPECT_FALSE(fs::exists(kDataDir + "services/VelmMMSC.service"));
    EXPECT_FALSE(fs::exists(kProgramDir, ec));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/usr/bin/velmsms-config", ec)));
    EXPECT_FALSE(fs::exists("/lib/systemd/system/velmsms.service"));
    EXPECT_FALSE(fs::exists("/usr/share/doc/velmsms", ec));
    EXPECT_TRUE(fs::exists(kDataDir + "SMSGW.INI"));

    // Purge: the data goes too.
    r = Dpkg({"-P", "velmsms"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(kDataDir, ec));
}
