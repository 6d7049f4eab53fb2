// Shell pieces on their own: switch matching, DeleteDirectoryTree (links are never followed),
// the stale per-user copies rule, and the configuration files of a first run.
#include "shell/shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "config/settings.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        char tmpl[] = "/tmp/velm-shell-XXXXXX";
        path = std::string(mkdtemp(tmpl)) + "/";
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void Touch(const std::string& p, const std::string& text = "x") {
    fs::create_directories(fs::path(p).parent_path());
    std::ofstream(p) << text;
}

}  // namespace

TEST(Switches, SubstringWithoutRegardToCase) {
    struct Case {
        const char* line;
        const char* sw;
        bool found;
    } cases[] = {
        {"/INSTALLSMSSERVICE", "/I", true},  // why the short forms come last
        {"/installsmsservice", "/INSTALLSMSSERVICE", true},
        {"x/RemoveServiceY", "/REMOVESERVICE", true},
        {"--data-dir=/srv/r", "/R", true},  // why options never go on the command line
        {"", "/R", false},
        {"/R", "/REMOVESERVICE", false},
        {"-STARTSMSSERVIC", "-STARTSMSSERVICE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSwitch(c.line, c.sw), c.found) << c.line << " / " << c.sw;
    EXPECT_TRUE(HasQuietSwitch("pre-qualified"));
    EXPECT_TRUE(HasQuietSwitch("/quiet"));
    EXPECT_TRUE(HasQuietSwitch("/Q"));
    EXPECT_FALSE(HasQuietSwitch("/INSTALLSERVICE"));
}

TEST(DeleteDirectoryTree, RemovesTheTreeButNeverFollowsLinks) {
    Scratch s;
    std::string outside = s.path + "outside/";
    Touch(outside + "precious.txt");
    std::string tree = s.path + "tree/";
    Touch(tree + "a.ini");
    Touch(tree + ".hidden-file");
    Touch(tree + "sub/deeper/b.dat");
    Touch(tree + ".keep/c.dat");  // directories beginning with '.' are skipped
    fs::create_directory_symlink(outside, tree + "link-to-outside");
    fs::create_symlink(outside + "precious.txt", tree + "file-link");

    DeleteDirectoryTree(tree);
    EXPECT_TRUE(fs::exists(outside + "precious.txt"));
    EXPECT_FALSE(fs::exists(tree + "a.ini"));
    EXPECT_FALSE(fs::exists(tree + ".hidden-file"));
    EXPECT_FALSE(fs::exists(tree + "sub"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree + "link-to-outside")));
    EXPECT_TRUE(fs::exists(tree + ".keep/c.dat"));  // and so the tree itself stays

    fs::remove_all(tree + ".keep");
    DeleteDirectoryTree(s.path + "tree//");  // trailing separators are fine
    EXPECT_FALSE(fs::exists(tree));
    DeleteDirectoryTree("");  // nothing happens
    DeleteDirectoryTree(s.path + "missing/");
    EXPECT_TRUE(fs::exists(outside));
}

TEST(StaleUserCopies, RemovedUnderHome) {
    Scratch s;
    setenv("VELMSMS_DATA_DIR", (s.path + "data/").c_str(), 1);
    std::string old = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", (s.path + "home").c_str(), 1);  // no trailing '/'
    Touch(s.path + "home/AppData/Local/VirtualStore/ProgramData/VelmSMS/SMSGW.INI");
    Touch(s.path + "home/AppData/Local/VirtualStore/Program Files (x86)/VelmSMS/x/y");
    Touch(s.path + "home/AppData/Local/VirtualStore/Other/keep");
    RemoveStaleUserCopies();
    EXPECT_FALSE(fs::exists(s.path + "home/AppData/Local/VirtualStore/ProgramData/VelmSMS"));
    EXPECT_FALSE(
        fs::exists(s.path + "home/AppData/Local/VirtualStore/Program Files (x86)/VelmSMS"));
    EXPECT_TRUE(fs::exists(s.path + "home/AppData/Local/VirtualStore/Other/keep"));
    setenv("HOME", "", 1);
    RemoveStaleUserCopies();  // an empty home is skipped
    setenv("HOME", old.c_str(), 1);
}

TEST(ConfigurationFiles, CreatedOnFirstRunAndNeverTruncated) {
    Scratch s;
    setenv("VELMSMS_DATA_DIR", (s.path + "data/").c_str(), 1);
    setenv("VELMSMS_PRIVATE_DIR", (s.path + "private/").c_str(), 1);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    EXPECT_TRUE(fs::exists(s.path + "data/SMSGW.INI"));
    EXPECT_TRUE(fs::exists(s.path + "data/MMSC.INI"));
    EXPECT_EQ(SmsgwIniPath(), s.path + "data/SMSGW.INI");
    // The first run gave the directories the gateway's rights (group may write).
    struct stat st;
    ASSERT_EQ(stat((s.path + "data").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWGRP);
    ASSERT_TRUE(WriteSetting("SMSGW", "Modem1", "COM1:"));
    ASSERT_TRUE(PrepareConfigurationFiles(&reason));
    EXPECT_EQ(ReadSetting("SMSGW", "Modem1"), "COM1:");

    // A data directory that cannot be made is reported, not crashed on.
    setenv("VELMSMS_DATA_DIR", "/proc/velm-no/such", 1);
    EXPECT_FALSE(PrepareConfigurationFiles(&reason));
    EXPECT_NE(reason.find("/proc/velm-no/such"), std::string::npos) << reason;
}
