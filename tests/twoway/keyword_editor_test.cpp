// The keyword editor on the test host: every check of OK with its message and focus, what OK
// writes to the keyword section (and that every other section stays as it was), the fields as
// loaded, the boxes that follow their fields, and Browse through the file-open dialog.
#include "twoway/keyword_editor.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/settings.h"
#include "tests/twoway/twoway_fixture.h"
#include "twoway/keywords.h"

namespace {

// The SMSGW.INI each Scratch starts from: one section outside the keyword ones, a table of two
// entries and a section for each entry. OLD's section carries Extra, a key that no editor field
// maps to, so the tests can see which edits keep unknown keys. INFO##12345 gives the
// case-insensitive duplicate check something to hit.
const char* const kOthers =
    "[SMSGW]\nWebPort=8800\n[2Way-Keywords]\nNewFormat=Yes\nKeyword1=INFO##12345\nKeyword2=OLD\n"
    "[2Way-Keyword-INFO##12345]\nRun=/bin/true\n[2Way-Keyword-OLD]\nReplyText=old\nMailTo=a@b.c\n"
    "Extra=kept\n";

// Each test case builds a fresh data directory. It holds the files that the Run and Browse checks
// look at: an image in FILES, an executable, a file without execute permission, an executable
// whose name ends in .EXE, and an executable under a directory name that holds a space. The data
// directory is then passed to SetAllowedDirectories, which the Browse test relies on to refuse a
// path outside it.
struct Scratch {
    GatewayDir dir;
    Scratch() : dir(kOthers) {
        MakeFile(dir.path + "FILES/logo.png", 0644, "png");
        MakeProgram(dir.path + "bin/prog");
        MakeFile(dir.path + "bin/noexec", 0644);
        MakeProgram(dir.path + "bin/winprog.EXE");
        MakeProgram(dir.path + "dir with space/prog");
        SetAllowedDirectories({dir.path});
    }
    // Replaces "$D" with the data directory.
    std::string D(std::string text) const {
        // Searches from the start each time until no "$D" is left, because a replacement shifts
        // everything after it. With a path of /tmp/g/, "$Dbin/prog" becomes /tmp/g/bin/prog; the
        // paths built above show that dir.path ends in a slash.
        for (size_t at; (at = text.find("$D")) != std::string::npos;) text.replace(at, 2, dir.path);
        return text;
    }
    std::string Section(const std::string& entry) const {
        ini::DropCache();
        std::vector<std::string> lines;
        if (!ini::ReadSection(dir.smsgw, KeywordSection(entry), &lines)) return "<none>";
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    }
};

using Script = std::function<void(TestHost&, Window*, const Scratch&)>;

// Types the keyword and numbers first, then each (control id, text) pair in the given order.
// Typing into an action's field checks its box, so a pair with typed text is enough to select that
// action, while "<check>" clicks the box instead. A click toggles, so clicking a box that opened
// checked clears it. The lambda captures by value so each case's Script owns its strings.
Script Fill(std::string keyword, std::string numbers,
            std::vector<std::pair<int, std::string>> typed) {
    return [=](TestHost& h, Window* w, const Scratch& s) {
        h.Type(w, IDC_KW_KEYWORD, keyword);
        h.Type(w, IDC_KW_NUMBERS, numbers);
        for (const auto& [id, text] : typed) {
            // The file name field is read-only to typing, so its text is set directly; every text
            // except "<check>" gets $D expanded.
            if (text == "<check>")
                h.Click(w, id);
            else if (id == IDC_KW_FILE_NAME)  // read-only: Browse fills it
                SetText(w, id, s.D(text));
            else
                h.Type(w, id, s.D(text));
        }
    };
}

// A case that OK must refuse: the script that fills the dialog, the exact message it must show
// after $D expansion, and the control id that must have focus afterwards.
struct Refusal {
    const char* name;
    Script fill;
    const char* says;  // the message ($D = data directory)
    int focus;
};

TEST(KeywordEditor, OkRefusesWhatCannotBeStored) {
    // 1023 'k's plus "##" and the number "1" make 1026 characters, three over the 1023 the message
    // allows. Further down, 1000 x's and 20 line breaks stored as two-character \n sequences make
    // 1000 + 40 = 1040. In the program cases, only the text up to the first blank is looked up,
    // and ".EXE" is tried when that name has no dot.
    const std::string k1023(1023, 'k');
    const Refusal cases[] = {
        {"no keyword", Fill("", "", {{IDC_KW_REPLY_TEXT, "x"}}), "Keyword is required!",
         IDC_KW_KEYWORD},
        {"blanks only", Fill("   ", "123", {{IDC_KW_REPLY_TEXT, "x"}}), "Keyword is required!",
         IDC_KW_KEYWORD},
        {"## inside", Fill("A##B", "", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The keyword cannot contain \"##\", which separates it from its receive phone numbers.",
         IDC_KW_KEYWORD},
        {"=", Fill("A=B", "", {{IDC_KW_REPLY_TEXT, "x"}}), "The keyword cannot contain \"=\".",
         IDC_KW_KEYWORD},
        {"[", Fill("[A", "", {{IDC_KW_REPLY_TEXT, "x"}}), "The keyword cannot contain \"[\".",
         IDC_KW_KEYWORD},
        {"]", Fill("A]", "", {{IDC_KW_REPLY_TEXT, "x"}}), "The keyword cannot contain \"]\".",
         IDC_KW_KEYWORD},
        {"line break", Fill("A\nB", "", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The keyword cannot contain line breaks.", IDC_KW_KEYWORD},
        {"tab", Fill("A\tB", "", {{IDC_KW_REPLY_TEXT, "x"}}), "The keyword cannot contain tabs.",
         IDC_KW_KEYWORD},
        {"numbers with ]", Fill("A", "12]3", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The receive phone number list cannot contain \"]\".", IDC_KW_NUMBERS},
        {"numbers with a line break", Fill("A", "1\r\n[SMSGW]", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The receive phone number list cannot contain line breaks.", IDC_KW_NUMBERS},
        {"1023 characters and numbers", Fill(k1023.c_str(), "1", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The keyword and its receive phone numbers take 1026 characters; at most 1023 fit.",
         IDC_KW_KEYWORD},
        {"only the case differs from another keyword",
         Fill("info", "12345", {{IDC_KW_REPLY_TEXT, "x"}}),
         "The keyword INFO##12345 already exists.", IDC_KW_KEYWORD},
        {"reply text blank", Fill("A", "", {{IDC_KW_REPLY, "<check>"}}),
         "Reply text cannot be blank", IDC_KW_REPLY_TEXT},
        {"reply text too long once escaped",
         Fill("A", "", {{IDC_KW_REPLY_TEXT, std::string(1000, 'x') + std::string(20, '\n')}}),
         "The reply text is too long: stored with its line breaks as \\r and \\n it takes 1040 "
         "of 1023 characters.",
         IDC_KW_REPLY_TEXT},
        {"image not selected", Fill("A", "", {{IDC_KW_FILE, "<check>"}}),
         "Reply file must be selected", IDC_KW_BROWSE},
        {"image gone", Fill("A", "", {{IDC_KW_FILE, "<check>"}, {IDC_KW_FILE_NAME, "gone.png"}}),
         "Reply file does not exist", IDC_KW_BROWSE},
        {"image a directory",
         Fill("A", "", {{IDC_KW_FILE, "<check>"}, {IDC_KW_FILE_NAME, "$Dbin"}}),
         "Reply file does not exist", IDC_KW_BROWSE},
        {"command blank", Fill("A", "", {{IDC_KW_RUN, "<check>"}}), "Run command cannot be blank",
         IDC_KW_RUN_TEXT},
        {"program missing, .EXE tried too", Fill("A", "", {{IDC_KW_RUN_TEXT, "$Dbin/none -x"}}),
         "Cannot locate program file:  $Dbin/none.EXE\r\n\r\nPlease specify an http://url, or a "
         "valid executable file name.",
         IDC_KW_RUN_TEXT},
        {"program with a dot missing", Fill("A", "", {{IDC_KW_RUN_TEXT, "$Dbin/none.sh"}}),
         "Cannot locate program file:  $Dbin/none.sh\r\n\r\nPlease specify an http://url, or a "
         "valid executable file name.",
         IDC_KW_RUN_TEXT},
        {"program a directory", Fill("A", "", {{IDC_KW_RUN_TEXT, "$Dbin"}}),
         "Cannot locate program file:  $Dbin.EXE\r\n\r\nPlease specify an http://url, or a valid "
         "executable file name.",
         IDC_KW_RUN_TEXT},
        {"program not executable", Fill("A", "", {{IDC_KW_RUN_TEXT, "$Dbin/noexec arg"}}),
         "The program file $Dbin/noexec is not executable.", IDC_KW_RUN_TEXT},
        {"quoted path with a space, unquoted",
         Fill("A", "", {{IDC_KW_RUN_TEXT, "$Ddir with space/prog"}}),
         "Cannot locate program file:  $Ddir.EXE\r\n\r\nPlease specify an http://url, or a "
         "valid executable file name.",
         IDC_KW_RUN_TEXT},
        {"opening quote never closed", Fill("A", "", {{IDC_KW_RUN_TEXT, "\"$Dbin/prog -a"}}),
         "Invalid format for command", IDC_KW_RUN_TEXT},
        {"command with a line break", Fill("A", "", {{IDC_KW_RUN_TEXT, "$Dbin/prog\nx"}}),
         "The command cannot contain line breaks.", IDC_KW_RUN_TEXT},
        {"mail blank", Fill("A", "", {{IDC_KW_MAIL, "<check>"}}), "E-Mail Address cannot be blank",
         IDC_KW_MAIL_TEXT},
        {"mail with a line break", Fill("A", "", {{IDC_KW_MAIL_TEXT, "a@b.c\r\nRun=x"}}),
         "The e-mail address cannot contain line breaks.", IDC_KW_MAIL_TEXT},
        {"list to add to blank", Fill("A", "", {{IDC_KW_DLIST_ADD, "<check>"}}),
         "Distribution list name cannot be blank", IDC_KW_DLIST_ADD_TEXT},
        {"list to remove from blank",
         Fill("A", "", {{IDC_KW_DLIST_ADD_TEXT, "news"}, {IDC_KW_DLIST_REMOVE, "<check>"}}),
         "Distribution list name cannot be blank", IDC_KW_DLIST_REMOVE_TEXT},
        {"no action", Fill("A", "", {}), "At least one type of action is required", IDC_KW_KEYWORD},
        {"the response box alone is no action", Fill("A", "", {{IDC_KW_RESPONSE, "<check>"}}),
         "At least one type of action is required", IDC_KW_KEYWORD},
    };
    // Each case gets its own data directory and host, so no refusal sees another case's writes.
    // The file is read before OK so that the test can show it is byte for byte the same
    // afterwards.
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string before = s.dir.Read("SMSGW.INI");
        TestHost host;
        std::string entry;
        Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
        c.fill(host, w, s);
        host.Click(w, IDOK);
        EXPECT_FALSE(host.Ended(w));
        ASSERT_EQ(host.Messages().size(), 1u);
        EXPECT_EQ(host.LastMessage().text, s.D(c.says));
        EXPECT_EQ(host.LastMessage().caption, kProgramTitle);
        // 0xF0 masks the icon bits of the message box flags, so the check holds whatever button
        // flags come with them.
        EXPECT_EQ(host.LastMessage().flags & 0xF0u, unsigned(MB_ICONERROR));
        EXPECT_EQ(GetFocus(w), c.focus);
        EXPECT_EQ(s.dir.Read("SMSGW.INI"), before);  // nothing written
        // The caller's buffer is written only when a save succeeds, so after a refusal it must
        // still be empty.
        EXPECT_EQ(entry, "");
        // Escape closes the dialog before the host's failures are collected; front() is only
        // evaluated when the list is not empty.
        host.PressEscape(w);
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
}

// A case OK must accept: the entry to open with ("" for a new keyword), the fill script, the entry
// handed back, and the expected text of its section and of the opened entry's section.
struct Saved {
    const char* name;
    const char* opened;  // the entry the editor opens with
    Script fill;
    const char* entry;       // the entry handed back
    const char* section;     // its section afterwards
    const char* oldSection;  // the opened entry's section afterwards ("" = not checked)
};

// The cases also fix how values are written. Keyword and numbers are trimmed and joined with "##".
// Line breaks are stored as \r and \n. Keys are written in one fixed order whatever the typing
// order. A rename writes only the editor's keys and drops the old section. Keeping the name keeps
// unknown keys such as Extra.
TEST(KeywordEditor, OkWritesTheSectionAsTheGatewayReadsIt) {
    const Saved cases[] = {
        {"keyword with numbers", "", Fill(" INFO ", " 555 ", {{IDC_KW_REPLY_TEXT, "Open 9-5"}}),
         "INFO##555", "ReplyText=Open 9-5\n", ""},
        {"line breaks stored as \\r and \\n", "",
         Fill("HOURS", "", {{IDC_KW_REPLY_TEXT, "Mon-Fri\r\n9-5\nSat\rclosed"}}), "HOURS",
         "ReplyText=Mon-Fri\\r\\n9-5\\nSat\\rclosed\n", ""},
        {"every action in the stored order", "",
         Fill("ALL", "1;2",
              {{IDC_KW_DLIST_REMOVE_TEXT, "old"},
               {IDC_KW_DLIST_ADD_TEXT, "news"},
               {IDC_KW_MAIL_TEXT, "ops@x.test"},
               {IDC_KW_RUN_TEXT, "\"$Ddir with space/prog\" %from%"},
               {IDC_KW_RESPONSE, "<check>"},
               {IDC_KW_FILE, "<check>"},
               {IDC_KW_FILE_NAME, "logo.png"},
               {IDC_KW_REPLY_TEXT, "r"}}),
         "ALL##1;2",
         "ReplyText=r\nReplyFile=logo.png\nRun=\"$Ddir with space/prog\" %from%\n"
         "MailTo=ops@x.test\nDListAdd=news\nDListRemove=old\nRunSendResponse=Yes\n",
         ""},
        {"URLs are not looked for", "",
         Fill("U", "", {{IDC_KW_RUN_TEXT, "HTTPSPOST://h/x?a=%from%"}}), "U",
         "Run=HTTPSPOST://h/x?a=%from%\n", ""},
        {"a program found with .EXE is stored as typed", "",
         Fill("W", "", {{IDC_KW_RUN_TEXT, "$Dbin/winprog /a"}}), "W", "Run=$Dbin/winprog /a\n", ""},
        {"a program on PATH", "", Fill("S", "", {{IDC_KW_RUN_TEXT, "sh -c 'echo hi'"}}), "S",
         "Run=sh -c 'echo hi'\n", ""},
        {"an image by its full path", "",
         Fill("P", "", {{IDC_KW_FILE, "<check>"}, {IDC_KW_FILE_NAME, "$Dbin/prog"}}), "P",
         "ReplyFile=$Dbin/prog\n", ""},
        {"a 1023-character keyword", "",
         Fill(std::string(1023, 'k').c_str(), "", {{IDC_KW_MAIL_TEXT, "m@x"}}), "", "MailTo=m@x\n",
         ""},
        {"renamed: the old section goes", "OLD",
         Fill("NEW", "", {{IDC_KW_MAIL_TEXT, ""}, {IDC_KW_DLIST_ADD_TEXT, "l"}}), "NEW",
         "ReplyText=old\nDListAdd=l\n", "<none>"},
        {"unchanged name: unchecked actions are removed, other keys kept", "OLD",
         Fill("OLD", "", {{IDC_KW_REPLY, "<check>"}, {IDC_KW_MAIL_TEXT, "z@y"}}), "OLD",
         "MailTo=z@y\nExtra=kept\n", ""},
        {"only the letter case changed: the section is renamed with its keys", "OLD",
         Fill("Old", "", {}), "Old", "Extra=kept\nReplyText=old\nMailTo=a@b.c\n", ""},
        {"numbers removed", "INFO##12345", Fill("INFO", "", {}), "INFO", "Run=/bin/true\n",
         "<none>"},
    };
    for (const Saved& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        TestHost host;
        std::string entry = c.opened;
        Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
        c.fill(host, w, s);
        host.Click(w, IDOK);
        ASSERT_TRUE(host.Ended(w)) << host.LastMessage().text;
        EXPECT_EQ(host.Result(w), 1);
        // An empty expected entry stands for the 1023-character keyword, which a string literal in
        // the table could not hold conveniently.
        const std::string want = *c.entry ? c.entry : std::string(1023, 'k');
        EXPECT_EQ(entry, want);
        // The editor has no numbers for that case, so the section name is built from the bare
        // keyword.
        EXPECT_EQ(s.Section(want), s.D(c.section));
        if (*c.oldSection) EXPECT_EQ(s.Section(c.opened), c.oldSection);
        // The editor leaves the table to the page, and every other section as it was.
        ini::DropCache();
        EXPECT_EQ(ReadKeywordTable(), (std::vector<std::string>{"INFO##12345", "OLD"}));
        // INFO##12345's section is compared to its starting text unless it is the entry being
        // edited, where the "numbers removed" case expects it gone.
        if (std::string(c.opened) != "INFO##12345")
            EXPECT_EQ(s.Section("INFO##12345"), "Run=/bin/true\n");
        // A value in an unrelated section must survive every rewrite of the file.
        EXPECT_EQ(ReadSetting("SMSGW", "WebPort"), "8800");
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
}

TEST(KeywordEditor, OpensWithTheStoredActions) {
    Scratch s;
    // The stored ReplyText holds the two-character sequences \r\n, which loading must turn back
    // into a real line break. RunSendResponse is in lower case, so its box must be checked
    // whatever the case of the value.
    WriteSetting("2Way-Keyword-INFO##12345", "ReplyText", "a\\r\\nb");
    WriteSetting("2Way-Keyword-INFO##12345", "RunSendResponse", "yes");
    WriteSetting("2Way-Keyword-INFO##12345", "DListRemove", "l");
    TestHost host;
    std::string entry = "info##12345";  // the table's text may differ in case from the section's
    Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
    EXPECT_EQ(GetTitle(w), "2-Way Keyword Processor");
    // The entry is split at "##". The keyword keeps the letter case it has in the table, not the
    // case of the section name, even though the section was found case-insensitively.
    EXPECT_EQ(GetText(w, IDC_KW_KEYWORD), "info");
    EXPECT_EQ(GetText(w, IDC_KW_NUMBERS), "12345");
    EXPECT_EQ(GetText(w, IDC_KW_REPLY_TEXT), "a\r\nb");
    // Run comes from the starting file's INFO##12345 section, loaded together with the values
    // written above.
    EXPECT_EQ(GetText(w, IDC_KW_RUN_TEXT), "/bin/true");
    EXPECT_EQ(GetText(w, IDC_KW_DLIST_REMOVE_TEXT), "l");
    for (int id : {IDC_KW_REPLY, IDC_KW_RUN, IDC_KW_RESPONSE, IDC_KW_DLIST_REMOVE})
        EXPECT_TRUE(IsChecked(w, id)) << id;
    for (int id : {IDC_KW_FILE, IDC_KW_MAIL, IDC_KW_DLIST_ADD})
        EXPECT_FALSE(IsChecked(w, id)) << id;
    EXPECT_EQ(GetFocus(w), IDC_KW_KEYWORD);

    // Typing in a field checks its box; emptying it unchecks the box.
    host.Type(w, IDC_KW_MAIL_TEXT, "m@x");
    EXPECT_TRUE(IsChecked(w, IDC_KW_MAIL));
    // Emptying a field clears its box. A box left checked with an empty field would make OK refuse
    // with a "cannot be blank" message.
    host.Type(w, IDC_KW_RUN_TEXT, "");
    EXPECT_FALSE(IsChecked(w, IDC_KW_RUN));
    EXPECT_TRUE(IsChecked(w, IDC_KW_RESPONSE));  // the response box is the user's own

    // Cancel writes nothing.
    const std::string before = s.dir.Read("SMSGW.INI");
    // Cancel ends with result 0, leaves the buffer as passed in and leaves the file as it was read
    // just before.
    host.Click(w, IDCANCEL);
    EXPECT_EQ(host.Result(w), 0);
    EXPECT_EQ(entry, "info##12345");
    EXPECT_EQ(s.dir.Read("SMSGW.INI"), before);
}

// Without a buffer there is nowhere to hand back the entry, so the dialog ends while opening, with
// result 0.
TEST(KeywordEditor, WithoutABufferItEndsAtOnce) {
    Scratch s;
    TestHost host;
    Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, nullptr);
    EXPECT_TRUE(host.Ended(w));
    EXPECT_EQ(host.Result(w), 0);
}

// "C:\new\data" holds \n, which loading turns into a line break because only real line breaks are
// escaped when saving. OK therefore asks first. No keeps the dialog open with focus on the reply
// text, and the default button is the second. Yes stores the text exactly as typed.
TEST(KeywordEditor, BackslashSequencesTypedAsTextAreSavedOnlyWhenConfirmed) {
    Scratch s;
    TestHost host;
    std::string entry;
    Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
    host.Type(w, IDC_KW_KEYWORD, "PATH");
    host.Type(w, IDC_KW_REPLY_TEXT, "C:\\new\\data");
    host.AnswerNext(IDNO);
    host.Click(w, IDOK);
    EXPECT_FALSE(host.Ended(w));
    EXPECT_EQ(host.LastMessage().flags & 0xF00u, unsigned(MB_DEFBUTTON2));
    EXPECT_NE(host.LastMessage().text.find("Save the keyword anyway?"), std::string::npos);
    EXPECT_EQ(GetFocus(w), IDC_KW_REPLY_TEXT);
    EXPECT_EQ(s.Section("PATH"), "<none>");
    host.AnswerNext(IDYES);
    host.Click(w, IDOK);
    EXPECT_TRUE(host.Ended(w));
    EXPECT_EQ(s.Section("PATH"), "ReplyText=C:\\new\\data\n");
}

// A read-only SMSGW.INI makes the write fail. The message must name the keyword and give the
// reason, and the dialog stays open so nothing typed is lost. The mode is restored before Escape.
TEST(KeywordEditor, AWriteProtectedFileIsReportedAndTheDialogStaysOpen) {
    Scratch s;
    chmod(s.dir.smsgw.c_str(), 0444);
    TestHost host;
    std::string entry;
    Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
    host.Type(w, IDC_KW_KEYWORD, "A");
    host.Type(w, IDC_KW_MAIL_TEXT, "m@x");
    host.Click(w, IDOK);
    EXPECT_FALSE(host.Ended(w));
    EXPECT_NE(host.LastMessage().text.find("The keyword A could not be saved: "),
              std::string::npos);
    EXPECT_NE(host.LastMessage().text.find("write-protected"), std::string::npos);
    chmod(s.dir.smsgw.c_str(), 0644);
    host.PressEscape(w);
}

TEST(KeywordEditor, BrowsePicksAnImageInsideTheGatewaysDirectories) {
    struct {
        const char* typed;  // in the file-open dialog
        const char* shown;  // in the image field afterwards ("" = nothing chosen)
    } cases[] = {
        {"logo.png", "logo.png"},      // inside FILES: relative
        {"$Dbin/prog", "$Dbin/prog"},  // elsewhere: the full path
        {"/etc/passwd", ""},           // outside the gateway's directories
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Scratch s;
        // FILES is removed so that opening the file dialog has to create it.
        std::filesystem::remove_all(s.dir.path + "FILES");
        TestHost host;
        std::string entry;
        Window* w = host.Open(KeywordEditorTemplate(), KeywordEditorProc, &entry);
        // Runs when Browse opens the file-open dialog. It checks the starting directory and the
        // type filter, recreates logo.png for the relative case because FILES was emptied, and
        // types the name.
        host.OnOpen(DIALOG_OPENFILE, [&](Window* f) {
            // FILES is made for the dialog to start in.
            EXPECT_EQ(GetText(f, IDC_OPENFILE_DIR).find(s.dir.path + "FILES"), 0u);
            EXPECT_EQ(GetSelectedText(f, IDC_OPENFILE_TYPE), "Images (*.jpg;*.jpeg;*.png;*.gif)");
            if (std::string(c.typed) == "logo.png") MakeFile(s.dir.path + "FILES/logo.png", 0644);
            host.Type(f, IDC_OPENFILE_NAME, s.D(c.typed));
            if (*c.shown == 0) host.AnswerNext(IDOK);  // "outside the folders" warning
            host.Click(f, IDOK);
            // When the file dialog refuses the name and stays open, Escape closes it so that
            // Browse returns.
            if (!host.Ended(f)) host.PressEscape(f);
        });
        host.Click(w, IDC_KW_BROWSE);
        // A file in FILES is shown by its relative name, a file elsewhere in the gateway's
        // directories by its full path, and a refused file leaves the field empty. The box is
        // checked only when a file was chosen.
        EXPECT_EQ(GetText(w, IDC_KW_FILE_NAME), s.D(c.shown));
        EXPECT_EQ(IsChecked(w, IDC_KW_FILE), *c.shown != 0);
        host.PressEscape(w);
        EXPECT_TRUE(host.Failures().empty()) << host.Failures().front();
    }
}

}  // namespace
