// The 2-Way page on the test host: what it shows for stored settings, the enabling rules, what
// apply writes (only what the user changed), PHP with its search, directory and restart
// question, and the keyword table's Add, Edit and Remove through the keyword editor.
#include "twoway/twoway_page.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/settings.h"
#include "tests/twoway/twoway_fixture.h"
#include "twoway/keyword_editor.h"
#include "twoway/keywords.h"

namespace {

// A root with a php-cgi program in the Debian place, and one without.
struct PhpRoots {
    // with holds a runnable usr/bin/php-cgi, and without is an empty directory, so any search
    // rooted there finds nothing.
    std::string with, without;
    explicit PhpRoots(const GatewayDir& dir)
        : with(dir.path + "with/"), without(dir.path + "without/") {
        MakeProgram(with + "usr/bin/php-cgi");
        std::filesystem::create_directories(without);
    }
};

// Writes SMSGW.INI with "$D" standing for the data directory.
void WriteIni(const GatewayDir& dir, std::string text) {
    // Every "$D" is replaced with the data directory path and its trailing slash, so
    // "PHPDir=$DOTHER" becomes that path followed by "OTHER".
    for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir.path);
    dir.Write("SMSGW.INI", text);
    // The cache is dropped so the page reads the new text instead of a copy cached earlier.
    ini::DropCache();
}

// The "<absent>" default lets tests tell a removed key from an empty value, and the cache drop
// makes each read see the file.
std::string Key(const char* key) {
    ini::DropCache();
    return ReadSetting("SMSGW", key, "<absent>");
}

