// The MMSC library's page in the sheet (loaded from the program directory like the console
// does): it shows the MMSC's ports, takes part in the changes query, writes MMSC.INI on apply,
// refuses a port out of range, and asks before a cancel throws its edits away.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/settings.h"
#include "platform/ini.h"
#include "shell/companions.h"
#include "shell/pages.h"
#include "shell/shell.h"
#include "ui/testhost.h"

namespace fs = std::filesystem;

namespace {
enum { IDC_HTTP_PORT = 1101, IDC_SMTP_PORT = 1102 };

// A data directory of its own with the MMSC library loaded, and the sheet open on the MMSC
// page, as the console shows it.
struct MmscSheet {
    std::string dir;
    TestHost host;
    SheetDef def;
    Window* sheet = nullptr;
    Window* page = nullptr;
    int index = -1;
    explicit MmscSheet(const std::string& mmscIni = "") {
        char tmpl[] = "/tmp/velm-mmscpage-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
        std::string reason;
        EXPECT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
        std::ofstream(dir + "MMSC.INI", std::ios::binary) << mmscIni;
        LoadCompanionLibraries();
        if (!MmscLibrary()) {
            ADD_FAILURE() << "libmmscdll.so in " VELM_BIN_DIR;
            return;
        }
        BuildPropertySheet(&def);
        for (size_t i = 0; i < def.pages.size(); ++i)
            if (def.pages[i].title == "MMSC") index = static_cast<int>(i);
        sheet = host.OpenSheet(def);
        // A fresh configuration opens on the SMSC page, which warns when it is left with no
        // connection defined.
        host.AnswerNext(IDYES);
        if (host.ClickTab(sheet, index)) page = PageWindow(sheet, index);
    }
    // The libraries stay loaded: like the console, a process tries each of them once.
    ~MmscSheet() { fs::remove_all(dir); }
};
}  // namespace

TEST(MmscPage, EditsTheMmscPortsWithThePageConventions) {
    MmscSheet m("[MMSC]\nSMTPPort=2525\n");
    TestHost& host = m.host;
    Window* sheet = m.sheet;
    Window* page = m.page;
    ASSERT_GE(m.index, 5);  // after the five fixed pages
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(GetText(page, IDC_HTTP_PORT), "8080");  // the default
    EXPECT_EQ(GetText(page, IDC_SMTP_PORT), "2525");
    EXPECT_FALSE(SheetHasChanges());

    host.Type(page, IDC_HTTP_PORT, "9090");
    EXPECT_TRUE(SheetHasChanges());
    EXPECT_TRUE(IsApplyEnabled(sheet));
    ASSERT_TRUE(host.ClickSheetButton(sheet, IDAPPLY));
    EXPECT_EQ(ReadMmscSetting("MMSC", "HTTPPort"), "9090");
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2525");
    EXPECT_FALSE(SheetHasChanges());

    // Out of range: the apply is refused, the focus goes to the field, nothing is written.
    host.Type(page, IDC_SMTP_PORT, "70000");
    host.AnswerNext(IDOK);
    host.ClickSheetButton(sheet, IDAPPLY);
    EXPECT_EQ(host.LastMessage().text, "Please enter a port number from 1 to 65535");
    EXPECT_EQ(GetFocus(page), IDC_SMTP_PORT);
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2525");

    // Cancel with changes asks; No keeps the sheet open.
    host.AnswerNext(IDNO);
    host.ClickSheetButton(sheet, IDCANCEL);
    EXPECT_EQ(host.LastMessage().text, "Exit without saving configuration changes?");
    EXPECT_FALSE(host.Ended(sheet));
    host.AnswerNext(IDYES);
    host.ClickSheetButton(sheet, IDCANCEL);
    EXPECT_TRUE(host.Ended(sheet));
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2525");
    EXPECT_TRUE(host.Failures().empty());
}

// Console B's MMSC page was opened before console A changed the HTTP port; B's apply of its own
// SMTP port leaves A's HTTP port alone, and so does every later apply of B.
TEST(MmscPage, TwoConsolesKeepEachOthersPorts) {
    MmscSheet b;
    ASSERT_NE(b.page, nullptr);
    EXPECT_EQ(GetText(b.page, IDC_HTTP_PORT), "8080");
    WriteMmscSetting("MMSC", "HTTPPort", std::string_view("8081"));  // console A's apply

    b.host.Type(b.page, IDC_SMTP_PORT, "2525");
    ASSERT_TRUE(b.host.ClickSheetButton(b.sheet, IDAPPLY));
    EXPECT_EQ(ReadMmscSetting("MMSC", "HTTPPort"), "8081");
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2525");

    // A changes the SMTP port again; B, which wrote 2525 itself, now changes only HTTP.
    WriteMmscSetting("MMSC", "SMTPPort", std::string_view("2626"));
    b.host.Type(b.page, IDC_HTTP_PORT, "9090");
    ASSERT_TRUE(b.host.ClickSheetButton(b.sheet, IDAPPLY));
    EXPECT_EQ(ReadMmscSetting("MMSC", "HTTPPort"), "9090");
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2626");
    EXPECT_TRUE(b.host.Failures().empty());
}

