// LocatePhpCgi against fake layouts in a temporary root: the order of the places, what the
// stored path does when it is gone or unusable, and the bounds of the walk.
#include "twoway/php_locate.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/settings.h"
#include "tests/twoway/twoway_fixture.h"

namespace {

// One fake layout per case: make builds files under root and may set fields of the search before
// it runs, and found and storedAfter are passed through Expand before they are compared.
struct Layout {
    const char* name;
    std::function<void(const std::string& root, PhpSearch* search)> make;
    const char* found;        // path under root ("" = not found); "=stored" for the stored path
    const char* storedAfter;  // PHP-CGI.EXE afterwards, "$" = root prefix + rest
    const char* problem;      // part of storedProblem ("" = none)
};

// A leading '$' is replaced by root and any other text is returned unchanged. With root
// "/t/root/", "$usr/bin/php-cgi" becomes "/t/root/usr/bin/php-cgi", and "" stays "".
std::string Expand(const std::string& root, const std::string& text) {
    return !text.empty() && text[0] == '$' ? root + text.substr(1) : text;
}

// Each case gets its own GatewayDir and root, so files and the stored PHP-CGI.EXE key never carry
// over from one case to the next.
TEST(LocatePhpCgi, SearchOrderOverFakeLayouts) {
    const Layout cases[] = {
        {"stored program wins",
         [](const std::string& r, PhpSearch*) {
             MakeProgram(r + "custom/php-cgi");
             MakeProgram(r + "usr/bin/php-cgi");
             // Both programs exist, so the result shows that the stored path is tried before the
             // Debian name.
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "custom/php-cgi");
         },
         "$custom/php-cgi", "$custom/php-cgi", ""},
        {"stored path gone: removed, the search goes on",
         [](const std::string& r, PhpSearch*) {
             MakeProgram(r + "usr/bin/php-cgi");
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "gone/php-cgi");
         },
         "$usr/bin/php-cgi", "$usr/bin/php-cgi", ""},
        {"stored dangling link counts as gone",
         [](const std::string& r, PhpSearch*) {
             // The link's target "nowhere" is never made, so the stored path resolves to nothing.
             MakeLink(r + "nowhere", r + "link/php-cgi");
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "link/php-cgi");
         },
         "", "", ""},
        {"stored directory is named and kept",
         [](const std::string& r, PhpSearch*) {
             // A directory named php-cgi cannot be run, but unlike a missing path it stays stored,
             // and nothing else exists to be found.
             std::filesystem::create_directories(r + "dir/php-cgi");
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "dir/php-cgi");
         },
         "", "$dir/php-cgi", "is a directory"},
        {"stored file without execute permission",
         [](const std::string& r, PhpSearch*) {
             MakeFile(r + "noexec/php-cgi", 0644);
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "noexec/php-cgi");
         },
         "", "$noexec/php-cgi", "is not executable"},
        {"stored link loop, another program found replaces it",
         [](const std::string& r, PhpSearch*) {
             // a and b point at each other, so resolving the stored path loops. The later find
             // replaces the key, and the loop is still reported in storedProblem.
             MakeLink(r + "loop/b", r + "loop/a");
             MakeLink(r + "loop/a", r + "loop/b");
             MakeProgram(r + "usr/lib/cgi-bin/php");
             WriteSetting("SMSGW", "PHP-CGI.EXE", r + "loop/a");
         },
         "$usr/lib/cgi-bin/php", "$usr/lib/cgi-bin/php", "is a symbolic link loop"},
        {"PHPRC before PATH",
         [](const std::string& r, PhpSearch* s) {
             MakeProgram(r + "rc/php-cgi");
             MakeProgram(r + "p/php-cgi");
             s->phprc = r + "rc";
             s->path = r + "p";
         },
         "$rc/php-cgi", "$rc/php-cgi", ""},
        {"PATH in order, blanks before an element skipped",
         [](const std::string& r, PhpSearch* s) {
             MakeProgram(r + "b/php-cgi");
             MakeProgram(r + "c/php-cgi");
             MakeFile(r + "a/php-cgi", 0644);
             // The first element holds only a file that cannot be run, and the two blanks before
             // b's path must be skipped for b to match. Finding b and not c shows that PATH is
             // searched in order.
             s->path = r + "a:  " + r + "b:" + r + "c";
         },
         "$b/php-cgi", "$b/php-cgi", ""},
        {"relative and empty PATH elements are not searched",
         [](const std::string& r, PhpSearch* s) {
             MakeProgram(r + "rel/php-cgi");
             // The search runs from inside root, so "rel" or "." would find rel/php-cgi if
             // relative elements were searched. The working directory is restored after
             // LocatePhpCgi.
             ASSERT_EQ(chdir(r.c_str()), 0);
             s->path = "rel::.";
         },
         "", "", ""},
        {"PATH before the Debian names",
         [](const std::string& r, PhpSearch* s) {
             MakeProgram(r + "p/php-cgi");
             MakeProgram(r + "usr/bin/php-cgi");
             s->path = r + "p";
         },
         "$p/php-cgi", "$p/php-cgi", ""},
        {"php-cgi before the versioned names",
         [](const std::string& r, PhpSearch*) {
             MakeProgram(r + "usr/bin/php-cgi8.2");
             MakeProgram(r + "usr/bin/php-cgi");
         },
         "$usr/bin/php-cgi", "$usr/bin/php-cgi", ""},
        {"newest versioned name first",
         [](const std::string& r, PhpSearch*) {
             MakeProgram(r + "usr/bin/php-cgi7.4");
             // 8.10 must beat 8.2, so version parts compare as numbers, because as strings "8.10"
             // sorts before "8.2". php-cgi-old is not taken as a versioned name.
             MakeProgram(r + "usr/bin/php-cgi8.10");
             MakeProgram(r + "usr/bin/php-cgi8.2");
             MakeProgram(r + "usr/bin/php-cgi-old");
         },
         "$usr/bin/php-cgi8.10", "$usr/bin/php-cgi8.10", ""},
        {"the CGI directory's name",
         [](const std::string& r, PhpSearch*) { MakeProgram(r + "usr/lib/cgi-bin/php"); },
         "$usr/lib/cgi-bin/php", "$usr/lib/cgi-bin/php", ""},
        {"walk finds /usr/local before /opt",
         [](const std::string& r, PhpSearch*) {
             // /opt is made first, yet the /usr/local program is expected, so the order comes from
             // the walk and not from when the files were created.
             MakeProgram(r + "opt/php/bin/php-cgi");
             MakeProgram(r + "usr/local/php8/bin/php-cgi8.3");
         },
         "$usr/local/php8/bin/php-cgi8.3", "$usr/local/php8/bin/php-cgi8.3", ""},
        {"walk passes by a php-cgi it cannot run",
         [](const std::string& r, PhpSearch*) {
             // The walk goes past the file that cannot be run and keeps looking.
             MakeFile(r + "opt/a/php-cgi", 0644);
             MakeProgram(r + "opt/b/php-cgi");
         },
         "$opt/b/php-cgi", "$opt/b/php-cgi", ""},
        {"walk stops at its depth",
         [](const std::string& r, PhpSearch*) { MakeProgram(r + "opt/1/2/3/4/5/6/7/php-cgi"); }, "",
         "", ""},
        {"walk reaches its deepest level",
         [](const std::string& r, PhpSearch*) { MakeProgram(r + "opt/1/2/3/4/5/php-cgi"); },
         "$opt/1/2/3/4/5/php-cgi", "$opt/1/2/3/4/5/php-cgi", ""},
        {"walk does not follow directory links (nor loop on them)",
         [](const std::string& r, PhpSearch*) {
             // opt/link leads to a real program and opt/self points back at opt. Neither may be
             // followed, so nothing is found and the walk ends.
             MakeProgram(r + "elsewhere/php-cgi");
             MakeLink(r + "elsewhere", r + "opt/link");
             MakeLink(r + "opt", r + "opt/self");
         },
         "", "", ""},
        {"walk skips network and automount file systems",
         [](const std::string& r, PhpSearch* s) {
             MakeProgram(r + "opt/net/php-cgi");
             MakeProgram(r + "opt/auto/x/php-cgi");
             MakeProgram(r + "opt/sp ace/php-cgi");
             // The file follows the /proc/self/mountinfo format, where the file system type comes
             // after " - ". In "sp\040ace", \040 is the escape for a space, so the walk must
             // decode it to match "opt/sp ace".
             s->mountInfo = r + "mountinfo";
             std::ofstream(s->mountInfo) << "22 1 0:21 / / rw - overlay overlay rw\n"
                                            "36 22 0:40 / " +
                                                r +
                                                "opt/net rw - nfs4 srv:/x rw\n"
                                                "37 22 0:41 / " +
                                                r +
                                                "opt/auto rw - autofs systemd-1 rw\n"
                                                "38 22 0:42 / " +
                                                r + "opt/sp\\040ace rw - fuse.sshfs u@h: rw\n";
         },
         "", "", ""},
        {"walk skips the gateway's queue directories",
         [](const std::string& r, PhpSearch*) { MakeProgram(r + "opt/Q/php-cgi"); }, "", "", ""},
        {"nothing anywhere", [](const std::string&, PhpSearch*) {}, "", "", ""},
    };
    // The working directory is saved because one case changes it.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    for (const Layout& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir("[SMSGW]\n");
        const std::string root = dir.path + "root/";
        std::filesystem::create_directories(root);
        // FakeSearch leaves PHPRC and PATH empty and points mountInfo at a file that does not
        // exist, so only what make creates can be found.
        PhpSearch search = FakeSearch(root);
        c.make(root, &search);
        PhpLocation got = LocatePhpCgi(search);
        // The restore comes before the expectations, so the remaining cases never run from inside
        // a root.
        ASSERT_EQ(chdir(cwd), 0);
        // An expected found string that is not empty means success, and "" means not found.
        EXPECT_EQ(got.found, *c.found != 0);
        EXPECT_EQ(got.path, Expand(root, c.found));
        // The cache is dropped so the read sees what LocatePhpCgi wrote to the file.
        ini::DropCache();
        EXPECT_EQ(ReadSetting("SMSGW", "PHP-CGI.EXE"), Expand(root, c.storedAfter));
        // The problem is checked as a substring, while an empty expectation requires storedProblem
        // to be empty.
        if (*c.problem) {
            EXPECT_NE(got.storedProblem.find(c.problem), std::string::npos) << got.storedProblem;
        } else {
            EXPECT_EQ(got.storedProblem, "");
        }
        // When nothing is found, the message must begin with kPhpNotFoundText (found at offset 0).
        if (!got.found) EXPECT_EQ(PhpNotFoundMessage(got).find(kPhpNotFoundText), 0u);
    }
}