TEST(TwoWayPage, OpensWithTheStoredSettings) {
    struct {
        const char* name;
        const char* ini;
        std::function<void(Window*, const std::string& dataDir)> expect;
    } cases[] = {
        {"defaults", "[SMSGW]\n",
         [](Window* p, const std::string&) {
             EXPECT_TRUE(IsChecked(p, IDC_RECV_SMS));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_TABLE));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_ADD));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_EDIT));  // nothing to edit
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_REMOVE));
             EXPECT_FALSE(IsChecked(p, IDC_RECV_MMS));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_MMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_MMS_TO_SMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_URL));
             // With no stored charset, the box still shows utf-8, and item 0, "(default)", stays
             // the entry that stands for the absent key.
             EXPECT_EQ(GetSelectedText(p, IDC_RECV_CHARSET), "utf-8");
             EXPECT_EQ(ItemText(p, IDC_RECV_CHARSET, 0), "(default)");
             EXPECT_FALSE(IsChecked(p, IDC_RECV_PHP));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_PHP_REMOTE));
             EXPECT_EQ(GetText(p, IDC_RECV_PHP_STATUS), "");
             EXPECT_TRUE(IsVisible(p, IDC_RECV_SMS_VIEW));
         }},
        {"receiving off", "[SMSGW]\nReceiveSMS=No\nReceiveMMS=Yes\n2WayMMSToSMS=Yes\n",
         [](Window* p, const std::string&) {
             EXPECT_FALSE(IsChecked(p, IDC_RECV_SMS));
             // ReceiveMMS=Yes is stored, yet with SMS receiving off every control that depends on
             // it is disabled and MMS is shown unchecked.
             for (int id : {IDC_RECV_TABLE_LABEL, IDC_RECV_TABLE, IDC_RECV_ADD, IDC_RECV_EDIT,
                            IDC_RECV_REMOVE, IDC_RECV_MMS, IDC_RECV_MMS_TO_SMS, IDC_RECV_URL,
                            IDC_RECV_URL_LABEL})
                 EXPECT_FALSE(IsEnabled(p, id)) << id;
             EXPECT_FALSE(IsChecked(p, IDC_RECV_MMS));
         }},
        {"MMS posted to a URL",
         "[SMSGW]\nReceiveMMS=yes\n2WayMMSPostURL=http://h/mms\nReceiveSMSCharset=ISO-8859-1\n",
         [](Window* p, const std::string&) {
             EXPECT_TRUE(IsChecked(p, IDC_RECV_MMS));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_MMS_TO_SMS));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_URL));
             EXPECT_EQ(GetText(p, IDC_RECV_URL), "http://h/mms");
             // The stored "ISO-8859-1" is shown in lower case.
             EXPECT_EQ(GetSelectedText(p, IDC_RECV_CHARSET), "iso-8859-1");
         }},
        {"MMS as SMS keywords",
         "[SMSGW]\nReceiveMMS=Yes\n2WayMMSToSMS=Yes\n2WayMMSPostURL=http://h/mms\n"
         "ReceiveSMSCharset=x-not-a-charset\nStatusDialogEnabled=No\n",
         [](Window* p, const std::string&) {
             // MMS-to-SMS disables the URL box and its label even though a URL is stored.
             EXPECT_TRUE(IsChecked(p, IDC_RECV_MMS_TO_SMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_URL));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_URL_LABEL));
             // A charset this system lacks is the gateway's setting all the same.
             EXPECT_EQ(GetSelectedText(p, IDC_RECV_CHARSET), "x-not-a-charset");
             // StatusDialogEnabled=No hides both view buttons.
             EXPECT_FALSE(IsVisible(p, IDC_RECV_SMS_VIEW));
             EXPECT_FALSE(IsVisible(p, IDC_RECV_MMS_VIEW));
         }},
        {"PHP enabled and found",
         "[SMSGW]\nPHPEnable=Yes\nPHPAllowRemote=Yes\nWebPort=9000\nIPAddress=::1\n",
         [](Window* p, const std::string& data) {
             EXPECT_TRUE(IsChecked(p, IDC_RECV_PHP));
             EXPECT_TRUE(IsEnabled(p, IDC_RECV_PHP_REMOTE));
             EXPECT_TRUE(IsChecked(p, IDC_RECV_PHP_REMOTE));
             // The IPv6 address goes in brackets and WebPort gives the port. Opening the page
             // creates the PHP directory under the data directory.
             EXPECT_EQ(GetText(p, IDC_RECV_PHP_STATUS),
                       "http://[::1]:9000/php resolves to " + data + "PHP/");
             EXPECT_TRUE(std::filesystem::is_directory(data + "PHP"));
         }},
        {"PHP enabled, default web port, all addresses",
         "[SMSGW]\nPHPEnable=1\nIPAddress=0.0.0.0\nPHPDir=$DOTHER\n",
         [](Window* p, const std::string& data) {
             EXPECT_EQ(GetText(p, IDC_RECV_PHP_STATUS),
                       "http://127.0.0.1:8800/php resolves to " + data + "OTHER/");
             EXPECT_TRUE(std::filesystem::is_directory(data + "OTHER"));
         }},
        {"PHP enabled, its directory cannot be made",
         "[SMSGW]\nPHPEnable=Yes\nPHPDir=$DSMSGW.INI/PHP\n",
         [](Window* p, const std::string& data) {
             // SMSGW.INI is a regular file, so a directory under it fails with "Not a directory".
             // The box stays checked as stored, and the status turns red.
             EXPECT_TRUE(IsChecked(p, IDC_RECV_PHP));
             EXPECT_EQ(GetText(p, IDC_RECV_PHP_STATUS),
                       "http://127.0.0.1:8800/php resolves to " + data +
                           "SMSGW.INI/PHP/ (it cannot be created: Not a directory)");
             EXPECT_EQ(GetTextColor(p, IDC_RECV_PHP_STATUS), unsigned(UI_COLOR_RED));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir;
        WriteIni(dir, c.ini);
        PhpRoots roots(dir);
        TestHost host;
        {
            // The inner scope lets the TwoWaySheet destructor close the sheet before the host's
            // messages are checked.
            TwoWaySheet s(host, FakeSearch(roots.with));
            c.expect(s.page, dir.path);
            EXPECT_FALSE(IsApplyEnabled(s.sheet));  // filling the page changed nothing
        }
        EXPECT_TRUE(host.Messages().empty());
        // gtest evaluates the streamed text only when the check fails, so front() is called only
        // on a list that is not empty.
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
}

TEST(TwoWayPage, KeywordLinesShowTheActionsSortedWhateverTheTableOrder) {
    GatewayDir dir(
        "[SMSGW]\n[2Way-Keywords]\nNewFormat=Yes\nKeyword1=stop\nKeyword2=INFO##12345\n"
        "Keyword3=Help\n"
        "[2Way-Keyword-INFO##12345]\nRun=/bin/info\nRunSendResponse=Yes\nReplyText=Hi\\r\\nthere\n"
        "MailTo=ops@x.test\nDListAdd=news\n[2Way-Keyword-stop]\nDListRemove=news\n"
        "[2Way-Keyword-Help]\nReplyFile=help.png\nReplyText=" +
        std::string(1100, 'h') + "\n");
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    std::vector<std::string> items = s.Items();
    ASSERT_EQ(items.size(), 3u);
    // The Help line has a 1100-character ReplyText and is cut to 1023 characters in total, while
    // "\r\n" is shown as escaped text.
    EXPECT_EQ(items[0].substr(0, 40), "Help\tReplyFile=help.png\tReplyText=hhhhhh");
    EXPECT_EQ(items[0].size(), 1023u);
    // The keys follow this fixed order, not their order in the section: DListAdd, ReplyText,
    // MailTo, Run, RunSendResponse.
    EXPECT_EQ(
        items[1],
        "INFO##12345\tDListAdd=news\tReplyText=Hi\\r\\nthere\tMailTo=ops@x.test\tRun=/bin/info"
        "\tRunSendResponse=Yes");
    EXPECT_EQ(items[2], "stop\tDListRemove=news");
    // After opening, the first line is selected, which is why Edit is enabled.
    EXPECT_EQ(GetSelection(s.page, IDC_RECV_TABLE), 0);
    EXPECT_TRUE(IsEnabled(s.page, IDC_RECV_EDIT));
}

TEST(TwoWayPage, ApplyWritesOnlyWhatTheUserChanged) {
    const char* kIni =
        "[SMSGW]\nReceiveSMS=yes\nReceiveMMS=Yes\n2WayMMSPostURL=http://old/mms\n"
        "ReceiveSMSCharset=utf-8\n";
    struct {
        const char* name;
        std::function<void(TestHost&, Window*)> edit;
        // Each expected pair is checked through Key after the apply. "<absent>" means the key must
        // have been removed.
        std::vector<std::pair<const char*, const char*>> expect;  // key, value ("<absent>")
        // urlShown is what the URL box shows after the apply, which can differ from what was
        // stored.
        const char* urlShown;
        // charsetTouched marks cases that edit the charset themselves, so the outside change at
        // 526 is left out for them.
        bool charsetTouched;
    } cases[] = {
        {"bare host and path get http://",
         [](TestHost& h, Window* p) { h.Type(p, IDC_RECV_URL, "example.com/mms"); },
         {{"2WayMMSPostURL", "http://example.com/mms"}, {"ReceiveSMS", "yes"}},
         "http://example.com/mms",
         false},
        {"a URL with its scheme stays as typed",
         [](TestHost& h, Window* p) { h.Type(p, IDC_RECV_URL, "https://h:8443/in"); },
         {{"2WayMMSPostURL", "https://h:8443/in"}},
         "https://h:8443/in",
         false},
        {"an emptied URL is removed",
         [](TestHost& h, Window* p) { h.Type(p, IDC_RECV_URL, ""); },
         {{"2WayMMSPostURL", "<absent>"}},
         "",
         false},
        {"SMS keywords for MMS remove the URL though the box still shows it",
         [](TestHost& h, Window* p) { h.Click(p, IDC_RECV_MMS_TO_SMS); },
         {{"2WayMMSToSMS", "Yes"}, {"2WayMMSPostURL", "<absent>"}},
         "http://old/mms",
         false},
        {"receiving SMS off turns MMS off",
         [](TestHost& h, Window* p) {
             // Unchecking SMS also unchecks and disables MMS, its URL and MMS-to-SMS controls, and
             // Add.
             h.Click(p, IDC_RECV_SMS);
             EXPECT_FALSE(IsChecked(p, IDC_RECV_MMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_MMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_URL));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_MMS_TO_SMS));
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_ADD));
         },
         {{"ReceiveSMS", "No"}, {"ReceiveMMS", "No"}, {"2WayMMSToSMS", "<absent>"}},
         "http://old/mms",
         false},
        {"MMS off",
         [](TestHost& h, Window* p) {
             h.Click(p, IDC_RECV_MMS);
             EXPECT_FALSE(IsEnabled(p, IDC_RECV_MMS_TO_SMS));
         },
         {{"ReceiveMMS", "No"}, {"2WayMMSPostURL", "http://old/mms"}},
         "http://old/mms",
         false},
        {"(default) removes the charset",
         [](TestHost& h, Window* p) { h.Pick(p, IDC_RECV_CHARSET, "(default)"); },
         {{"ReceiveSMSCharset", "<absent>"}},
         "http://old/mms",
         true},
        {"another charset",
         [](TestHost& h, Window* p) { h.Pick(p, IDC_RECV_CHARSET, "iso-8859-15"); },
         {{"ReceiveSMSCharset", "iso-8859-15"}, {"PHPAllowRemote", "<absent>"}},
         "http://old/mms",
         true},
        {"remote PHP access",
         [](TestHost& h, Window* p) {
             // On, off, on leaves PHP checked. PHPEnable was absent before, so this counts as
             // newly enabled and the apply asks the restart question, answered here with No.
             h.Click(p, IDC_RECV_PHP);
             h.Click(p, IDC_RECV_PHP);
             h.Click(p, IDC_RECV_PHP);
             h.Click(p, IDC_RECV_PHP_REMOTE);
             h.AnswerNext(IDNO);  // the restart question
         },
         {{"PHPEnable", "Yes"}, {"PHPAllowRemote", "Yes"}},
         "http://old/mms",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir(kIni);
        PhpRoots roots(dir);
        TestHost host;
        TwoWaySheet s(host, FakeSearch(roots.with));
        c.edit(host, s.page);
        // Every edit, including the three PHP clicks that end checked, must enable Apply.
        EXPECT_TRUE(IsApplyEnabled(s.sheet));
        // Another console changes a key of this page that the user did not touch here.
        if (!c.charsetTouched) WriteSetting("SMSGW", "ReceiveSMSCharset", "koi8-r");
        ASSERT_TRUE(host.ClickSheetButton(s.sheet, IDAPPLY));
        for (auto [key, value] : c.expect) EXPECT_EQ(Key(key), value) << key;
        if (!c.charsetTouched) EXPECT_EQ(Key("ReceiveSMSCharset"), "koi8-r");
        EXPECT_EQ(GetText(s.page, IDC_RECV_URL), c.urlShown);
        EXPECT_FALSE(UnsavedChanges());
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
}

