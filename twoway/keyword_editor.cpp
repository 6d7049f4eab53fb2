// The keyword editor (DIALOG_EDIT_KW): its fields, the checks of OK and the keyword section it
// writes.
#include "twoway/keyword_editor.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "config/directories.h"
#include "config/line_breaks.h"
#include "config/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "twoway/keywords.h"

namespace {

// The actions with a text field, as the section stores them, in the order OK writes them
// (RunSendResponse comes after them).
struct Action {
    // Check is the action's check box, field its text box and key the setting name in the
    // keyword's section. Validate relies on the enum order placing each check box just before its
    // text box.
    int check, field;
    const char* key;
};
const Action kActions[] = {
    {IDC_KW_REPLY, IDC_KW_REPLY_TEXT, "ReplyText"},
    {IDC_KW_FILE, IDC_KW_FILE_NAME, "ReplyFile"},
    {IDC_KW_RUN, IDC_KW_RUN_TEXT, "Run"},
    {IDC_KW_MAIL, IDC_KW_MAIL_TEXT, "MailTo"},
    {IDC_KW_DLIST_ADD, IDC_KW_DLIST_ADD_TEXT, "DListAdd"},
    {IDC_KW_DLIST_REMOVE, IDC_KW_DLIST_REMOVE_TEXT, "DListRemove"},
};

// A Run command that starts with one of these, ignoring letter case, is accepted without looking
// for a program file.
const char* const kUrlSchemes[] = {"http://", "https://", "httppost://", "httpspost://"};

// Per-dialog state from DialogState. Original is fixed at UI_INIT and used for the duplicate check
// and the section rename. Loading is true while Load fills the fields, so the change handler
// leaves the check boxes alone.
struct Editor {
    std::string* entry = nullptr;  // in: the entry edited ("" for a new one); out: the new one
    std::string original;
    bool loading = false;
};

// Shows the error, moves focus to the field at fault and returns false, so each check can end with
// "return Fail(...)".
bool Fail(Window* w, const std::string& text, int focus) {
    MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    SetFocus(w, focus);
    return false;
}

// Only spaces and tabs are trimmed, and an all-blank text gives "". For example, "  HELP\t"
// becomes "HELP".
std::string Trim(std::string_view s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// What makes a keyword or its numbers unusable as part of a section name and a table value;
// empty when nothing does. what: "keyword" or "receive phone number list".
std::string EntryPartProblem(std::string_view text, const char* what) {
    const std::string the = std::string("The ") + what;
    if (HasLineBreak(text)) return the + " cannot contain line breaks.";
    // The byte is read as unsigned, so bytes from 0x80 up are never taken for control characters.
    // Tabs are tested first so they get their own message.
    for (unsigned char c : text) {
        if (c == '\t') return the + " cannot contain tabs.";
        if (c < 0x20 || c == 0x7F) return the + " cannot contain control characters.";
    }
    // "]" ends a section's name, "[" begins one, and "=" makes the gateway's reader take the
    // section's line for a setting.
    for (const char* bad : {"=", "[", "]"})
        if (text.find(bad) != std::string_view::npos)
            return the + " cannot contain \"" + bad + "\".";
    return {};
}

// The program a local command names, as far as it can be found; empty *program when the
// command holds none. *unclosed: it begins with a quote that has no closing one.
void CommandProgram(const std::string& command, std::string* program, bool* unclosed) {
    *unclosed = false;
    // "\"/opt/my tool\" -x" gives "/opt/my tool". "\"/opt/x -y" gives "/opt/x" with unclosed set.
    // "tool -x" gives "tool", and "" gives "".
    if (!command.empty() && command.front() == '"') {
        const size_t close = command.find('"', 1);
        if (close != std::string::npos) {
            *program = command.substr(1, close - 1);
            return;
        }
        *unclosed = true;
        std::string rest = command.substr(1);
        *program = rest.substr(0, rest.find(' '));
        return;
    }
    *program = command.substr(0, command.find(' '));
}

// The file a program name means: as given when it holds a '/', else found on $PATH (where the
// gateway's shell would find it).
bool ProgramFile(const std::string& name, std::string* file) {
    // A name with a '/' counts only as a regular file. A bare name is looked up by
    // proc::FindInPath, which also sets *file.
    if (name.find('/') != std::string::npos) {
        *file = name;
        return files::IsRegularFile(name);
    }
    return proc::FindInPath(name, file);
}

// The order is blank, line breaks, URL scheme (accepted at once), locate the program, retry with
// ".EXE", unclosed quote, and finally the executable check.
bool CheckCommand(Window* w, const std::string& command) {
    if (command.empty()) return Fail(w, "Run command cannot be blank", IDC_KW_RUN_TEXT);
    if (HasLineBreak(command))
        return Fail(w, "The command cannot contain line breaks.", IDC_KW_RUN_TEXT);
    for (const char* scheme : kUrlSchemes)
        if (StartsWithNoCase(command, scheme)) return true;
    std::string program, file;
    bool unclosed = false;
    CommandProgram(command, &program, &unclosed);
    // Tried holds the name shown in the failure message, so it becomes the ".EXE" name whenever
    // that retry is made.
    std::string tried = program;
    bool found = !program.empty() && ProgramFile(program, &file);
    if (!found && !program.empty()) {
        // Only the last path part is tested for a dot. "bin/tool" retries as "bin/tool.EXE", while
        // "run.sh" and "v1.2/tool" are not retried.
        const size_t slash = program.rfind('/');
        const std::string last = program.substr(slash == std::string::npos ? 0 : slash + 1);
        if (last.find('.') == std::string::npos) {
            tried = program + ".EXE";
            found = ProgramFile(tried, &file);
        }
    }
    if (!found)
        return Fail(w,
                    "Cannot locate program file:  " + tried +
                        "\r\n\r\nPlease specify an http://url, or a valid executable file name.",
                    IDC_KW_RUN_TEXT);
    // An unclosed quote is reported only once the program file has been found; a missing file's
    // message comes first.
    if (unclosed) return Fail(w, "Invalid format for command", IDC_KW_RUN_TEXT);
    std::string runnable;
    // A file name without '/' is passed as "./name", so the name given always holds a '/'.
    if (!proc::FindInPath(file.find('/') == std::string::npos ? "./" + file : file, &runnable))
        return Fail(w, "The program file " + file + " is not executable.", IDC_KW_RUN_TEXT);
    return true;
}

// True when the reply file exists: an absolute name as given, any other inside FILES.
bool ReplyFileExists(const std::string& name) {
    // "/srv/a.png" is checked as given. "a.png" is checked as ReplyFilesDirectory() + "a.png", the
    // form Browse stores for files under FILES.
    if (!name.empty() && name.front() == '/') return files::IsRegularFile(name);
    return files::IsRegularFile(ReplyFilesDirectory() + name);
}

// The checks of OK, in order; false after telling the user what is wrong.
bool Validate(Window* w, Editor* ed, std::string* entry) {
    // The trimmed texts are both checked and joined into the entry, so blanks around them are
    // never saved.
    const std::string keyword = Trim(GetText(w, IDC_KW_KEYWORD));
    const std::string numbers = Trim(GetText(w, IDC_KW_NUMBERS));
    if (keyword.empty()) return Fail(w, "Keyword is required!", IDC_KW_KEYWORD);
    // SplitKeywordEntry splits at the first "##". Keyword "A##B" with no numbers would load back
    // as keyword "A" with numbers "B".
    if (keyword.find("##") != std::string::npos)
        return Fail(w,
                    "The keyword cannot contain \"##\", which separates it from its receive "
                    "phone numbers.",
                    IDC_KW_KEYWORD);
    std::string problem = EntryPartProblem(keyword, "keyword");
    if (!problem.empty()) return Fail(w, problem, IDC_KW_KEYWORD);
    problem = EntryPartProblem(numbers, "receive phone number list");
    if (!problem.empty()) return Fail(w, problem, IDC_KW_NUMBERS);
    *entry = MakeKeywordEntry(keyword, numbers);
    // The limit applies to the joined entry, separator included: a 10-character keyword with 5
    // digits of numbers takes 17.
    if (entry->size() > kKeywordValueMax)
        return Fail(w,
                    "The keyword and its receive phone numbers take " +
                        std::to_string(entry->size()) + " characters; at most " +
                        std::to_string(kKeywordValueMax) + " fit.",
                    IDC_KW_KEYWORD);
    // Entries that differ only in letter case are one keyword to the gateway and share one
    // section: a second one would lose its actions to the first.
    if (!ini::NamesEqual(*entry, ed->original))
        for (const std::string& e : ReadKeywordTable())
            if (ini::NamesEqual(e, *entry))
                return Fail(w, "The keyword " + e + " already exists.", IDC_KW_KEYWORD);

    // The length limit applies to the escaped text, which is what Save writes and Load unescapes.
    if (IsChecked(w, IDC_KW_REPLY)) {
        const std::string text = GetText(w, IDC_KW_REPLY_TEXT);
        if (text.empty()) return Fail(w, "Reply text cannot be blank", IDC_KW_REPLY_TEXT);
        const std::string stored = EscapeLineBreaks(text);
        if (stored.size() > kKeywordValueMax)
            return Fail(w,
                        "The reply text is too long: stored with its line breaks as \\r and \\n "
                        "it takes " +
                            std::to_string(stored.size()) + " of " +
                            std::to_string(kKeywordValueMax) + " characters.",
                        IDC_KW_REPLY_TEXT);
        // MB_DEFBUTTON2 makes No the default. Any answer but Yes stops OK and returns focus to the
        // reply text.
        if ((text.find("\\r") != std::string::npos || text.find("\\n") != std::string::npos) &&
            MessageBox(w,
                       "The reply text contains \\r or \\n typed as characters. The gateway "
                       "sends each of them as a line break.\r\n\r\nSave the keyword anyway?",
                       kProgramTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
            SetFocus(w, IDC_KW_REPLY_TEXT);
            return false;
        }
    }
    if (IsChecked(w, IDC_KW_FILE)) {
        const std::string name = GetText(w, IDC_KW_FILE_NAME);
        // Focus goes to Browse because the template makes the file name box read-only.
        if (name.empty()) return Fail(w, "Reply file must be selected", IDC_KW_BROWSE);
        if (HasLineBreak(name) || !ReplyFileExists(name))
            return Fail(w, "Reply file does not exist", IDC_KW_BROWSE);
    }
    if (IsChecked(w, IDC_KW_RUN) && !CheckCommand(w, GetText(w, IDC_KW_RUN_TEXT))) return false;
    if (IsChecked(w, IDC_KW_MAIL)) {
        const std::string to = GetText(w, IDC_KW_MAIL_TEXT);
        if (to.empty()) return Fail(w, "E-Mail Address cannot be blank", IDC_KW_MAIL_TEXT);
        if (HasLineBreak(to))
            return Fail(w, "The e-mail address cannot contain line breaks.", IDC_KW_MAIL_TEXT);
    }
    // Field - 1 is the matching check box, from the consecutive enum values.
    for (int field : {IDC_KW_DLIST_ADD_TEXT, IDC_KW_DLIST_REMOVE_TEXT}) {
        if (!IsChecked(w, field - 1)) continue;
        const std::string list = GetText(w, field);
        if (list.empty()) return Fail(w, "Distribution list name cannot be blank", field);
        if (HasLineBreak(list))
            return Fail(w, "The distribution list name cannot contain line breaks.", field);
    }
    // Only the six check boxes in kActions count. "Reply to sender with command output" alone does
    // not satisfy this.
    bool any = false;
    for (const Action& a : kActions) any = any || IsChecked(w, a.check);
    if (!any) return Fail(w, "At least one type of action is required", IDC_KW_KEYWORD);
    return true;
}

// These are the keys Save writes from the dialog itself, so a case-only rename does not copy their
// old values.
bool IsActionKey(std::string_view key) {
    if (ini::NamesEqual(key, "RunSendResponse")) return true;
    for (const Action& a : kActions)
        if (ini::NamesEqual(key, a.key)) return true;
    return false;
}

bool Save(Window* w, Editor* ed, const std::string& entry) {
    SettingsBatch batch;
    const std::string section = KeywordSection(entry);
    // The comparison is exact, so a change of letter case alone also enters here. A new keyword
    // (empty original) skips this block.
    if (!ed->original.empty() && entry != ed->original) {
        const std::string old = KeywordSection(ed->original);
        // A change of letter case alone renames the section: its other keys come along.
        std::vector<std::string> lines;
        // For a different name, lines stays empty: the old section is removed and nothing is
        // carried over.
        const bool caseOnly = ini::NamesEqual(entry, ed->original);
        if (caseOnly) ini::ReadSection(SmsgwIniPath(), old, &lines);
        batch.RemoveSection(old);
        for (const std::string& line : lines) {
            const size_t eq = line.find('=');
            // Lines without '=' are dropped. Action keys are dropped because the loop below writes
            // them anew.
            if (eq == std::string::npos || IsActionKey(line.substr(0, eq))) continue;
            batch.Write(section, line.substr(0, eq), std::string_view(line).substr(eq + 1));
        }
    }
    // Every action key is written on each save. A checked action stores its field text. An
    // unchecked one writes nullopt, the form RemoveKeyword uses to drop a key, so stale values do
    // not survive.
    for (const Action& a : kActions) {
        std::string value = GetText(w, a.field);
        if (a.field == IDC_KW_REPLY_TEXT) value = EscapeLineBreaks(value);
        if (IsChecked(w, a.check))
            batch.Write(section, a.key, value);
        else
            batch.Write(section, a.key, std::nullopt);
    }
    batch.Write(
        section, "RunSendResponse",
        IsChecked(w, IDC_KW_RESPONSE) ? std::optional<std::string_view>("Yes") : std::nullopt);
    // All writes, including the old section's removal, go through one Commit. On failure the
    // dialog stays open and *entry is unchanged.
    if (batch.Commit()) return true;
    MessageBox(w,
               "The keyword " + entry + " could not be saved: " + LastSettingsWriteFailure() + ".",
               kProgramTitle, MB_OK | MB_ICONERROR);
    return false;
}

void Load(Window* w, Editor* ed) {
    ed->loading = true;
    std::string keyword, numbers;
    // A new keyword (original "") gives empty fields, and the section reads below are skipped.
    SplitKeywordEntry(ed->original, &keyword, &numbers);
    SetText(w, IDC_KW_KEYWORD, keyword);
    SetText(w, IDC_KW_NUMBERS, numbers);
    if (!ed->original.empty()) {
        const std::string section = KeywordSection(ed->original);
        for (const Action& a : kActions) {
            std::string value = ReadSetting(section, a.key);
            if (a.field == IDC_KW_REPLY_TEXT) value = UnescapeLineBreaks(value);
            SetText(w, a.field, value);
            // A box is checked exactly when its stored value is non-empty. This mirrors Save,
            // which writes only checked actions.
            SetCheck(w, a.check, !value.empty());
        }
        SetCheck(w, IDC_KW_RESPONSE, IsYes(ReadSetting(section, "RunSendResponse")));
    }
    SetFocus(w, IDC_KW_KEYWORD);
    ed->loading = false;
}

void Browse(Window* w) {
    const std::string files = ReplyFilesDirectory();
    OpenFileRequest req;
    req.startDirectory = files;
    req.filters = {"Images", "*.jpg;*.jpeg;*.png;*.gif", "All Files", "*"};
    req.fileMustExist = true;
    // Cancel, or a path that is not a regular file, leaves the fields as they were.
    if (!GetOpenFileName(w, &req) || !files::IsRegularFile(req.path)) return;
    std::string name = req.path;
    // The dialog answers with every link resolved: the FILES directory is compared both ways.
    std::error_code ec;
    // On error, the std::error_code overload leaves real empty, and that prefix is skipped below.
    // The trailing '/' matches the shape of files.
    std::string real = std::filesystem::weakly_canonical(files, ec).string();
    if (!real.empty() && real.back() != '/') real += '/';
    // With FILES at "/d/FILES/" resolving to "/srv/d/FILES/", picking "/srv/d/FILES/logo.png"
    // stores "logo.png". Files elsewhere keep their full path. The size test keeps a non-empty
    // remainder.
    for (const std::string& prefix : {files, real}) {
        if (!prefix.empty() && name.size() > prefix.size() &&
            name.compare(0, prefix.size(), prefix) == 0) {
            name = name.substr(prefix.size());
            break;
        }
    }
    SetText(w, IDC_KW_FILE_NAME, name);
    // The box is checked here because the change handler skips the file name box.
    SetCheck(w, IDC_KW_FILE, true);
}

}  // namespace

std::string ReplyFilesDirectory() {
    const std::string dir = DataDirectory() + "FILES/";
    std::error_code ec;
    // A failure to create the directory is ignored; the name is returned either way.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

const DialogTemplate& KeywordEditorTemplate() {
    // Built once, on the first call, and shared by every dialog.
    static const DialogTemplate tpl = {
        DIALOG_EDIT_KW,
        "2-Way Keyword Processor",
        {
            {Label("Keyword:", 26), Edit(IDC_KW_KEYWORD, 40, 0, 1023)},
            {Label("Receive Phone Number(s):", 26), Edit(IDC_KW_NUMBERS, 40, 0, 1023)},
            {TextBlock("(blank to receive on all numbers)")},
            {Check(IDC_KW_REPLY, "Send Text Reply")},
            {Edit(IDC_KW_REPLY_TEXT, 68, UI_MULTILINE, 1023, 3)},
            {Check(IDC_KW_FILE, "Include Image with Reply"),
             Edit(IDC_KW_FILE_NAME, 30, UI_READONLY, 1023), Button(IDC_KW_BROWSE, "Browse")},
            {Check(IDC_KW_RUN, "Run HTTP or Local Command"), Edit(IDC_KW_RUN_TEXT, 40, 0, 1023)},
            {Check(IDC_KW_RESPONSE, "Reply to sender with command output")},
            {Check(IDC_KW_MAIL, "Forward To E-Mail Address"), Edit(IDC_KW_MAIL_TEXT, 40, 0, 1023)},
            {Check(IDC_KW_DLIST_ADD, "Add To Distribution List"),
             Edit(IDC_KW_DLIST_ADD_TEXT, 40, 0, 1023)},
            {Check(IDC_KW_DLIST_REMOVE, "Remove From Distribution List"),
             Edit(IDC_KW_DLIST_REMOVE_TEXT, 40, 0, 1023)},
            {Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
        },
        72};
    return tpl;
}

intptr_t KeywordEditorProc(Window* w, const Event& e) {
    Editor* ed = DialogState<Editor>(w, e);
    switch (e.msg) {
        case UI_INIT:
            // The parameter is the std::string* that KeywordEditorDialog passes to DialogBox.
            ed->entry = static_cast<std::string*>(GetDialogParam(w));
            if (!ed->entry) {
                EndDialog(w, 0);
                return 0;
            }
            // The copy keeps the entry as it was, since *ed->entry is overwritten only after a
            // successful save.
            ed->original = *ed->entry;
            Load(w, ed);
            return 0;
        case UI_COMMAND:
            if (e.id == IDOK) {
                std::string entry;
                // Validate fills entry and Save writes it; the dialog ends with 1 only when both
                // succeed. Otherwise it stays open, and 1 is returned either way.
                if (Validate(w, ed, &entry) && Save(w, ed, entry)) {
                    *ed->entry = entry;
                    EndDialog(w, 1);
                }
                return 1;
            }
            if (e.id == IDCANCEL) {
                EndDialog(w, 0);
                return 1;
            }
            if (e.id == IDC_KW_BROWSE) {
                Browse(w);
                return 1;
            }
            // Typing in an action's field checks its box, emptying it unchecks it.
            if (e.code == UI_CHANGED && !ed->loading)
                for (const Action& a : kActions)
                    if (e.id == a.field && a.field != IDC_KW_FILE_NAME)
                        SetCheck(w, a.check, !GetText(w, a.field).empty());
            return 0;
    }
    return 0;
}

bool KeywordEditorDialog(Window* owner, std::string* entry) {
    // Only the OK path ends the dialog with 1; Cancel and a null entry give 0.
    return DialogBox(owner, KeywordEditorTemplate(), KeywordEditorProc, entry) == 1;
}
