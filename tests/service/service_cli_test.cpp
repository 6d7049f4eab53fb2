// The service switches of the console's command line against the real stand-in services with
// the supervisor backend: as root the services are really installed, started, stopped,
// restarted and removed; as an unprivileged user the rights messages appear and nothing
// changes; a stuck stop and a refused start keep their bounded waits.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "libs/smsuser/eventlog.h"
#include "platform/process.h"
#include "platform/shm.h"
#include "tests/services/holders.h"
#include "tests/shell/console_process.h"

using namespace testprog;

namespace {

const char* const kGw = "VelmSMS";
const char* const kMm = "VelmMMSC";
const char* const kTitle = "Velm SMS/MMS Gateway v2015.10.21";

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// The status block byte of the sandbox's running service, gateway or MMSC (-1 when the block
// is not there).
int StatusByte(const Sandbox& s, const char* service, size_t offset) {
    std::string base = std::string(service) == "VelmSMS" ? "/VELM_SMSGW_ShMem" : "/VELM_MMSC_ShMem";
    shm::Block b;
    if (!shm::Open(base + shm::InstallationSuffix(s.data), &b)) return -1;
    int v = offset < b.size ? b.bytes[offset] : -1;
    shm::Close(&b);
    return v;
}

// Ports of both services on free loopback ports, so the stand-ins never take well-known ones.
void ConfigureLoopbackPorts(const Sandbox& s, unsigned webPort = 0) {
    WriteText(s.data + "SMSGW.INI", "[SMSGW]\nIPAddress=127.0.0.1\nWebPort=" +
                                        std::to_string(webPort ? webPort : FreePort()) +
                                        "\nSMPPPort=" + std::to_string(FreePort()) + "\n");
    WriteText(s.data + "MMSC.INI",
              "[MMSC]\nIPAddress=127.0.0.1\nHTTPPort=" + std::to_string(FreePort()) +
                  "\nSMTPPort=" + std::to_string(FreePort()) + "\n");
}

// The unprivileged user may write the configuration, not the service definitions.
void LetEveryUserWriteTheConfiguration(const Sandbox& s) {
    chmod(s.data.c_str(), 0777);
    chmod((s.data + "SMSGW.INI").c_str(), 0666);
    chmod((s.data + "MMSC.INI").c_str(), 0666);
}

std::string EventLogText(const Sandbox& s) {
    return ReadText(s.data + "EVENTLOG.DAT");
}

}  // namespace