TEST(TwoWayPage, AnApplyThatCannotBeWrittenIsRefusedAndKeepsTheEdits) {
    GatewayDir dir("[SMSGW]\nReceiveMMS=Yes\n");
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    host.Type(s.page, IDC_RECV_URL, "h/in");
    // A read-only SMSGW.INI makes the apply fail, and the mode is restored right afterwards so the
    // second apply can write.
    chmod(dir.smsgw.c_str(), 0444);
    host.ClickSheetButton(s.sheet, IDAPPLY);
    chmod(dir.smsgw.c_str(), 0644);
    EXPECT_EQ(host.LastMessage().text.find("The 2-Way settings could not be saved: "), 0u);
    EXPECT_NE(host.LastMessage().text.find("write-protected"), std::string::npos);
    EXPECT_TRUE(UnsavedChanges());
    EXPECT_EQ(Key("2WayMMSPostURL"), "<absent>");
    // The next apply writes what the first could not.
    host.ClickSheetButton(s.sheet, IDAPPLY);
    EXPECT_EQ(Key("2WayMMSPostURL"), "http://h/in");
    EXPECT_FALSE(UnsavedChanges());
}

TEST(TwoWayPage, EnablingPhpAsksToRestartOnlyWhenNewlyEnabled) {
    GatewayDir dir("[SMSGW]\n");
    PhpRoots roots(dir);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(roots.with));
    ASSERT_TRUE(host.Click(s.page, IDC_RECV_PHP));
    EXPECT_TRUE(IsChecked(s.page, IDC_RECV_PHP));
    EXPECT_TRUE(IsEnabled(s.page, IDC_RECV_PHP_REMOTE));
    EXPECT_EQ(GetText(s.page, IDC_RECV_PHP_STATUS),
              "http://127.0.0.1:8800/php resolves to " + dir.path + "PHP/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path + "PHP"));
    // Checking PHP runs the search at once and stores the found path before any apply. The status
    // text and the directory appear at the same time.
    EXPECT_EQ(Key("PHP-CGI.EXE"), roots.with + "usr/bin/php-cgi");

    // The question defaults to No, which changes nothing but the settings.
    host.AnswerNext(IDNO);
    host.ClickSheetButton(s.sheet, IDAPPLY);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.LastMessage().text, kPhpRestartQuestion);
    // The 0xF0 mask selects the icon bits and 0xF00 the default-button bits of the MessageBox
    // flags, so No is the default answer.
    EXPECT_EQ(host.LastMessage().flags & 0xF0u, unsigned(MB_ICONQUESTION));
    EXPECT_EQ(host.LastMessage().flags & 0xF00u, unsigned(MB_DEFBUTTON2));
    EXPECT_EQ(Key("PHPEnable"), "Yes");
    // Answering No must leave the restartGateway hook uncalled.
    EXPECT_TRUE(TwoWaySheet::restarts.empty());

    // Applying again (PHP now stored as Yes) asks nothing.
    host.Click(s.page, IDC_RECV_PHP_REMOTE);
    host.ClickSheetButton(s.sheet, IDAPPLY);
    // The count stays at one, showing that no second question was asked.
    EXPECT_EQ(host.Messages().size(), 1u);

    // Off and on again: newly enabled once more, and Yes restarts the service.
    host.Click(s.page, IDC_RECV_PHP);
    // Unchecking clears the status and disables remote access. The apply then stores No, so
    // checking again counts as newly enabled.
    EXPECT_EQ(GetText(s.page, IDC_RECV_PHP_STATUS), "");
    EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_PHP_REMOTE));
    host.ClickSheetButton(s.sheet, IDAPPLY);
    EXPECT_EQ(Key("PHPEnable"), "No");
    host.Click(s.page, IDC_RECV_PHP);
    host.AnswerNext(IDYES);
    host.ClickSheetButton(s.sheet, IDAPPLY);
    EXPECT_EQ(host.LastMessage().text, kPhpRestartQuestion);
    // Yes calls the Restart hook exactly once, with mode 0.
    EXPECT_EQ(TwoWaySheet::restarts, std::vector<int>{0});
    EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
}