// With remember off, the program is still found, but the INI text stays byte for byte as it was,
// stale path included.
TEST(LocatePhpCgi, TheServiceSearchLeavesTheStoredKeyAlone) {
    GatewayDir dir("[SMSGW]\nPHP-CGI.EXE=/nonexistent/php-cgi\n");
    const std::string root = dir.path + "root/";
    MakeProgram(root + "usr/bin/php-cgi");
    PhpSearch search = FakeSearch(root);
    search.remember = false;
    PhpLocation got = LocatePhpCgi(search);
    EXPECT_EQ(got.path, root + "usr/bin/php-cgi");
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\nPHP-CGI.EXE=/nonexistent/php-cgi\n");
}

TEST(LocatePhpCgi, FindsTheInstalledProgramOnThisMachine) {
    // Debian's php-cgi is installed for the tests: the real search must find it.
    GatewayDir dir("[SMSGW]\n");
    // The default search looks at the real machine, while GatewayDir still decides where the found
    // path is stored.
    PhpLocation got = LocatePhpCgi();
    ASSERT_TRUE(got.found) << PhpNotFoundMessage(got);
    // An empty reason from WhyNotExecutable means the path can be run.
    EXPECT_EQ(WhyNotExecutable(got.path), "");
    EXPECT_EQ(ReadSetting("SMSGW", "PHP-CGI.EXE"), got.path);
}

TEST(LocatePhpCgi, FileSystemsTheWalkEnters) {
    // fuseblk is accepted while fuse.sshfs is refused, so a "fuse" prefix alone does not decide.
    // Network, automount and pseudo file systems are all refused.
    for (const char* t : {"ext4", "xfs", "btrfs", "overlay", "tmpfs", "fuseblk", "zfs"})
        EXPECT_TRUE(IsWalkableFileSystem(t)) << t;
    for (const char* t : {"nfs", "nfs4", "cifs", "autofs", "proc", "sysfs", "fuse.sshfs", "9p"})
        EXPECT_FALSE(IsWalkableFileSystem(t)) << t;
}

}  // namespace