// A port is the number typed: leading zeros, however many, are not a reason to refuse it.
TEST(MmscPage, PortsTakeTheNumbersValue) {
    const std::string zeros(60, '0');
    struct {
        std::string typed;
        const char* stored;  // nullptr: refused, nothing written
    } cases[] = {
        {"002775", "2775"}, {zeros + "8025", "8025"}, {"065535", "65535"},
        {"00000", nullptr}, {"065536", nullptr},      {"25a", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        MmscSheet m("[MMSC]\nSMTPPort=25\n");
        ASSERT_NE(m.page, nullptr);
        m.host.Type(m.page, IDC_SMTP_PORT, c.typed);
        if (!c.stored) m.host.AnswerNext(IDOK);
        m.host.ClickSheetButton(m.sheet, IDAPPLY);
        if (c.stored) {
            EXPECT_EQ(m.host.Messages().size(), 1u);  // only the SMSC page's warning
            EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), c.stored);
            EXPECT_EQ(GetText(m.page, IDC_SMTP_PORT), c.stored);
        } else {
            EXPECT_EQ(m.host.LastMessage().text, "Please enter a port number from 1 to 65535");
            EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "25");
        }
        EXPECT_FALSE(ini::HasKey(MmscIniPath(), "MMSC", "HTTPPort"));  // never touched
        EXPECT_TRUE(m.host.Failures().empty());
    }
}

// A write-protected MMSC.INI is never replaced: the apply fails with the reason, the file keeps
// its text, and the edit stays pending for another try.
TEST(MmscPage, WriteProtectedFileIsReportedAndKept) {
    MmscSheet m("[MMSC]\nSMTPPort=25\n");
    ASSERT_NE(m.page, nullptr);
    ASSERT_EQ(chmod(MmscIniPath().c_str(), 0444), 0);
    m.host.Type(m.page, IDC_SMTP_PORT, "2525");
    m.host.AnswerNext(IDOK);
    m.host.ClickSheetButton(m.sheet, IDAPPLY);
    const std::string text = m.host.LastMessage().text;
    EXPECT_NE(text.find("Unable to write the MMSC settings"), std::string::npos) << text;
    EXPECT_NE(text.find("write-protected"), std::string::npos) << text;
    std::ifstream in(MmscIniPath(), std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, "[MMSC]\nSMTPPort=25\n");
    EXPECT_TRUE(SheetHasChanges());

    ASSERT_EQ(chmod(MmscIniPath().c_str(), 0644), 0);
    ASSERT_TRUE(m.host.ClickSheetButton(m.sheet, IDAPPLY));
    EXPECT_EQ(ReadMmscSetting("MMSC", "SMTPPort"), "2525");
    EXPECT_TRUE(m.host.Failures().empty());
}

// The outbound MMS accounts are kept in MMSC.INI.
TEST(MmscLibrary, VaspOutAccounts) {
    char tmpl[] = "/tmp/velm-vasp-XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
    CompanionLibrary lib{"libmmscdll.so", nullptr, 0, nullptr, 0};
    static const char* const names[] = {"VASPOutAddUser", "VASPOutDeleteUser"};
    lib.required = names;
    lib.requiredCount = 2;
    ASSERT_TRUE(LoadCompanion(lib));
    auto add = reinterpret_cast<int (*)(const char*)>(lib.entries[0]);
    auto del = reinterpret_cast<int (*)(const char*)>(lib.entries[1]);
    EXPECT_EQ(add("Phone1"), 1);
    EXPECT_EQ(add(""), 0);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason));
    EXPECT_EQ(ReadMmscSetting("VASPOut Users", "Phone1"), "Yes");
    EXPECT_EQ(del("phone1"), 1);  // names compare without regard to case
    EXPECT_EQ(ReadMmscSetting("VASPOut Users", "Phone1"), "");
    UnloadCompanion(lib);
    fs::remove_all(dir);
}