TEST(TwoWayPage, PhpThatCannotRunIsNotEnabled) {
    struct {
        const char* name;
        const char* ini;
        bool program;
        const char* says;  // start of the message ("" = none)
    } cases[] = {
        {"no program", "[SMSGW]\n", false, kPhpNotFoundText},
        {"stored directory, no program", "[SMSGW]\nPHP-CGI.EXE=/\n", false,
         "PHP support not available, unable to locate php-cgi.exe\r\n\r\nThe stored PHP-CGI.EXE "
         "path / is a directory."},
        {"the PHP directory cannot be created", "[SMSGW]\nPHPDir=$DSMSGW.INI/PHP\n", true,
         "The PHP directory $DSMSGW.INI/PHP/ cannot be created: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayDir dir;
        WriteIni(dir, c.ini);
        std::string says = c.says;
        // Only the first "$D" in the expected text is replaced.
        if (says.find("$D") != std::string::npos) says.replace(says.find("$D"), 2, dir.path);
        PhpRoots roots(dir);
        TestHost host;
        // The first two cases search the empty root. The third finds a program, but its PHP
        // directory cannot be made.
        TwoWaySheet s(host, FakeSearch(c.program ? roots.with : roots.without));
        host.Click(s.page, IDC_RECV_PHP);
        // A refused click leaves the box unchecked, shows an error icon and keeps Apply disabled,
        // since nothing changed.
        EXPECT_FALSE(IsChecked(s.page, IDC_RECV_PHP));
        EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_PHP_REMOTE));
        EXPECT_EQ(host.LastMessage().text.find(says), 0u) << host.LastMessage().text;
        EXPECT_EQ(host.LastMessage().flags & 0xF0u, unsigned(MB_ICONERROR));
        EXPECT_FALSE(IsApplyEnabled(s.sheet));
    }
}

