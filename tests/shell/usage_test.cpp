// The console's usage text as a real process shows it: "--help" and "-h" print it and exit
// without touching anything, a line that names no switch prints it on stderr before the
// console starts, and a line that names a switch never gets it.
#include <gtest/gtest.h>

#include "shell/shell.h"
#include "tests/service/programs.h"

using namespace testprog;

namespace {

bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// The sandbox's console with a data directory that does not exist yet, so a run that touched
// the configuration would show it.
std::vector<std::string> FreshEnv(const Sandbox& s, const std::string& data) {
    std::vector<std::string> env = s.Env();
    for (std::string& e : env)
        if (e.rfind("VELMSMS_DATA_DIR=", 0) == 0 || e.rfind("VELMSMS_PRIVATE_DIR=", 0) == 0 ||
            e.rfind("VELMSMS_LOG_DIR=", 0) == 0)
            e = e.substr(0, e.find('=') + 1) + data;
    return env;
}

}  // namespace

// The help words hold no switch the matching would take: asking for help can never install,
// remove or quieten anything.
TEST(Usage, HelpWordsHoldNoSwitch) {
    for (const char* word : {"--help", "-h", "/?"}) {
        EXPECT_TRUE(IsHelpRequest(word)) << word;
        for (const std::string& sw : AllSwitches())
            EXPECT_FALSE(HasSwitch(word, sw)) << word << " holds " << sw;
    }
    // A whole word only: "-hold" and "/?x" are no help requests.
    EXPECT_FALSE(IsHelpRequest("-hold"));
    EXPECT_FALSE(IsHelpRequest("/?x --helper"));
    EXPECT_TRUE(IsHelpRequest("  /R\t-h "));
}

// Every switch the matching takes is in the text, with the rule and its warning.
TEST(Usage, TextNamesEverySwitchAndTheRule) {
    std::string text = UsageText();
    for (const std::string& sw : AllSwitches()) {
        std::string slash = sw[0] == '-' ? "/" + sw.substr(1) : sw;
        EXPECT_TRUE(Contains(text, slash)) << sw;
    }
    EXPECT_TRUE(Contains(text, "substring"));
    EXPECT_TRUE(Contains(text, "'-' in place of '/'"));
    EXPECT_TRUE(Contains(text, "\"--reload\""));
    EXPECT_TRUE(Contains(text, "VELMSMS_DATA_DIR"));
    // The order of the text is the order of the matching: long forms before "/I" and "/R".
    EXPECT_LT(text.find("/INSTALLSMSSERVICE"), text.find("/INSTALLSERVICE, /I"));
    EXPECT_LT(text.find("/REMOVESMSSERVICE"), text.find("/REMOVESERVICE, /R"));
}

// "--help" and "-h" print the text on stdout and exit 0, even beside a switch; the data
// directory is never created and no service is registered.
TEST(Usage, HelpPrintsAndExitsWithoutTouchingAnything) {
    Sandbox s;
    std::string data = s.root + "never/";
    const std::vector<std::vector<std::string>> lines = {
        {"--help"}, {"-h"}, {"/?"}, {"/R", "--help"}, {"-h", "/INSTALLSERVICE"}};
    for (const std::vector<std::string>& args : lines) {
        std::vector<std::string> argv{s.prog + "velmsms-config"};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = testprog::Run(argv, FreshEnv(s, data), 30);
        EXPECT_EQ(r.code, 0) << args[0] << ": " << r.err;
        EXPECT_TRUE(Contains(r.out, "Usage: velmsms-config")) << args[0];
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_FALSE(fs::exists(data)) << args[0];
        EXPECT_FALSE(s.Installed("VelmSMS"));
        EXPECT_FALSE(s.Installed("VelmMMSC"));
    }
}

// A line naming no switch prints the text on stderr and the console still starts: here its
// window cannot open (an address that is no address), which proves the text came first.
// A line naming a switch, or only the quiet switch, gets no text.
TEST(Usage, LineWithoutSwitchPrintsTheTextBeforeTheConsoleStarts) {
    Sandbox s;
    struct Case {
        std::vector<std::string> args;
        bool usage;
    };
    const Case cases[] = {
        {{"hello"}, true}, {{"--version"}, true}, {{"start", "sms", "service"}, true},
        {{"/Q"}, false},   {{"-quick"}, false},  // holds "-Q": quiet mode, as the warning says
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{s.prog + "velmsms-config"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = s.Env();
        env.push_back("VELMSMS_CONSOLE_ADDR=no-address");
        Result r = testprog::Run(argv, env, 30);
        size_t usage = r.err.find("Usage: velmsms-config");
        size_t hostError = r.err.find("VELMSMS_CONSOLE_ADDR");
        EXPECT_NE(hostError, std::string::npos) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.code, 3) << c.args[0];
        if (c.usage) {
            EXPECT_TRUE(Contains(r.err, "names no switch")) << c.args[0];
            ASSERT_NE(usage, std::string::npos) << c.args[0];
            EXPECT_LT(usage, hostError) << c.args[0];
        } else {
            EXPECT_EQ(usage, std::string::npos) << c.args[0] << ": " << r.err;
        }
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}
