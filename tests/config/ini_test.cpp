// Private-profile semantics: reads, writes and the exact file text a write leaves.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/config/temp_dir.h"

using ini::Change;

namespace {

Change Set(const char* s, const char* k, const char* v) { return {s, std::string(k), std::string(v)}; }
Change Del(const char* s, const char* k) { return {s, std::string(k), std::nullopt}; }
Change DelSection(const char* s) { return {s, std::nullopt, std::nullopt}; }

struct WriteCase {
    const char* what;
    const char* before;  // nullptr: no file
    std::vector<Change> changes;
    const char* after;
};

TEST(IniWrite, ChangesLeaveExactlyThisText) {
    const WriteCase cases[] = {
        {"new file gets section and key", nullptr, {Set("SMSGW", "QDir", "/q")}, "[SMSGW]\nQDir=/q\n"},
        {"replace keeps the stored key spelling", "[SMSGW]\nqdir=/old\n", {Set("smsgw", "QDIR", "/new")},
         "[SMSGW]\nqdir=/new\n"},
        {"append goes to the end of its section, before blank lines",
         "[A]\nx=1\n\n[B]\ny=2\n", {Set("a", "z", "3")}, "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"new section goes to the end of the file", "[A]\nx=1\n", {Set("B", "k", "v")},
         "[A]\nx=1\n[B]\nk=v\n"},
        {"removing a key removes its line only", "; note\n[A]\nx=1\ny=2\n", {Del("A", "X")},
         "; note\n[A]\ny=2\n"},
        {"removing a missing key changes nothing", "[A]\nx=1\n", {Del("A", "nope"), Del("Z", "x")},
         "[A]\nx=1\n"},
        {"removing a section removes its lines up to the next section",
         "[A]\nx=1\n; c\n[B]\ny=2\n", {DelSection("a")}, "[B]\ny=2\n"},
        {"CR LF file keeps CR LF, and a missing final line end is mended",
         "[A]\r\nx=1", {Set("A", "y", "2")}, "[A]\r\nx=1\r\ny=2\r\n"},
        {"comments, odd lines and spacing of other keys stay", "[A]\n  key  =  spaced  \n; c\nodd line\n",
         {Set("A", "n", "1")}, "[A]\n  key  =  spaced  \n; c\nodd line\nn=1\n"},
        {"value kept byte for byte", nullptr, {Set("A", "k", "caf\xc3\xa9 = \"q\" ;x")},
         "[A]\nk=caf\xc3\xa9 = \"q\" ;x\n"},
        {"duplicate keys: the write changes the first, the removal removes all",
         "[A]\nk=1\nk=2\n", {Set("A", "k", "9"), Del("A", "K")}, "[A]\n"},
        {"set after section removal starts a new section", "[A]\nx=1\n[B]\n",
         {DelSection("A"), Set("A", "y", "2")}, "[B]\n[A]\ny=2\n"},
        {"many changes in order, one rewrite", "[S]\n",
         {Set("S", "a", "1"), Set("S", "b", "2"), Set("S", "a", "3"), Del("S", "b")}, "[S]\na=3\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir / "T.INI";
        if (c.before) WriteFile(path, c.before);
        ASSERT_TRUE(ini::Apply(path, c.changes)) << c.what;
        EXPECT_EQ(ReadFile(path), c.after) << c.what;
    }
}

TEST(IniRead, ValuesAndDefaults) {
    TempDir dir;
    std::string path = dir / "R.INI";
    WriteFile(path, "top=ignored\r\n[Sec]\r\nKey = value with spaces \r\nempty=\r\n;k=comment\r\n"
                    "[Other]\rold=mac\r\n[sec]\r\nKey=second section\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    } cases[] = {
        {"SEC", "key", "value with spaces"},  {"Sec", "empty", ""},       {"Sec", ";k", "dflt"},
        {"Sec", "top", "dflt"},               {"other", "OLD", "mac"},    {"Missing", "Key", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::ReadString(path, c.section, c.key, "dflt"), c.expect) << c.section << "/" << c.key;
    EXPECT_TRUE(ini::HasKey(path, "sec", "EMPTY"));
    EXPECT_EQ(ini::ReadString(dir / "none.ini", "a", "b", "d"), "d");

    std::vector<std::string> lines;
    ASSERT_TRUE(ini::ReadSection(path, "sec", &lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"Key=value with spaces", "empty="}));
    EXPECT_FALSE(ini::ReadSection(path, "nope", &lines));
    EXPECT_EQ(ini::SectionNames(path), (std::vector<std::string>{"Sec", "Other"}));
}

TEST(IniWrite, UnsafeNamesAndValuesAreRefused) {
    TempDir dir;
    std::string path = dir / "U.INI";
    WriteFile(path, "[A]\nx=1\n");
    const std::vector<Change> bad[] = {
        {Set("A", "k", "line\n[Injected]\nk=v")},
        {Set("A", "k=v", "1")},
        {Set("A]x", "k", "1")},
        {Set("", "k", "1")},
        {Set("A", "", "1")},
        {Set("A", "ok", "1"), Set("A", "bad\r", "2")},  // one bad change refuses the whole batch
    };
    for (const auto& changes : bad) EXPECT_FALSE(ini::Apply(path, changes));
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
}

TEST(IniCache, ReadSeesEveryRewriteByAnyWriter) {
    TempDir dir;
    std::string path = dir / "C.INI";
    WriteFile(path, "[A]\nx=1\n");
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "1");
    // Another program rewrites the file with the same size: inode and mtime tell.
    WriteFile(dir / "new", "[A]\nx=2\n");
    ASSERT_EQ(rename((dir / "new").c_str(), path.c_str()), 0);
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "2");
    // Written in place with another size.
    WriteFile(path, "[A]\nx=333\n");
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "333");
    ASSERT_TRUE(ini::WriteString(path, "A", "y", "4"));
    EXPECT_EQ(ini::ReadString(path, "A", "y"), "4");
    unlink(path.c_str());
    EXPECT_EQ(ini::ReadString(path, "A", "x", "gone"), "gone");
}

TEST(IniWrite, KeepsModeAndWritesThroughSymbolicLinks) {
    TempDir dir;
    std::string real = dir / "real.ini", link = dir / "link.ini";
    WriteFile(real, "[A]\n");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(ini::WriteString(link, "A", "k", "v"));
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadFile(real), "[A]\nk=v\n");
    EXPECT_EQ(ini::ReadString(link, "a", "K"), "v");
}

TEST(IniWrite, UnwritableDirectoryFailsAndKeepsTheFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
    TempDir dir;
    std::string path = dir / "RO.INI";
    WriteFile(path, "[A]\nx=1\n");
    chmod(dir.path.c_str(), 0555);
    EXPECT_FALSE(ini::WriteString(path, "A", "x", "2"));
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
}

}  // namespace