TEST(TwoWayPage, StoredPhpThatCannotRunOpensUncheckedAndApplyStoresNo) {
    GatewayDir dir("[SMSGW]\nPHPEnable=Yes\nPHP-CGI.EXE=/gone/php-cgi\n");
    PhpRoots roots(dir);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(roots.without));
    // A stored path that is gone, with nothing else found, opens unchecked without a message and
    // removes PHP-CGI.EXE from the file.
    EXPECT_FALSE(IsChecked(s.page, IDC_RECV_PHP));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(Key("PHP-CGI.EXE"), "<absent>");  // the path that is gone was forgotten
    // Picking a charset only enables Apply. Because the unchecked box differs from the stored Yes,
    // the apply writes PHPEnable=No.
    host.Pick(s.page, IDC_RECV_CHARSET, "(default)");
    host.ClickSheetButton(s.sheet, IDAPPLY);
    EXPECT_EQ(Key("PHPEnable"), "No");
    EXPECT_TRUE(host.Messages().empty());
}

TEST(TwoWayPage, ViewButtonsOpenTheViewersTheShellGives) {
    // The lambdas capture nothing, so the list is static for them to reach.
    static std::vector<std::string> opened;
    opened.clear();
    GatewayDir dir("[SMSGW]\n");
    TestHost host;
    {
        // The first sheet has no view hooks, so both buttons are disabled. Its scope closes it
        // before the second sheet opens.
        TwoWaySheet s(host, FakeSearch(dir.path));
        EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_SMS_VIEW));  // no viewer yet
        EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_MMS_VIEW));
    }
    TwoWayPageHooks hooks;
    hooks.viewReceivedSms = [](Window*) { opened.push_back("sms"); };
    hooks.viewReceivedMms = [](Window*) { opened.push_back("mms"); };
    TwoWaySheet s(host, FakeSearch(dir.path), hooks);
    host.Click(s.page, IDC_RECV_SMS_VIEW);
    host.Click(s.page, IDC_RECV_MMS_VIEW);
    EXPECT_EQ(opened, (std::vector<std::string>{"sms", "mms"}));
}