// The whole life of both services through the command line, as root.
TEST(ServiceCommandLine, InstallStartStopRestartRemoveAsRoot) {
    Sandbox s;
    ConfigureLoopbackPorts(s);

    // "/INSTALLSMSSERVICE" contains "/I" but installs only the gateway service.
    Result r = Console(s, {"/INSTALLSMSSERVICE"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "Service successfully installed!")) << r.out << r.err;
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_FALSE(s.Installed(kMm));
    int firstPid = s.Pid(kGw);
    EXPECT_GT(firstPid, 0);
    EXPECT_EQ(StatusByte(s, kGw, 0), 0);
    EXPECT_EQ(StatusByte(s, kGw, 3), 1);  // the SMPP server holds its port

    r = Console(s, {"/STOPSMSSERVICE"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(s.State(kGw), "stopped");  // the stop waits until the service has ended
    EXPECT_EQ(StatusByte(s, kGw, 0), -1);
    EXPECT_TRUE(Contains(EventLogText(s), "Velm SMS/MMS Gateway service started"));
    EXPECT_TRUE(Contains(EventLogText(s), "Velm SMS/MMS Gateway service stopped"));

    r = Console(s, {"-startsmsservice"});  // letters compared without regard to case
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(s.State(kGw), "stopped");  // the start waits until it is active
    EXPECT_TRUE(s.WaitState(kGw, "running"));

    // Restart: the trigger is written, the service ends and a new process takes over.
    int before = s.Pid(kGw);
    r = Console(s, {"/RESTARTSMSSERVICE"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_NE(s.Pid(kGw), before);
    std::string ini = ReadText(s.data + "SMSGW.INI");
    size_t at = ini.find("ConfigurationUpdateTriggerRestart=");
    ASSERT_NE(at, std::string::npos);
    std::string stamp = ini.substr(at + 34, 14);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), std::string::npos) << stamp;

    // The MMSC service through the MMSC library.
    r = Console(s, {"/INSTALLMMSSERVICE"});
    EXPECT_TRUE(Contains(r.out, "Service successfully installed!")) << r.out << r.err;
    EXPECT_TRUE(s.WaitState(kMm, "running"));
    r = Console(s, {"/STOPMMSSERVICE"});
    EXPECT_EQ(s.State(kMm), "stopped");
    r = Console(s, {"/STARTMMSSERVICE"});
    EXPECT_TRUE(s.WaitState(kMm, "running"));
    before = s.Pid(kMm);
    r = Console(s, {"/RESTARTMMSSERVICE"});
    EXPECT_TRUE(s.WaitState(kMm, "running"));
    EXPECT_NE(s.Pid(kMm), before);
    r = Console(s, {"/REMOVEMMSSERVICE"});
    EXPECT_TRUE(Contains(r.out, "Service successfully removed!")) << r.out << r.err;
    EXPECT_FALSE(s.Installed(kMm));
    EXPECT_EQ(StatusByte(s, kMm, 2), -1);

    int last = s.Pid(kGw);
    r = Console(s, {"/REMOVESMSSERVICE"});
    EXPECT_TRUE(Contains(r.out, "Service successfully removed!")) << r.out << r.err;
    EXPECT_FALSE(s.Installed(kGw));
    EXPECT_EQ(proc::StartTime(last), 0u);  // the process has ended

    // Removing a service that is not installed succeeds without any question.
    r = Console(s, {"/REMOVESMSSERVICE"});
    EXPECT_TRUE(Contains(r.out, "Service successfully removed!"));
    EXPECT_EQ(r.err, "");
}

// "/I" installs both; "/R" with "/QUIET" removes both silently; "/R" alone reports and asks
// about the configuration data (answered No without a terminal: nothing is deleted).
TEST(ServiceCommandLine, ShortFormsAndQuietMode) {
    Sandbox s;
    ConfigureLoopbackPorts(s);

    // A firewall registration program in the program directory is told of each service.
    WriteText(s.prog + "velmsms-fwhelper", "#!/bin/sh\necho \"$1|$2\" >> " + s.data + "fw.args\n");
    chmod((s.prog + "velmsms-fwhelper").c_str(), 0755);

    Result r = Console(s, {"/I"});
    EXPECT_TRUE(Contains(r.out, "Service successfully installed!")) << r.out << r.err;
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_TRUE(s.WaitState(kMm, "running"));
    auto announced = [&] {
        std::string t = ReadText(s.data + "fw.args");
        return std::count(t.begin(), t.end(), '\n');
    };
    for (int i = 0; i < 50 && announced() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string fw = ReadText(s.data + "fw.args");
    EXPECT_TRUE(Contains(fw, s.prog + "velmsms-gatewayd|Velm SMS/MMS Gateway\n")) << fw;
    EXPECT_TRUE(Contains(fw, s.prog + "velmsms-mmscd|VelmSMS MMSC\n")) << fw;

    r = Console(s, {"/R", "/QUIET"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(s.Installed(kGw));
    EXPECT_FALSE(s.Installed(kMm));

    r = Console(s, {"-INSTALLSERVICE", "pre-qualified"});  // "-q" inside a word turns quiet mode on
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(s.WaitState(kGw, "running"));

    WriteText(s.priv + "KEEP.ME", "x");
    r = Console(s, {"/R"});
    EXPECT_TRUE(Contains(r.out, "Service successfully removed!")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Delete Configuration files for VelmSMS?")) << r.out;
    EXPECT_TRUE(fs::exists(s.priv + "KEEP.ME"));
    EXPECT_FALSE(s.Installed(kGw));
    EXPECT_FALSE(s.Installed(kMm));
}

// Without administrator rights every change shows its rights message (also in quiet mode),
// reports failure (also in the exit status), starts no second copy and changes nothing.
TEST(ServiceCommandLine, UnprivilegedUserGetsTheRightsMessages) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    LetEveryUserWriteTheConfiguration(s);
    ASSERT_EQ(Console(s, {"/INSTALLSMSSERVICE", "/QUIET"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    int pid = s.Pid(kGw);

    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string result;
    };
    const Case cases[] = {
        {{"/REMOVESMSSERVICE"},
         "Administrator rights are required for service modification.",
         "Service removal failed!"},
        {{"/INSTALLSMSSERVICE"},
         "Administrator rights are required for service installation.",
         "Service installation failed!"},
        {{"/STOPSMSSERVICE"},
         "Administrator rights are required for service installation or modification.",
         ""},
        {{"/STARTSMSSERVICE"},
         "Administrator rights are required for service installation or modification.",
         ""},
        {{"/RESTARTSMSSERVICE"},
         "Administrator rights are required for service installation or modification.",
         ""},
        {{"/INSTALLMMSSERVICE"},
         "Administrator rights are required for service installation.",
         "Service installation failed!"},
        {{"/STOPMMSSERVICE"},
         "Administrator rights are required for service installation or modification.",
         ""},
        {{"/RESTARTMMSSERVICE"},
         "Administrator rights are required for service installation or modification.",
         ""},
        {{"/REMOVESMSSERVICE", "/QUIET"},
         "Administrator rights are required for service modification.",
         ""},
    };
    for (const Case& c : cases) {
        Result r = ConsoleAsNobody(s, c.args);
        std::string all = r.out + r.err;
        EXPECT_EQ(r.code, 1) << c.args[0] << ": " << all;  // a script sees the failure
        EXPECT_TRUE(Contains(all, c.message)) << c.args[0] << ": " << all;
        if (!c.result.empty()) {
            EXPECT_TRUE(Contains(r.err, c.result)) << c.args[0] << ": " << all;
        }
        if (c.args.size() > 1) {
            EXPECT_FALSE(Contains(all, "failed!")) << all;  // quiet
        }
        // No elevated copy: the command ends at once and the service is untouched.
        EXPECT_LT(r.seconds, 20.0) << c.args[0];
        EXPECT_TRUE(s.Installed(kGw));
        EXPECT_TRUE(s.WaitState(kGw, "running"));
        EXPECT_EQ(s.Pid(kGw), pid);
    }
    EXPECT_FALSE(s.Installed(kMm));
    // Queries need no rights: removing as root still works afterwards.
    EXPECT_TRUE(Contains(Console(s, {"/REMOVESMSSERVICE"}).out, "Service successfully removed!"));
}

// A service that does not react to the stop control stays "stop pending", counts as active,
// and the stop waits its full bound (lowered for the test through VELMSMS_SERVICE_WAIT_ROUNDS).
TEST(ServiceCommandLine, StuckStopPendingWaitsTheFullBound) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    ASSERT_EQ(Console(s, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    int pid = s.Pid(kGw);
    ASSERT_EQ(kill(pid, SIGSTOP), 0);  // frozen: neither the signal nor the stop byte is seen

    Result r = Console(s, {"/STOPSMSSERVICE"}, {"VELMSMS_SERVICE_WAIT_ROUNDS=3"});
    EXPECT_GE(r.seconds, 3.0);
    EXPECT_LT(r.seconds, 30.0);
    EXPECT_EQ(s.State(kGw), "stop pending");
    EXPECT_EQ(StatusByte(s, kGw, 0), 1);  // the stop byte was written

    kill(pid, SIGCONT);
    EXPECT_TRUE(s.WaitState(kGw, "stopped"));
    EXPECT_TRUE(Contains(Console(s, {"/REMOVESMSSERVICE"}).out, "Service successfully removed!"));
}

// A start the manager refuses (the service's program is gone) says why and still waits its
// bound for the service to become active; starting a running service says that it runs.
TEST(ServiceCommandLine, RefusedStartShowsTheErrorAndWaits) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    ASSERT_EQ(Console(s, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    ASSERT_EQ(Console(s, {"/STOPSMSSERVICE"}).code, 0);
    ASSERT_EQ(s.State(kGw), "stopped");
    fs::remove(s.prog + "velmsms-gatewayd");

    Result r = Console(s, {"/STARTSMSSERVICE"}, {"VELMSMS_SERVICE_WAIT_ROUNDS=2"});
    EXPECT_EQ(r.err,
              "Velm SMS/MMS Gateway v2015.10.21: Error starting service \"Velm SMS/MMS "
              "Gateway\": its program " +
                  s.prog +
                  "velmsms-gatewayd cannot be run: No such file or directory "
                  "(error 2).\n")
        << r.out;
    EXPECT_EQ(r.code, 1);
    EXPECT_GE(r.seconds, 2.0);
    EXPECT_EQ(s.State(kGw), "stopped");
    // Starting a running service: it runs, which is what was asked for.
    ASSERT_TRUE(fs::exists(VELM_BIN_DIR "/velmsms-gatewayd"));
    fs::copy_file(VELM_BIN_DIR "/velmsms-gatewayd", s.prog + "velmsms-gatewayd");
    ASSERT_EQ(Console(s, {"/STARTSMSSERVICE"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    r = Console(s, {"/STARTSMSSERVICE"}, {"VELMSMS_SERVICE_WAIT_ROUNDS=1"});
    EXPECT_EQ(r.out,
              "Velm SMS/MMS Gateway v2015.10.21: The service \"Velm SMS/MMS Gateway\" is already "
              "running.\n")
        << r.err;
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    Console(s, {"/REMOVESMSSERVICE", "/Q"});
}

// The port-in-use flags of the status block follow the ports another program holds.
TEST(ServiceCommandLine, PortInUseFlags) {
    Sandbox s;
    unsigned taken = 0;
    int fd = HoldPort(&taken);
    ConfigureLoopbackPorts(s, taken);
    ASSERT_EQ(Console(s, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_EQ(StatusByte(s, kGw, 2), 1);  // web port taken
    EXPECT_EQ(StatusByte(s, kGw, 4), 0);  // SMPP port free
    close(fd);
    // The service takes the port once it is free (it looks again every 2 seconds).
    bool cleared = false;
    for (int i = 0; i < 60 && !cleared; ++i) {
        cleared = StatusByte(s, kGw, 2) == 0;
        if (!cleared) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(cleared);
    Console(s, {"/REMOVESMSSERVICE", "/Q"});
    EXPECT_FALSE(s.Installed(kGw));
}

// Without libmmscdll.so every MMSC action fails, says why (outside quiet mode) and ends with
// a non-zero status; the gateway's actions are unaffected.
TEST(ServiceCommandLine, WithoutTheMmscLibrary) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    fs::remove(s.prog + "libmmscdll.so");
    const std::string noLibrary =
        "The MMSC service cannot be controlled: the MMSC library libmmscdll.so is not in the "
        "program directory or cannot be loaded.\n";
    struct Case {
        const char* args;
        std::string result;  // the result box after the reason, if any
    };
    const Case cases[] = {
        {"/INSTALLMMSSERVICE", "Service installation failed!\n"},
        {"/REMOVEMMSSERVICE", "Service removal failed!\n"},
        {"/STOPMMSSERVICE", ""},
        {"/STARTMMSSERVICE", ""},
        {"/RESTARTMMSSERVICE", ""},
    };
    for (const Case& c : cases) {
        Result r = Console(s, {c.args});
        EXPECT_EQ(r.code, 1) << c.args;
        std::string want = std::string(kTitle) + ": " + noLibrary;
        if (!c.result.empty()) want += std::string(kTitle) + ": " + c.result;
        EXPECT_EQ(r.err, want) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        r = Console(s, {c.args, "/Q"});
        EXPECT_EQ(r.code, 1) << c.args;
        EXPECT_EQ(r.out + r.err, "") << c.args;
    }
    EXPECT_FALSE(s.Installed(kMm));
    // "/I" still installs the gateway.
    Result r = Console(s, {"/I"});
    EXPECT_TRUE(Contains(r.out, "Service successfully installed!")) << r.out << r.err;
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_FALSE(s.Installed(kMm));
    Console(s, {"/R", "/Q"});
    EXPECT_FALSE(s.Installed(kGw));
}

// A data directory that cannot be created or written: one clear line on stderr, non-zero exit.
TEST(ServiceCommandLine, UnusableDataDirectory) {
    Sandbox s;
    Result r = testprog::Run(
        {s.prog + "velmsms-config", "/STARTSMSSERVICE"},
        {"VELMSMS_DATA_DIR=/proc/velmsms-cannot-exist/data", "VELMSMS_PRIVATE_DIR=" + s.priv});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(Contains(r.err, "/proc/velmsms-cannot-exist/data")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;

    // A directory the user may not write.
    chmod(s.data.c_str(), 0755);
    r = ConsoleAsNobody(s, {"/STARTSMSSERVICE"});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(Contains(r.err, "cannot write in the data directory")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// The console of the sandbox with a terminal as its standard input (the words of args are its
// arguments), on which typed is typed.
Result ConsoleOnTerminal(const Sandbox& s, const std::string& args, const std::string& typed,
                         std::vector<std::string> env = {}) {
    std::vector<std::string> argv{s.prog + "velmsms-config"};
    std::istringstream words(args);
    for (std::string w; words >> w;) argv.push_back(w);
    if (env.empty()) env = s.Env();
    return RunOnTerminal(argv, env, typed);
}

// "Delete configuration data" asks even in quiet mode; Yes (typed on a terminal) removes the
// private data directory, No keeps it; when it is the program directory nothing is asked.
TEST(ServiceCommandLine, DeleteConfigurationData) {
    Sandbox s;
    WriteText(s.priv + "STATUS.ERR", "x");
    Result r = ConsoleOnTerminal(s, "/DELETEDATADIR /QUIET", "n\n");
    EXPECT_TRUE(Contains(r.out, "Delete Configuration files for VelmSMS?")) << r.out << r.err;
    EXPECT_TRUE(fs::exists(s.priv + "STATUS.ERR"));
    r = ConsoleOnTerminal(s, "-deletedatadir", "y\n");
    EXPECT_TRUE(Contains(r.out, "Delete Configuration files for VelmSMS?")) << r.out << r.err;
    EXPECT_FALSE(fs::exists(s.priv));
    EXPECT_TRUE(fs::exists(s.data + "SMSGW.INI"));  // the data directory is another one

    // The private data directory is the program directory: nothing asked, nothing deleted.
    r = ConsoleOnTerminal(s, "/DELETEDATADIR", "y\n",
                          {"VELMSMS_DATA_DIR=" + s.data, "VELMSMS_PRIVATE_DIR=" + s.prog});
    EXPECT_FALSE(Contains(r.out, "Delete Configuration")) << r.out;
    EXPECT_TRUE(fs::exists(s.prog + "velmsms-config"));
}

// On a terminal only a typed Yes deletes the configuration: Enter alone, the end of input and
// a stray answer keep it, and the prompt says so. "/RESTARTSERVICE" and "--reload" hold "/R"
// and "-R" (switches are found anywhere in the line, which installers rely on): they remove
// the services and then ask.
TEST(ServiceCommandLine, OnlyATypedYesDeletesTheConfiguration) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    WriteText(s.priv + "KEEP.ME", "x");
    struct Case {
        const char* args;
        const char* typed;
    };
    const Case cases[] = {
        {"/RESTARTSERVICE", "\n"},
        {"--reload", "\x04"},  // Ctrl-D: the end of input
        {"/R", "ja\n"},
        {"/DELETEDATADIR", "\n"},
        {"-DELETEDATADIR /QUIET", "yes please\n"},
    };
    for (const Case& c : cases) {
        Result r = ConsoleOnTerminal(s, c.args, c.typed);
        EXPECT_TRUE(Contains(r.out, "Delete Configuration files for VelmSMS?\n[y/N] "))
            << c.args << ": " << r.out << r.err;
        EXPECT_TRUE(fs::exists(s.priv + "KEEP.ME")) << c.args;
    }
    EXPECT_TRUE(fs::exists(s.data + "SMSGW.INI"));
}

// Directories given relative to the console's working directory reach the service (which runs
// in "/") as absolute ones.
TEST(ServiceCommandLine, RelativeDirectoriesReachTheService) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    Result r =
        testprog::Run({"env", "-C", s.root, s.prog + "velmsms-config", "/INSTALLSMSSERVICE", "/Q"},
                      {"VELMSMS_DATA_DIR=data", "VELMSMS_PRIVATE_DIR=./private/",
                       "VELMSMS_LOG_DIR=data", "VELMSMS_SERVICE_BACKEND=supervisor"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(s.WaitState(kGw, "running"));
    EXPECT_TRUE(Contains(ReadText(s.priv + "services/VelmSMS.service"),
                         "VELMSMS_DATA_DIR=" + s.data + "\n"));
    for (int i = 0; i < 50 && !Contains(EventLogText(s), "service started"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(Contains(EventLogText(s), "Velm SMS/MMS Gateway service started"));
    Console(s, {"/REMOVESMSSERVICE", "/Q"});
    EXPECT_FALSE(s.Installed(kGw));
}

// Two installations on one host (two data directories, each with its own service store): each
// console reads and stops its own gateway only, and a second copy of one installation's service
// neither takes over nor removes the status block of the copy that runs.
TEST(ServiceCommandLine, TwoInstallationsStopIndependently) {
    Sandbox a, b;
    ConfigureLoopbackPorts(a);
    ConfigureLoopbackPorts(b);
    ASSERT_EQ(Console(a, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_EQ(Console(b, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_TRUE(a.WaitState(kGw, "running"));
    ASSERT_TRUE(b.WaitState(kGw, "running"));
    int pidA = a.Pid(kGw), pidB = b.Pid(kGw);
    EXPECT_EQ(StatusByte(a, kGw, 0), 0);
    EXPECT_EQ(StatusByte(b, kGw, 0), 0);

    // a's service is slow to stop (frozen here): a's console writes a's stop byte again and
    // again while it waits. b's service never sees it.
    ASSERT_EQ(kill(pidA, SIGSTOP), 0);
    Result r = Console(a, {"/STOPSMSSERVICE"}, {"VELMSMS_SERVICE_WAIT_ROUNDS=2"});
    EXPECT_EQ(r.code, 1) << r.err;  // it did not stop within the wait
    EXPECT_EQ(StatusByte(a, kGw, 0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // b looks every 100 ms
    EXPECT_EQ(b.State(kGw), "running");
    EXPECT_EQ(b.Pid(kGw), pidB);
    EXPECT_EQ(StatusByte(b, kGw, 0), 0);
    // a ends once it runs again; its block goes with it, b's stays.
    kill(pidA, SIGCONT);
    EXPECT_TRUE(a.WaitState(kGw, "stopped"));
    EXPECT_EQ(StatusByte(a, kGw, 0), -1);
    EXPECT_EQ(StatusByte(b, kGw, 0), 0);
    EXPECT_EQ(b.State(kGw), "running");

    // b's service started by hand a second time on b's data directory: it refuses, and leaves
    // the running copy's block alone.
    Result second = testprog::Run({b.prog + "velmsms-gatewayd"}, b.Env(), 20);
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(Contains(second.err, "in use by process " + std::to_string(pidB))) << second.err;
    EXPECT_EQ(StatusByte(b, kGw, 0), 0);
    EXPECT_EQ(b.State(kGw), "running");

    // A block left by a service that died (stop byte set, its owner gone) does not stop the
    // next start: it is replaced.
    ASSERT_EQ(kill(pidB, SIGKILL), 0);
    ASSERT_TRUE(b.WaitState(kGw, "stopped"));
    shm::Block left;
    ASSERT_TRUE(shm::Open("/VELM_SMSGW_ShMem" + shm::InstallationSuffix(b.data), &left));
    left.bytes[0] = 1;
    shm::Close(&left);
    r = Console(b, {"/STARTSMSSERVICE"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(b.WaitState(kGw, "running"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(b.State(kGw), "running");
    EXPECT_EQ(StatusByte(b, kGw, 0), 0);

    Console(a, {"/REMOVESMSSERVICE", "/Q"});
    Console(b, {"/REMOVESMSSERVICE", "/Q"});
    EXPECT_EQ(StatusByte(b, kGw, 0), -1);
}

// A restart without the rights restarts nothing, so it writes no restart trigger: another
// console watching the configuration goes on with its unsaved edits. A restart that happens
// still tells it.
TEST(ServiceCommandLine, RestartWithoutRightsWritesNoTrigger) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    LetEveryUserWriteTheConfiguration(s);
    ASSERT_EQ(Console(s, {"/INSTALLSMSSERVICE", "/Q"}).code, 0);
    ASSERT_TRUE(s.WaitState(kGw, "running"));
    int pid = s.Pid(kGw);

    ConsoleProcess other;
    ASSERT_TRUE(other.Start(s));
    ASSERT_TRUE(other.WaitOutput("Console: ", 1, 20000)) << other.out;
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // its watcher has its baseline
    std::string before = ReadText(s.data + "SMSGW.INI");

    Result r = ConsoleAsNobody(s, {"/RESTARTSMSSERVICE"});
    EXPECT_TRUE(Contains(r.err, "Administrator rights are required")) << r.out << r.err;
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(ReadText(s.data + "SMSGW.INI"), before);
    EXPECT_FALSE(other.WaitOutput("Console: ", 2, 2000)) << other.out;
    EXPECT_EQ(s.Pid(kGw), pid);

    r = Console(s, {"/RESTARTSMSSERVICE"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(other.WaitOutput("Console: ", 2, 5000)) << other.out;
    EXPECT_NE(s.Pid(kGw), pid);
    Console(s, {"/REMOVESMSSERVICE", "/Q"});
}

// The exit status of every service switch says whether the action did what it names, in one
// sandbox's life: nothing installed, both services running, a user without rights, the
// configuration data kept.
TEST(ServiceCommandLine, ExitStatusOfEveryServiceSwitch) {
    Sandbox s;
    ConfigureLoopbackPorts(s);
    LetEveryUserWriteTheConfiguration(s);
    const std::string gwNotInstalled =
        "Error starting service \"Velm SMS/MMS Gateway\": it is not installed.";
    const std::string mmNotInstalled =
        "Error starting service \"VelmSMS MMSC\": it is not installed.";
    const std::string rights = "Administrator rights are required";
    struct Case {
        bool asNobody;
        const char* args;
        int code;
        std::string says;  // in what it printed
    };
    const Case cases[] = {
        {false, "/STARTSMSSERVICE", 1, gwNotInstalled},
        {false, "/RESTARTSMSSERVICE", 1, gwNotInstalled},
        {false, "/STARTMMSSERVICE", 1, mmNotInstalled},
        {false, "/RESTARTMMSSERVICE", 1, mmNotInstalled},
        {false, "/STOPSMSSERVICE", 0, ""},  // nothing runs: stopped is what was asked for
        {false, "/STOPMMSSERVICE", 0, ""},
        {false, "/REMOVESMSSERVICE", 0, "Service successfully removed!"},
        {false, "/REMOVEMMSSERVICE", 0, "Service successfully removed!"},
        {false, "/INSTALLSMSSERVICE", 0, "Service successfully installed!"},
        {false, "/INSTALLMMSSERVICE", 0, "Service successfully installed!"},
        {false, "/I", 0, "Service successfully installed!"},
        {false, "/STARTSMSSERVICE", 0, "is already running."},
        {false, "/STARTMMSSERVICE", 0, "is already running."},
        {false, "/RESTARTSMSSERVICE", 0, ""},
        {false, "/RESTARTMMSSERVICE", 0, ""},
        {true, "/STOPSMSSERVICE", 1, rights},
        {true, "/STARTSMSSERVICE", 1, rights},
        {true, "/STOPMMSSERVICE", 1, rights},
        {true, "/STARTMMSSERVICE", 1, rights},
        {true, "/I", 1, "Service installation failed!"},
        {true, "/R", 1, "Service removal failed!"},
        {true, "/REMOVEMMSSERVICE", 1, "Service removal failed!"},
        {false, "/STOPSMSSERVICE", 0, ""},
        {false, "/STOPMMSSERVICE", 0, ""},
        {false, "/STARTSMSSERVICE", 0, ""},
        {false, "/DELETEDATADIR", 1, "Delete Configuration files for VelmSMS?"},  // No: kept
        {false, "/R", 0, "Service successfully removed!"},  // the offer declined: no failure
    };
    for (const Case& c : cases) {
        Result r = c.asNobody ? ConsoleAsNobody(s, {c.args}) : Console(s, {c.args});
        std::string all = r.out + r.err;
        EXPECT_EQ(r.code, c.code) << (c.asNobody ? "nobody " : "root ") << c.args << ": " << all;
        EXPECT_TRUE(Contains(all, c.says)) << c.args << ": " << all;
    }
    EXPECT_FALSE(s.Installed(kGw));
    EXPECT_FALSE(s.Installed(kMm));
    EXPECT_TRUE(fs::exists(s.priv));

    // The private data directory is the program directory: not deleted, and said.
    Result r = testprog::Run({s.prog + "velmsms-config", "/DELETEDATADIR"},
                             {"VELMSMS_DATA_DIR=" + s.data, "VELMSMS_PRIVATE_DIR=" + s.prog});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "the private data directory is the program directory")) << r.err;
    // Yes typed on a terminal deletes it: done.
    r = ConsoleOnTerminal(s, "/DELETEDATADIR", "y\n");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_FALSE(fs::exists(s.priv));
}
