// The MMSC library's page in the sheet (loaded from the program directory like the console
// does): it shows the MMSC's ports, takes part in the changes query, writes MMSC.INI on apply,
// refuses a port out of range, and asks before a cancel throws its edits away.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "config/settings.h"
#include "shell/companions.h"
#include "shell/pages.h"
#include "shell/shell.h"
#include "ui/testhost.h"

namespace fs = std::filesystem;

namespace {
enum { IDC_HTTP_PORT = 1101, IDC_SMTP_PORT = 1102 };
}

TEST(MmscPage, EditsTheMmscPortsWithThePageConventions) {
    char tmpl[] = "/tmp/velm-mmscpage-XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
    std::string reason;
    ASSERT_TRUE(PrepareConfigurationFiles(&reason)) << reason;
    WriteMmscSetting("MMSC", "SMTPPort", std::string_view("2525"));
    LoadCompanionLibraries();
    ASSERT_NE(MmscLibrary(), nullptr) << "libmmscdll.so in " VELM_BIN_DIR;

    TestHost host;
    SheetDef def;
    BuildPropertySheet(&def);
    int index = -1;
    for (size_t i = 0; i < def.pages.size(); ++i)
        if (def.pages[i].title == "MMSC") index = static_cast<int>(i);
    ASSERT_GE(index, 5);  // after the five fixed pages
    Window* sheet = host.OpenSheet(def);
    // A fresh configuration opens on the SMSC page, which warns when it is left with no
    // connection defined.
    host.AnswerNext(IDYES);
    ASSERT_TRUE(host.ClickTab(sheet, index));
    Window* page = PageWindow(sheet, index);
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
    UnloadCompanionLibraries();
    fs::remove_all(dir);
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