// ---- the keyword table -------------------------------------------------------------------

const char* const kTable =
    "[SMSGW]\n[2Way-Keywords]\nNewFormat=Yes\nKeyword1=B\nKeyword2=A\nKeyword3=C\n"
    "[2Way-Keyword-A]\nReplyText=a\n[2Way-Keyword-B]\nReplyText=b\n[2Way-Keyword-C]\n"
    "ReplyText=c\n";

// The table is returned in stored Keyword order, not in the sorted order the page shows.
std::vector<std::string> Table() {
    ini::DropCache();
    return ReadKeywordTable();
}

TEST(TwoWayPage, AddAppendsTheNewKeywordAndSelectsIt) {
    GatewayDir dir(kTable);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    // The handler runs when the keyword editor opens: it checks that the keyword box is empty,
    // fills the fields and presses OK.
    host.OnOpen(DIALOG_EDIT_KW, [&](Window* e) {
        EXPECT_EQ(GetText(e, IDC_KW_KEYWORD), "");
        host.Type(e, IDC_KW_KEYWORD, "AA");
        host.Type(e, IDC_KW_NUMBERS, "555");
        host.Type(e, IDC_KW_MAIL_TEXT, "x@y.test");
        host.Click(e, IDOK);
    });
    host.Click(s.page, IDC_RECV_ADD);
    // The new entry goes at the end of the stored order, with the keyword and numbers joined as
    // "AA##555".
    EXPECT_EQ(Table(), (std::vector<std::string>{"B", "A", "C", "AA##555"}));
    EXPECT_EQ(ItemText(s.page, IDC_RECV_TABLE, GetSelection(s.page, IDC_RECV_TABLE)),
              "AA##555\tMailTo=x@y.test");
    EXPECT_EQ(GetSelection(s.page, IDC_RECV_TABLE), 1);  // sorted: A, AA##555, B, C
    // Cancel adds nothing.
    host.OnOpen(DIALOG_EDIT_KW, [&](Window* e) { host.PressEscape(e); });
    // Insert on the table also opens the editor. Escape cancels it, so the count stays at four.
    host.Key(s.page, IDC_RECV_TABLE, UI_KEY_INSERT);
    EXPECT_EQ(Table().size(), 4u);
    EXPECT_FALSE(IsApplyEnabled(s.sheet));  // keyword changes are written at once
    EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
}

