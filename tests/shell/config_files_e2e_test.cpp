// Configuration files the console cannot use: a directory, binary text, a line longer than
// the reader takes, a file this user may not read. The real console says on stderr which
// file and why, shows the same in a message box over its sheet (in command-line mode the
// terminal gets it), and leaves the file exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/config/file_state.h"
#include "tests/shell/console_process.h"

using namespace testprog;

namespace {

bool Has(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

struct BadFile {
    const char* what;
    const char* file;
    std::function<void(const std::string& path)> make;
    const char* reason;  // what the console says after the file's path
};

const std::string kConnections = "[SMSGW]\nModem1=SMPP - smsc.example:2775\n";

}  // namespace

TEST(ConsoleConfigFiles, UnusableFileIsReportedInTheWindowAndLeftAlone) {
    const BadFile cases[] = {
        {"directory", "SMSGW.INI", [](const std::string& p) { fs::create_directory(p); },
         "is a directory"},
        {"NUL bytes", "SMSGW.INI",
         [](const std::string& p) { WriteText(p, kConnections + std::string("\0\0\0\0", 4)); },
         "holds NUL bytes (a binary file, or text saved as UTF-16)"},
        {"1 MB line", "SMSGW.INI",
         [](const std::string& p) {
             WriteText(p, kConnections + "Route1=" + std::string(1 << 20, '4') + "\n");
         },
         "has a line longer than 65536 bytes (line 3)"},
        {"UTF-16 MMSC.INI", "MMSC.INI",
         [](const std::string& p) {
             WriteText(p, std::string("\xFF\xFE[\0M\0M\0S\0C\0]\0\r\0\n\0", 18));
         },
         "holds NUL bytes (a binary file, or text saved as UTF-16)"},
    };
    for (const BadFile& c : cases) {
        Sandbox s;
        std::string path = s.data + c.file;
        c.make(path);
        FileState before = StateOf(path);
        std::string expected = path + " " + c.reason;

        ConsoleProcess console;
        ASSERT_TRUE(console.Start(s)) << c.what;
        ASSERT_TRUE(console.WaitOutput("Console: ", 1, 20000)) << c.what << ": " << console.out;
        EXPECT_TRUE(Has(console.out, "velmsms-config: " + expected +
                                         "; its settings are not read "
                                         "and the file is not written"))
            << c.what << ": " << console.out;
        // The message box over the sheet names the file and the reason.
        std::string state = console.FirstState("\"text\":\"" + expected + ".");
        EXPECT_TRUE(Has(state, "\"kind\":\"msgbox\"")) << c.what;
        EXPECT_TRUE(Has(state, "\"text\":\"" + expected + ".\\r\\n")) << c.what;
        EXPECT_NE(PagesOf(state), "") << c.what << ": the sheet is up beneath it";
        console.Kill();
        ExpectUntouched(before, path, c.what);
    }
}

// Run as a user who may not read the file (root reads everything), with a command line: the
// report goes to the terminal, the action still runs, and the file stays as it was.
TEST(ConsoleConfigFiles, UnreadableFileIsReportedOnTheTerminal) {
    Sandbox s;
    chmod(s.data.c_str(), 0777);  // the user may write in the data directory, not read the file
    std::string path = s.data + "SMSGW.INI";
    WriteText(path, kConnections);
    chmod(path.c_str(), geteuid() == 0 ? 0600 : 0200);
    FileState before = StateOf(path);
    Result r =
        geteuid() == 0 ? ConsoleAsNobody(s, {"/STOPSMSSERVICE"}) : Console(s, {"/STOPSMSSERVICE"});
    EXPECT_TRUE(Has(r.err, "velmsms-config: " + path +
                               " cannot be read: Permission denied; its settings are not read"))
        << r.out << r.err;
    EXPECT_FALSE(Has(r.err, "MMSC.INI")) << r.err;  // the other file is fine
    ExpectUntouched(before, path, "unreadable");
}

// A usable but write-protected SMSGW.INI holding an older keyword table: the conversion cannot be
// written, which the console says (it is tried again at the next start), and the file stays as
// it was.
TEST(ConsoleConfigFiles, KeywordConversionThatCannotBeWrittenIsReported) {
    Sandbox s;
    std::string path = s.data + "SMSGW.INI";
    WriteText(path, "[SMSGW]\nReceiveSMSCommand1=HELP\treplytext:Send STOP to end\tNo\n");
    chmod(path.c_str(), 0444);
    FileState before = StateOf(path);
    Result r = Console(s, {"/STOPSMSSERVICE"});
    EXPECT_TRUE(Has(r.err,
                    "velmsms-config: The 2-Way keywords could not be converted to their "
                    "current form: " +
                        path + " is write-protected"))
        << r.out << r.err;
    ExpectUntouched(before, path, "write-protected");
}
