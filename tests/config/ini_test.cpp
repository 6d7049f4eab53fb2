// Private-profile semantics: reads, writes and the exact file text a write leaves.
#include "platform/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/config/file_state.h"
#include "tests/config/temp_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/allocator_interface.h>
#define VELM_HEAP_FROM_ASAN 1
#endif
#endif

using ini::Change;

namespace {

// A Change is section, optional key, optional value. Set fills all three, Del leaves the value
// empty to remove one key, and DelSection leaves both empty to remove the whole section.
Change Set(const char* s, const char* k, const char* v) {
    return {s, std::string(k), std::string(v)};
}
Change Del(const char* s, const char* k) {
    return {s, std::string(k), std::nullopt};
}
Change DelSection(const char* s) {
    return {s, std::nullopt, std::nullopt};
}

// One Apply call runs all of changes on the before text, and the resulting file must equal after
// byte for byte.
struct WriteCase {
    const char* what;
    const char* before;  // nullptr: no file
    std::vector<Change> changes;
    const char* after;
};

TEST(IniWrite, ChangesLeaveExactlyThisText) {
    // Names match without regard to case, while the file keeps the spelling it already has. In the
    // duplicate-key case Set turns the first k=1 into k=9, then Del removes both k lines, which
    // leaves only [A].
    const WriteCase cases[] = {
        {"new file gets section and key",
         nullptr,
         {Set("SMSGW", "QDir", "/q")},
         "[SMSGW]\nQDir=/q\n"},
        {"replace keeps the stored key spelling",
         "[SMSGW]\nqdir=/old\n",
         {Set("smsgw", "QDIR", "/new")},
         "[SMSGW]\nqdir=/new\n"},
        {"append goes to the end of its section, before blank lines",
         "[A]\nx=1\n\n[B]\ny=2\n",
         {Set("a", "z", "3")},
         "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
        {"new section goes to the end of the file",
         "[A]\nx=1\n",
         {Set("B", "k", "v")},
         "[A]\nx=1\n[B]\nk=v\n"},
        {"removing a key removes its line only",
         "; note\n[A]\nx=1\ny=2\n",
         {Del("A", "X")},
         "; note\n[A]\ny=2\n"},
        {"removing a missing key changes nothing",
         "[A]\nx=1\n",
         {Del("A", "nope"), Del("Z", "x")},
         "[A]\nx=1\n"},
        {"removing a section removes its lines up to the next section",
         "[A]\nx=1\n; c\n[B]\ny=2\n",
         {DelSection("a")},
         "[B]\ny=2\n"},
        {"CR LF file keeps CR LF, and a missing final line end is mended",
         "[A]\r\nx=1",
         {Set("A", "y", "2")},
         "[A]\r\nx=1\r\ny=2\r\n"},
        {"comments, odd lines and spacing of other keys stay",
         "[A]\n  key  =  spaced  \n; c\nodd line\n",
         {Set("A", "n", "1")},
         "[A]\n  key  =  spaced  \n; c\nodd line\nn=1\n"},
        {"value kept byte for byte",
         nullptr,
         {Set("A", "k", "caf\xc3\xa9 = \"q\" ;x")},
         "[A]\nk=caf\xc3\xa9 = \"q\" ;x\n"},
        {"duplicate keys: the write changes the first, the removal removes all",
         "[A]\nk=1\nk=2\n",
         {Set("A", "k", "9"), Del("A", "K")},
         "[A]\n"},
        {"set after section removal starts a new section",
         "[A]\nx=1\n[B]\n",
         {DelSection("A"), Set("A", "y", "2")},
         "[B]\n[A]\ny=2\n"},
        {"many changes in order, one rewrite",
         "[S]\n",
         {Set("S", "a", "1"), Set("S", "b", "2"), Set("S", "a", "3"), Del("S", "b")},
         "[S]\na=3\n"},
        {"a key removed and set again in one batch goes to the end of its section",
         "[A]\nk=1\nx=2\n",
         {Del("A", "k"), Set("A", "K", "3")},
         "[A]\nx=2\nK=3\n"},
        {"blank lines between keys stay, a removed key between them goes",
         "[A]\nx=1\n\ny=2\n\n[B]\n",
         {Del("A", "y"), Set("A", "z", "3")},
         "[A]\nx=1\n\nz=3\n\n[B]\n"},
        {"a second section of the same name is kept, and goes with the first",
         "[A]\nx=1\n[B]\n[a]\ny=2\n",
         {Set("A", "y", "9")},
         "[A]\nx=1\ny=9\n[B]\n[a]\ny=2\n"},
        {"removing a section named twice removes both",
         "[A]\nx=1\n[B]\n[a]\ny=2\n",
         {DelSection("A")},
         "[B]\n"},
        {"a UTF-8 byte order mark stays in front and the first section is found",
         "\xEF\xBB\xBF[SMSGW]\r\nQDir=/q\r\n",
         {Set("smsgw", "qdir", "/r")},
         "\xEF\xBB\xBF[SMSGW]\r\nQDir=/r\r\n"},
        {"lines before the first section stay and are no keys",
         "top=1\n; c\n[A]\n",
         {Set("A", "top", "2")},
         "top=1\n; c\n[A]\ntop=2\n"},
        {"old Mac line ends are kept", "[A]\rx=1\r", {Set("A", "x", "2")}, "[A]\rx=2\r"},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so no file or cached parse carries over from the case
        // before.
        TempDir dir;
        std::string path = dir / "T.INI";
        // With no WriteFile the path does not exist, and Apply must create the file.
        if (c.before) WriteFile(path, c.before);
        ASSERT_TRUE(ini::Apply(path, c.changes)) << c.what;
        EXPECT_EQ(ReadFile(path), c.after) << c.what;
    }
}

TEST(IniRead, ValuesAndDefaults) {
    TempDir dir;
    std::string path = dir / "R.INI";
    // The text mixes CR LF with a lone CR after [Other]. It also has a line before the first
    // section, a ;k comment line, and a second [sec] section whose Key is never returned, because
    // the first section wins.
    WriteFile(path,
              "top=ignored\r\n[Sec]\r\nKey = value with spaces \r\nempty=\r\n;k=comment\r\n"
              "[Other]\rold=mac\r\n[sec]\r\nKey=second section\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expect;
    } cases[] = {
        {"SEC", "key", "value with spaces"},
        {"Sec", "empty", ""},
        {"Sec", ";k", "dflt"},
        {"Sec", "top", "dflt"},
        {"other", "OLD", "mac"},
        {"Missing", "Key", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::ReadString(path, c.section, c.key, "dflt"), c.expect)
            << c.section << "/" << c.key;
    // HasKey is true for a key whose value is empty, which ReadString alone could not tell from a
    // missing key.
    EXPECT_TRUE(ini::HasKey(path, "sec", "EMPTY"));
    EXPECT_EQ(ini::ReadString(dir / "none.ini", "a", "b", "d"), "d");

    std::vector<std::string> lines;
    ASSERT_TRUE(ini::ReadSection(path, "sec", &lines));
    // Only the first Sec section is returned. Spaces around the = and at the line end are dropped,
    // the ;k comment line is left out, and the second section's Key=second section is not
    // included.
    EXPECT_EQ(lines, (std::vector<std::string>{"Key=value with spaces", "empty="}));
    // A missing section gives false.
    EXPECT_FALSE(ini::ReadSection(path, "nope", &lines));
    // Each name is listed once, in the spelling seen first, so the later [sec] adds nothing.
    EXPECT_EQ(ini::SectionNames(path), (std::vector<std::string>{"Sec", "Other"}));
}

TEST(IniWrite, UnsafeNamesAndValuesAreRefused) {
    TempDir dir;
    std::string path = dir / "U.INI";
    WriteFile(path, "[A]\nx=1\n");
    // From the top: a line end in a value would plant an [Injected] section, and = in a key or ]
    // in a section name would be read back differently. The kMaxLineLength value makes the line
    // "k=" plus the value longer than the limit. The NUL case builds the string with an explicit
    // length of 8, so the NUL byte stays in it.
    const std::vector<Change> bad[] = {
        {Set("A", "k", "line\n[Injected]\nk=v")},
        {Set("A", "k=v", "1")},
        {Set("A]x", "k", "1")},
        {Set("", "k", "1")},
        {Set("A", "", "1")},
        {Set("A", "ok", "1"), Set("A", "bad\r", "2")},  // one bad change refuses the whole batch
        // A line the reader would then refuse.
        {Set("A", "k", std::string(ini::kMaxLineLength, 'v').c_str())},
        {Change{"A", std::string("k"), std::string("nul\0byte", 8)}},
    };
    // Every batch runs against the same file, and the file must still hold only its first text
    // afterwards.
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
    // rename puts a new inode in place with the same size as before, so only the inode or mtime
    // can show the change.
    ASSERT_EQ(rename((dir / "new").c_str(), path.c_str()), 0);
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "2");
    // Written in place with another size.
    WriteFile(path, "[A]\nx=333\n");
    // Same inode, new size.
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "333");
    ASSERT_TRUE(ini::WriteString(path, "A", "y", "4"));
    EXPECT_EQ(ini::ReadString(path, "A", "y"), "4");
    // Once the file is gone, the read falls back to the default and no cached parse is used.
    unlink(path.c_str());
    EXPECT_EQ(ini::ReadString(path, "A", "x", "gone"), "gone");
}

// Changes built under the write lock: two writers that each append to a numbered list, the
// second starting while the first is still building, both land. Built before the lock, the
// second writer would read the list the first is about to change and write over its entry.
TEST(IniWrite, ChangesBuiltUnderTheLockSeeTheFileAsWritten) {
    TempDir dir;
    std::string path = dir / "L.INI";
    WriteFile(path, "[L]\nItem1=a\n");
    // The builder scans Item1, Item2 and so on until it finds an empty value, calls whileBuilding,
    // then adds the next ItemN. With Item1=a present, n becomes 2.
    auto appendItem = [&](const std::string& value, const std::function<void()>& whileBuilding) {
        return ini::ApplyBuilt(path, [&](std::vector<Change>* out) {
            int n = 1;
            while (!ini::ReadString(path, "L", "Item" + std::to_string(n)).empty()) ++n;
            whileBuilding();
            out->push_back({"L", "Item" + std::to_string(n), value});
            return true;
        });
    };
    // The second writer is a thread: a forked child would share the first writer's lock.
    std::thread second;
    bool secondWrote = false;
    // While the first writer is still building, it starts the second and sleeps 300 ms. The second
    // writer blocks until Item2=b is written, then finds Item1 and Item2 and takes Item3.
    ASSERT_TRUE(appendItem("b", [&] {
        second = std::thread([&] { secondWrote = appendItem("c", [] {}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it waits for the lock
    }));
    // The join comes before secondWrote is read, because the thread sets it by reference.
    second.join();
    EXPECT_TRUE(secondWrote);
    EXPECT_EQ(ReadFile(path), "[L]\nItem1=a\nItem2=b\nItem3=c\n");

    // A builder that gives up writes nothing.
    EXPECT_FALSE(ini::ApplyBuilt(path, [](std::vector<Change>* out) {
        out->push_back({"L", std::string("Item9"), std::string("z")});
        return false;
    }));
    EXPECT_EQ(ReadFile(path), "[L]\nItem1=a\nItem2=b\nItem3=c\n");
}

TEST(IniWrite, KeepsModeAndWritesThroughSymbolicLinks) {
    TempDir dir;
    std::string real = dir / "real.ini", link = dir / "link.ini";
    WriteFile(real, "[A]\n");
    chmod(real.c_str(), 0640);
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // The write goes through the link, yet the link must stay a link and the target must keep its
    // 0640 mode and get the new text.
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
    // Root passes directory permission checks, so the refusal could not be seen as root.
    if (geteuid() == 0) GTEST_SKIP() << "root can write anywhere";
    TempDir dir;
    std::string path = dir / "RO.INI";
    WriteFile(path, "[A]\nx=1\n");
    // With the directory at 0555, no entry can be created in it or renamed into it, and the write
    // must fail.
    chmod(dir.path.c_str(), 0555);
    EXPECT_FALSE(ini::WriteString(path, "A", "x", "2"));
    // Write permission is restored so that TempDir can remove the directory.
    chmod(dir.path.c_str(), 0755);
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
}

// ---- files that must not be written over ---------------------------------------------------

using WritePath = std::function<bool(const std::string&)>;
// The four public write calls that the refusal tests run in turn. The Apply batch also touches a
// second section B, so a refusal must cover the whole batch.
const std::pair<const char*, WritePath> kWritePaths[] = {
    {"Apply",
     [](const std::string& p) {
         return ini::Apply(p, {Set("A", "x", "2"), Set("B", "n", "1")});
     }},
    {"WriteString", [](const std::string& p) { return ini::WriteString(p, "A", "x", "2"); }},
    {"DeleteKey", [](const std::string& p) { return ini::DeleteKey(p, "A", "x"); }},
    {"DeleteSection", [](const std::string& p) { return ini::DeleteSection(p, "A"); }},
};

// Runs fn as the unprivileged user "nobody" in a child process; its exit status is the result.
int AsNobody(const std::function<int()>& fn) {
    // With no nobody account it returns -1, which no caller treats as success.
    struct passwd* pw = getpwnam("nobody");
    if (!pw) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The group is set before the user, because after setuid the process can no longer change
        // its group. Exit code 99 means privileges could not be dropped, and 100 means the child
        // did not exit normally.
        if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(99);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// For each write call and each of the modes 0444, 0400 and 0000, a write straight to the file or
// through a symlink must fail with EACCES, even for root, who could otherwise write the file.
TEST(IniWrite, WriteProtectedFileIsRefusedByEveryWritePathForRootToo) {
    for (const auto& [name, write] : kWritePaths) {
        for (mode_t mode : {0444, 0400, 0000}) {
            TempDir dir;
            std::string path = dir / "MMSC.INI", link = dir / "link.ini";
            WriteFile(path, "[A]\r\nx=1\r\n");
            chmod(path.c_str(), mode);
            ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
            FileState before = StateOf(path);
            std::string what = std::string(name) + " mode " + std::to_string(mode);
            for (const std::string& via : {path, link}) {
                // errno is cleared first, so a value left from an earlier call cannot pass the
                // check.
                errno = 0;
                EXPECT_FALSE(write(via)) << what << " via " << via;
                EXPECT_EQ(errno, EACCES) << what;
                // The message names the real file, not the link it was reached through.
                EXPECT_NE(ini::LastFailure().find(path + " is write-protected (mode 0"),
                          std::string::npos)
                    << ini::LastFailure();
                ExpectUntouched(before, path, what);
            }
            struct stat st;
            ASSERT_EQ(lstat(link.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode));
            // Any write bit makes it writable again; the mode is kept.
            chmod(path.c_str(), mode | 0200);
            EXPECT_TRUE(write(link)) << what;
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            // The mask 07777 includes the setuid, setgid and sticky bits, so the whole mode must
            // come through the rewrite unchanged.
            EXPECT_EQ(st.st_mode & 07777, mode | 0200);
        }
    }
}

// A user without write permission on the file is refused even where the directory would let
// the rename replace it (the file would then change owner as well).
TEST(IniWrite, FileOthersOwnIsNotReplacedThroughAWritableDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempDir dir;
    // A world-writable directory would let nobody create and rename entries there, so the refusal
    // must come from the file itself.
    chmod(dir.path.c_str(), 0777);
    std::string path = dir / "SMSGW.INI";
    WriteFile(path, "[A]\nx=1\n");
    // The file is owned by root with mode 0644: nobody can read it but not write it.
    chmod(path.c_str(), 0644);
    FileState before = StateOf(path);
    int code = AsNobody([&] {
        // Code 1 means the write went through, 2 means a wrong errno, and 3 means a wrong message.
        if (ini::WriteString(path, "A", "x", "2")) return 1;
        if (errno != EACCES) return 2;
        return ini::LastFailure().find("cannot be written: Permission denied") == std::string::npos
                   ? 3
                   : 0;
    });
    EXPECT_EQ(code, 0);
    ExpectUntouched(before, path, "another user's file");
}

// err is the errno each write call must leave, and reason is the message text after the path.
struct UnusableCase {
    const char* what;
    std::function<void(const std::string& path)> make;
    int err;
    const char* reason;  // what LastFailure says after the path
};

TEST(IniUnusable, FilesTheReaderRefusesAreReportedAndNeverWrittenOver) {
    const UnusableCase cases[] = {
        {"directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, EISDIR,
         "is a directory"},
        {"FIFO", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, EINVAL,
         "is not a regular file"},
        {"NUL bytes",
         [](const std::string& p) { WriteFile(p, std::string("[SMSGW]\nModem1=COM1:\n\0\0", 23)); },
         EILSEQ, "holds NUL bytes (a binary file, or text saved as UTF-16)"},
        {"UTF-16 text",
         [](const std::string& p) { WriteFile(p, std::string("\xFF\xFE[\0S\0]\0\r\0\n\0", 12)); },
         EILSEQ, "holds NUL bytes (a binary file, or text saved as UTF-16)"},
        {"a 1 MB line",
         [](const std::string& p) {
             WriteFile(p, "[SMSGW]\nModem1=COM1:\nRoute1=" + std::string(1 << 20, 'r') + "\n");
         },
         EOVERFLOW, "has a line longer than 65536 bytes (line 3)"},
        {"larger than the reader takes",
         [](const std::string& p) {
             WriteFile(p, "[SMSGW]\nModem1=COM1:\n");
             // truncate extends the file with a hole, so the size passes kMaxFileSize without 256
             // MB being written. StateOf also skips reading its text, since it is over 16 MB.
             truncate(p.c_str(), off_t(ini::kMaxFileSize) + 1);  // sparse: nothing is written
         },
         EFBIG, "is larger than 256 MB"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir / "SMSGW.INI";
        c.make(path);
        FileState before = StateOf(path);
        EXPECT_FALSE(ini::CheckFile(path)) << c.what;
        EXPECT_EQ(ini::LastFailure(), path + " " + c.reason) << c.what;
        // A refused file reads as if it were absent: the default comes back.
        EXPECT_EQ(ini::ReadString(path, "SMSGW", "Modem1", "dflt"), "dflt") << c.what;
        EXPECT_TRUE(ini::SectionNames(path).empty()) << c.what;
        // Asked twice: the second answer comes from the cache of refused versions.
        EXPECT_FALSE(ini::CheckFile(path)) << c.what;
        for (const auto& [name, write] : kWritePaths) {
            errno = 0;
            EXPECT_FALSE(write(path)) << c.what << ": " << name;
            EXPECT_EQ(errno, c.err) << c.what << ": " << name;
            // Each write call must report the same reason that CheckFile gave.
            EXPECT_EQ(ini::LastFailure(), path + " " + c.reason) << c.what << ": " << name;
        }
        ExpectUntouched(before, path, c.what);
    }
}

TEST(IniUnusable, UnreadableFileIsReportedAndNeverWrittenOver) {
    TempDir dir;
    // A world-writable directory, so the refusal comes from the file being unreadable and not from
    // the directory.
    chmod(dir.path.c_str(), 0777);
    std::string path = dir / "SMSGW.INI";
    WriteFile(path, "[SMSGW]\nModem1=COM1:\n");
    // Root could read any file, so as root the check runs as nobody against root's 0600 file.
    // Otherwise it runs here against our own file at 0200, which we can write but not read.
    chmod(path.c_str(), geteuid() == 0 ? 0600 : 0200);  // root's own file, or ours write-only
    FileState before = StateOf(path);
    auto check = [&] {
        if (ini::CheckFile(path)) return 1;
        if (ini::LastFailure() != path + " cannot be read: Permission denied") return 2;
        if (ini::ReadString(path, "SMSGW", "Modem1", "dflt") != "dflt") return 3;
        for (const auto& [name, write] : kWritePaths)
            if (write(path) || errno != EACCES) return 4;
        return 0;
    };
    EXPECT_EQ(geteuid() == 0 ? AsNobody(check) : check(), 0);
    ExpectUntouched(before, path, "unreadable");
}

TEST(IniUnusable, MissingFileIsCreatedEmptyAndAnExistingOneLeftAlone) {
    TempDir dir;
    std::string path = dir / "MMSC.INI";
    // A missing file fails CheckFile with the message "does not exist".
    EXPECT_FALSE(ini::CheckFile(path));
    EXPECT_EQ(ini::LastFailure(), path + " does not exist");
    ASSERT_TRUE(ini::CreateIfMissing(path));
    EXPECT_TRUE(ini::CheckFile(path));
    EXPECT_EQ(ReadFile(path), "");
    WriteFile(path, "[A]\nx=1\n");
    // On an existing file CreateIfMissing succeeds and leaves the text as it is.
    ASSERT_TRUE(ini::CreateIfMissing(path));
    EXPECT_EQ(ReadFile(path), "[A]\nx=1\n");
    // Neither a FIFO in its place (opening it would wait for a writer) nor a directory.
    std::string fifo = dir / "FIFO.INI";
    mkfifo(fifo.c_str(), 0644);
    // The FIFO counts as present, so CreateIfMissing succeeds, and CheckFile still refuses it.
    EXPECT_TRUE(ini::CreateIfMissing(fifo));
    EXPECT_FALSE(ini::CheckFile(fifo));
    std::string inMissingDir = dir / "none/SMSGW.INI";
    // The parent directory does not exist, so creation fails with ENOENT in the message.
    EXPECT_FALSE(ini::CreateIfMissing(inMissingDir));
    EXPECT_EQ(ini::LastFailure(), inMissingDir + " cannot be created: No such file or directory");
}

// A file found unusable at start-up stays refused for the run, even once it reads again: the
// program never saw its settings, so whatever it would write could undo them.
TEST(IniUnusable, RefusedWritesStayRefusedForTheRun) {
    TempDir dir;
    std::string path = dir / "SMSGW.INI", link = dir / "link.ini";
    WriteFile(path, "[A]\nx=1\n");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    // The reason given here begins every later message, and "; it is not written until the program
    // is started again" is added after it.
    ini::RefuseWrites(path, path + " holds NUL bytes");
    FileState before = StateOf(path);
    for (const auto& [name, write] : kWritePaths) {
        // The link also reaches the refusal, which is keyed to the real file.
        for (const std::string& via : {path, link}) {
            errno = 0;
            EXPECT_FALSE(write(via)) << name;
            // A refusal marked this way gives EPERM, not the EACCES of a protected mode.
            EXPECT_EQ(errno, EPERM) << name;
            EXPECT_EQ(ini::LastFailure(), path +
                                              " holds NUL bytes; it is not written until the "
                                              "program is started again");
        }
    }
    ExpectUntouched(before, path, "refused");
    // Reads still work; only writes are refused.
    EXPECT_EQ(ini::ReadString(path, "A", "x"), "1");
}

// ---- memory -------------------------------------------------------------------------------

// Bytes the allocator has handed out and not yet had back.
size_t LiveHeapBytes() {
#ifdef VELM_HEAP_FROM_ASAN
    // With AddressSanitizer the live total comes from the sanitizer's allocator instead of from
    // mallinfo2.
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 mi = mallinfo2();
    // uordblks counts bytes in use in the arenas and hblkhd counts bytes in mmapped blocks;
    // together they give the live heap.
    return mi.uordblks + mi.hblkhd;
#endif
}

// The parsed copy of a file is small beside its text, only one copy is held, and dropping it
// gives everything back. The lines are those of a routing list, the bulk of a large file.
TEST(IniMemory, ParsedCopyIsCompact) {
    TempDir dir;
    std::string path = dir / "SMSGW.INI";
    {
        std::ofstream f(path, std::ios::binary);
        // 20 sections of 10000 route lines each. A line such as "Route1234=+44791001234*" is about
        // 24 bytes with its line end, so the file is about 4.8 MB.
        for (int s = 1; s <= 20; ++s) {
            f << "[SMPP - host" << s << ".example:2775]\nRouteName=Route" << s << "\n";
            for (int r = 1; r <= 10000; ++r)
                f << "Route" << r << "=+4479" << (1000000 + r) << "*\n";
        }
    }
    size_t fileBytes = ReadFile(path).size();
    ini::DropCache();
    // The base is taken after DropCache, so the growth measured next is the parse of this file
    // alone.
    size_t base = LiveHeapBytes();
    // For r=77, 1000000 + 77 gives +44791000077*.
    ASSERT_EQ(ini::ReadString(path, "SMPP - host7.example:2775", "Route77"), "+44791000077*");
    size_t parsed = LiveHeapBytes() - base;
    EXPECT_LT(parsed, fileBytes * 2) << "file " << fileBytes << " bytes";
    ASSERT_TRUE(ini::WriteString(path, "SMPP - host7.example:2775", "Route77", "+1"));
    ASSERT_EQ(ini::ReadString(path, "SMPP - host7.example:2775", "Route77"), "+1");
    // After the rewrite and the re-read, growth stays under twice the file size, so the old parse
    // is not still held next to the new one.
    EXPECT_LT(LiveHeapBytes() - base, fileBytes * 2) << "after an apply";
    ini::DropCache();
    // Less than 1% of the file size may remain, about 48 KB for a 4.8 MB file.
    EXPECT_LT(LiveHeapBytes() - base, fileBytes / 100) << "after the cache was dropped";
}

}  // namespace