TEST(TwoWayPage, EditRenamesTheEntryInPlace) {
    GatewayDir dir(kTable);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    // Sorted, the list is A, B, C, so index 1 is B.
    ASSERT_EQ(ItemText(s.page, IDC_RECV_TABLE, 1), "B\tReplyText=b");
    host.OnOpen(DIALOG_EDIT_KW, [&](Window* e) {
        EXPECT_EQ(GetText(e, IDC_KW_KEYWORD), "B");
        EXPECT_EQ(GetText(e, IDC_KW_REPLY_TEXT), "b");
        host.Type(e, IDC_KW_KEYWORD, "Z");
        host.Click(e, IDOK);
    });
    host.DoubleClick(s.page, IDC_RECV_TABLE, 1);
    // The renamed entry keeps its first place in the stored order. The list resorts Z to the end,
    // the selection follows to index 2, and B's section is removed.
    EXPECT_EQ(Table(), (std::vector<std::string>{"Z", "A", "C"}));
    EXPECT_EQ(s.Items(),
              (std::vector<std::string>{"A\tReplyText=a", "C\tReplyText=c", "Z\tReplyText=b"}));
    EXPECT_EQ(GetSelection(s.page, IDC_RECV_TABLE), 2);
    EXPECT_EQ(dir.Read("SMSGW.INI").find("[2Way-Keyword-B]"), std::string::npos);

    // A change of letter case alone renames the entry and the section too.
    host.OnOpen(DIALOG_EDIT_KW, [&](Window* e) {
        host.Type(e, IDC_KW_KEYWORD, "z");
        host.Click(e, IDOK);
    });
    // Edit opens the selected entry, Z, and a change of case alone renames both the entry and its
    // section.
    host.Click(s.page, IDC_RECV_EDIT);
    EXPECT_EQ(Table(), (std::vector<std::string>{"z", "A", "C"}));
    EXPECT_NE(dir.Read("SMSGW.INI").find("[2Way-Keyword-z]\nReplyText=b\n"), std::string::npos);
    EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
}

TEST(TwoWayPage, RemoveDeletesTheSectionAndKeepsEveryOtherEntry) {
    GatewayDir dir(kTable);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    // Pick selects B, and Remove deletes it without asking.
    host.Pick(s.page, IDC_RECV_TABLE, 1);  // B
    host.Click(s.page, IDC_RECV_REMOVE);
    EXPECT_TRUE(host.Messages().empty());  // no question
    EXPECT_EQ(Table(), (std::vector<std::string>{"A", "C"}));
    // The remaining keywords are renumbered from 1 and B's section is gone.
    EXPECT_EQ(dir.Read("SMSGW.INI"),
              "[SMSGW]\n[2Way-Keywords]\nNewFormat=Yes\nKeyword1=A\nKeyword2=C\n"
              "[2Way-Keyword-A]\nReplyText=a\n[2Way-Keyword-C]\nReplyText=c\n");
    // The selection stays at index 1, which now holds C. Deleting that last line moves the
    // selection to the new last index, 0.
    EXPECT_EQ(GetSelection(s.page, IDC_RECV_TABLE), 1);  // the entry now at the same place
    host.Key(s.page, IDC_RECV_TABLE, UI_KEY_DELETE);     // the last one: the new last
    EXPECT_EQ(s.Items(), std::vector<std::string>{"A\tReplyText=a"});
    EXPECT_EQ(GetSelection(s.page, IDC_RECV_TABLE), 0);
    host.Click(s.page, IDC_RECV_REMOVE);
    EXPECT_TRUE(s.Items().empty());
    EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_REMOVE));
    EXPECT_FALSE(IsEnabled(s.page, IDC_RECV_EDIT));
    // Once the table is empty, Edit and Remove are disabled, and the file keeps the
    // [2Way-Keywords] header with NewFormat.
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[SMSGW]\n[2Way-Keywords]\nNewFormat=Yes\n");
}

TEST(TwoWayPage, RemovingOneOfTwoEqualEntriesKeepsTheirSharedSection) {
    // INFO and info share the one section [2Way-Keyword-INFO], so removing either must keep it
    // while the other remains.
    GatewayDir dir(
        "[2Way-Keywords]\nKeyword1=INFO\nKeyword2=info\n[2Way-Keyword-INFO]\nReplyText=x\n");
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    host.Click(s.page, IDC_RECV_REMOVE);
    EXPECT_EQ(Table().size(), 1u);
    EXPECT_EQ(s.Items().size(), 1u);
    EXPECT_TRUE(s.Items()[0].find("\tReplyText=x") != std::string::npos);
    host.Click(s.page, IDC_RECV_REMOVE);
    // The second removal takes away the shared section as well. With no NewFormat key in this
    // file, only the header is left.
    EXPECT_EQ(dir.Read("SMSGW.INI"), "[2Way-Keywords]\n");
}

TEST(TwoWayPage, AKeywordTableThatCannotBeWrittenIsReported) {
    GatewayDir dir(kTable);
    TestHost host;
    TwoWaySheet s(host, FakeSearch(dir.path));
    // A read-only file makes the removal fail. The message names the failure, and the list keeps
    // all three lines.
    chmod(dir.smsgw.c_str(), 0444);
    host.Click(s.page, IDC_RECV_REMOVE);
    EXPECT_NE(host.LastMessage().text.find("could not be removed"), std::string::npos);
    EXPECT_NE(host.LastMessage().text.find("write-protected"), std::string::npos);
    EXPECT_EQ(s.Items().size(), 3u);
    chmod(dir.smsgw.c_str(), 0644);
}

}  // namespace
