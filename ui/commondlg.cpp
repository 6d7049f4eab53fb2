// Common dialogs built on the window system itself: the file-open dialog over the server's
// file system (limited to the allowed directories), the text editor dialog, and showing a
// document or a web address in the browser.
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/internal.h"

namespace fs = std::filesystem;
using namespace ui;

namespace {

// Resolved, slash-terminated directory roots. A path is allowed when its resolved form starts with
// one of them. The file-open dialog lists them when it shows its root view.
std::vector<std::string> g_allowed;
// Set by the first call to EnsureAllowed or SetAllowedDirectories. Once set, the default is never
// applied again, so an explicit empty list stays empty and refuses every path.
bool g_allowedSet = false;

// Until the program names its directories, only the program directory is allowed.
void EnsureAllowed() {
    // Set before the lookup. If readlink fails, the list stays empty for good and every path is
    // refused.
    if (g_allowedSet) return;
    g_allowedSet = true;
    char self[PATH_MAX];
    // readlink does not NUL-terminate, so the length it returns is used, and one byte is kept
    // spare. For "/opt/velm/bin/velm" the allowed root becomes "/opt/velm/bin/".
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    std::string dir(self, static_cast<size_t>(n));
    g_allowed.push_back(dir.substr(0, dir.rfind('/') + 1));
}

// realpath follows symlinks and removes "." and "..", so the prefix test in IsAllowedPath sees
// where a path really lands. A name that does not exist yet gets only its parent resolved, e.g.
// "/data/new.txt" with /data linked to /var/d gives "/var/d/new.txt". The result is empty for a
// relative or top-level name ("x", "/x"), an unresolvable parent, or a last part that is empty,
// "." or "..".
std::string Resolve(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    // A file that does not exist yet: resolve its directory.
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return {};
    if (!realpath(path.substr(0, slash).c_str(), buf)) return {};
    std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    return std::string(buf) + "/" + name;
}

// The trailing slash keeps prefix tests on whole names: "/srv/data/" does not match
// "/srv/database/". An empty string becomes "/".
std::string WithSlash(std::string p) {
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// Keeps letters, digits, "-_.~" and "/", and percent-encodes every other byte, one escape per byte
// for UTF-8. Example: "a b#c" gives "a%20b%23c".
std::string UrlEncode(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

// Replaces the whole list. Entries that do not resolve are dropped, as are entries that resolve to
// a root already listed. Order is kept, so the first root stays the open dialog's fallback start.
void SetAllowedDirectories(const std::vector<std::string>& dirs) {
    g_allowedSet = true;
    g_allowed.clear();
    for (const std::string& d : dirs) {
        std::string r = Resolve(d);
        if (r.empty()) continue;
        r = WithSlash(r);
        if (std::find(g_allowed.begin(), g_allowed.end(), r) == g_allowed.end())
            g_allowed.push_back(r);
    }
}

const std::vector<std::string>& AllowedDirectories() {
    EnsureAllowed();
    return g_allowed;
}

// Only absolute paths qualify. The slash added after resolving lets a root itself match: "/srv/in"
// becomes "/srv/in/", which equals the root "/srv/in/".
bool IsAllowedPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    std::string r = Resolve(path);
    if (r.empty()) return false;
    std::string withSlash = WithSlash(r);
    for (const std::string& root : AllowedDirectories())
        if (withSlash.compare(0, root.size(), root) == 0) return true;
    return false;
}

bool OpenDocument(const std::string& path) {
    return OpenDocumentAt(path, "");
}

// Succeeds only for an existing regular file inside the allowed roots. It returns true once these
// checks pass, whether or not a hook is there to receive the address. The resolved path is what
// gets handed on, so a symlink inside a root is reported by its target.
bool OpenDocumentAt(const std::string& path, const std::string& fragment) {
    struct stat st;
    if (!IsAllowedPath(path) || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::string resolved = Resolve(path);
    // The fragment is encoded separately and follows an unencoded "#", so it reaches the viewer as
    // a fragment rather than as part of the path.
    std::string at = fragment.empty() ? "" : "#" + UrlEncode(fragment);
    switch (CurrentMode()) {
        case Mode::Test:
            if (TestHooksRef().opened) TestHooksRef().opened(resolved + at);
            break;
        case Mode::Web:
            // The path travels as a query value; "/" stays literal because UrlEncode keeps it.
            if (Hooks().open) Hooks().open("/file?path=" + UrlEncode(resolved) + at);
            break;
        case Mode::Terminal:
            std::printf("%s%s\n", resolved.c_str(), at.c_str());
            break;
    }
    return true;
}

void OpenUrl(const std::string& url) {
    // Only web addresses leave the program this way.
    if (url.compare(0, 7, "http://") != 0 && url.compare(0, 8, "https://") != 0) return;
    switch (CurrentMode()) {
        case Mode::Test:
            if (TestHooksRef().opened) TestHooksRef().opened(url);
            break;
        case Mode::Web:
            if (Hooks().open) Hooks().open(url);
            break;
        case Mode::Terminal:
            std::printf("%s\n", url.c_str());
            break;
    }
}

// ---- file-open dialog ------------------------------------------------------------------------

namespace {

// The list view's column spec is split by SplitColumns into titles and widths (Name 34, Size 10,
// Modified 17). The file name field takes at most 4095 bytes.
const DialogTemplate kOpenFile = {
    "DIALOG_OPENFILE",
    "Open",
    {
        {Label("Look in:", 9), Label("", 0, IDC_OPENFILE_DIR),
         Button(IDC_OPENFILE_UP, "&Up", UI_RIGHT)},
        {ListView(IDC_OPENFILE_LIST, "Name:34|Size:10|Modified:17", 14, 0, 64)},
        {Label("File &name:", 13), Edit(IDC_OPENFILE_NAME, 48, UI_FILL, 4095)},
        {Label("Files of &type:", 13), DropDown(IDC_OPENFILE_TYPE, 48, UI_FILL)},
        {Button(IDOK, "&Open", UI_DEFAULT | UI_RIGHT), Button(IDCANCEL, "Cancel")},
    },
    66};

// Lives on GetOpenFileName's stack and reaches the procedure as the dialog parameter. entries runs
// parallel to the list rows, so row i is entries[i]. dir is either empty or a resolved,
// slash-terminated directory.
struct OpenState {
    OpenFileRequest* request;
    std::string dir;                                    // "" = the list of allowed directories
    std::vector<std::pair<std::string, bool>> entries;  // name, is directory
};

// Filters are stored as description/pattern pairs, so selection f reads filters[2f+1]. Example:
// {"Text","*.txt;*.log","All","*"} with selection 0 tests "*.txt" then "*.log", ignoring case.
// With no selection, or one past the pairs, every name matches.
bool MatchesFilter(const OpenState& s, Window* w, const std::string& name) {
    int f = GetSelection(w, IDC_OPENFILE_TYPE);
    if (f < 0 || static_cast<size_t>(2 * f + 1) >= s.request->filters.size()) return true;
    std::string patterns = s.request->filters[2 * f + 1];
    std::stringstream ss(patterns);
    std::string p;
    while (std::getline(ss, p, ';')) {
        if (p.empty()) continue;
        if (p == "*" || p == "*.*") return true;
        if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

// Clears and refills the list and entries together so the row-to-entry mapping holds. The root
// view shows each allowed root with empty Size and Modified cells and disables Up.
void Fill(Window* w, OpenState& s) {
    s.entries.clear();
    ClearItems(w, IDC_OPENFILE_LIST);
    if (s.dir.empty()) {
        SetText(w, IDC_OPENFILE_DIR, "(allowed folders)");
        for (const std::string& root : g_allowed) {
            s.entries.push_back({root, true});
            AddItem(w, IDC_OPENFILE_LIST, root + "\t\t");
        }
        Enable(w, IDC_OPENFILE_UP, false);
        return;
    }
    SetText(w, IDC_OPENFILE_DIR, s.dir);
    Enable(w, IDC_OPENFILE_UP, true);
    std::vector<std::pair<std::string, bool>> dirs, files;
    std::error_code ec;
    // The error_code form keeps a directory that cannot be read from throwing. Listing stops at
    // the first error, showing whatever was read so far.
    for (fs::directory_iterator it(s.dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Names starting with "." are never listed. Directories bypass the type filter, so
        // navigation is always possible.
        if (name.empty() || name[0] == '.') continue;
        bool isDir = it->is_directory(ec);
        if (isDir)
            dirs.push_back({name, true});
        else if (MatchesFilter(s, w, name))
            files.push_back({name, false});
    }
    // Directories come first, then files, each sorted by FoldCase, which folds ASCII only.
    auto byName = [](const std::pair<std::string, bool>& a, const std::pair<std::string, bool>& b) {
        return FoldCase(a.first) < FoldCase(b.first);
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    for (auto& d : dirs) s.entries.push_back(d);
    for (auto& f : files) s.entries.push_back(f);
    for (auto& e : s.entries) {
        // Directories get no size; both columns stay empty when stat fails. The trailing "/" is
        // added to the shown name only; entries keeps the bare name for building paths.
        std::string path = s.dir + e.first;
        struct stat st;
        std::string size, when;
        if (stat(path.c_str(), &st) == 0) {
            if (!e.second) size = std::to_string(static_cast<unsigned long long>(st.st_size));
            char buf[32];
            struct tm tm;
            localtime_r(&st.st_mtime, &tm);
            strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
            when = buf;
        }
        AddItem(w, IDC_OPENFILE_LIST,
                (e.second ? e.first + "/" : e.first) + "\t" + size + "\t" + when);
    }
}

// Any directory that resolves outside the allowed roots falls back to the root view. An
// unresolvable one becomes "/", which passes only when "/" is itself a root.
void Enter(Window* w, OpenState& s, const std::string& dir) {
    s.dir = dir.empty() ? std::string() : WithSlash(Resolve(dir));
    if (!s.dir.empty() && !IsAllowedPath(s.dir)) s.dir.clear();
    Fill(w, s);
}

// At an allowed root, Up goes to the root view rather than the parent, which would be refused
// anyway. Example: "/srv/data/in/" drops its last slash to "/srv/data/in", then cuts after the
// previous slash to "/srv/data/".
void Up(Window* w, OpenState& s) {
    if (s.dir.empty()) return;
    if (std::find(g_allowed.begin(), g_allowed.end(), s.dir) != g_allowed.end()) {
        Enter(w, s, "");
        return;
    }
    std::string parent = s.dir.substr(0, s.dir.size() - 1);
    parent.resize(parent.find_last_of('/') + 1);
    Enter(w, s, parent);
}

// OK pressed or a file double-clicked: true when the dialog may close with this name.
bool Choose(Window* w, OpenState& s, const std::string& typed) {
    // A relative name is joined to the current directory. In the root view dir is empty, so a
    // relative name stays relative and IsAllowedPath refuses it.
    if (typed.empty()) return false;
    std::string path = typed[0] == '/' ? typed : s.dir + typed;
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    if (!IsAllowedPath(path)) {
        MessageBox(w, path + "\nThis location is outside the folders the console may open.",
                   s.request->title, MB_OK | MB_ICONWARNING);
        return false;
    }
    // Typing a directory name navigates into it and clears the field instead of closing.
    if (exists && S_ISDIR(st.st_mode)) {
        Enter(w, s, path);
        SetText(w, IDC_OPENFILE_NAME, "");
        return false;
    }
    // A name that does not exist is accepted when fileMustExist is false, so the caller can create
    // the file.
    if (!exists && s.request->fileMustExist) {
        MessageBox(w, path + "\nFile not found.\nCheck the file name and try again.",
                   s.request->title, MB_OK | MB_ICONWARNING);
        SetFocus(w, IDC_OPENFILE_NAME);
        return false;
    }
    s.request->path = Resolve(path);
    return true;
}

intptr_t OpenFileProc(Window* w, const Event& e) {
    // The parameter is the OpenState that GetOpenFileName passed to DialogBox.
    OpenState& s = *static_cast<OpenState*>(GetDialogParam(w));
    switch (e.msg) {
        case UI_INIT: {
            SetTitle(w, s.request->title);
            const auto& f = s.request->filters;
            // Each description/pattern pair becomes one entry such as "Text (*.txt;*.log)". A
            // trailing unpaired element is ignored.
            for (size_t i = 0; i + 1 < f.size(); i += 2)
                AddItem(w, IDC_OPENFILE_TYPE, f[i] + " (" + f[i + 1] + ")");
            if (!f.empty()) SetSelection(w, IDC_OPENFILE_TYPE, 0);
            std::string start = s.request->startDirectory;
            // A missing or refused start directory falls back to the first root. With no roots the
            // dialog opens in the root view.
            if (start.empty() || !IsAllowedPath(start))
                start = g_allowed.empty() ? std::string() : g_allowed.front();
            Enter(w, s, start);
            SetFocus(w, IDC_OPENFILE_NAME);
            return 1;
        }
        case UI_COMMAND:
            switch (e.id) {
                case IDC_OPENFILE_UP:
                    Up(w, s);
                    return 1;
                case IDC_OPENFILE_TYPE:
                    if (e.code == UI_SELCHANGE) Fill(w, s);
                    return 1;
                case IDC_OPENFILE_LIST: {
                    int row = GetSelection(w, IDC_OPENFILE_LIST);
                    if (row < 0 || row >= static_cast<int>(s.entries.size())) return 1;
                    const auto& entry = s.entries[row];
                    // In the root view each entry already holds a full root path.
                    std::string full = s.dir.empty() ? entry.first : s.dir + entry.first;
                    // A single click on a file copies its name to the field; a click on a
                    // directory does not.
                    if (e.code == UI_SELCHANGE && !entry.second)
                        SetText(w, IDC_OPENFILE_NAME, entry.first);
                    if (e.code == UI_DBLCLK || e.code == UI_KEY_ENTER) {
                        if (entry.second)
                            Enter(w, s, full);
                        else if (Choose(w, s, full))
                            EndDialog(w, IDOK);
                    }
                    return 1;
                }
                case IDOK:
                    // Returning 1 even when Choose refuses keeps Command from ending the dialog on
                    // an unhandled OK.
                    if (Choose(w, s, GetText(w, IDC_OPENFILE_NAME))) EndDialog(w, IDOK);
                    return 1;
            }
            // IDCANCEL reaches here unhandled, so Command ends the dialog with IDCANCEL.
            return 0;
    }
    return 0;
}

}  // namespace

// The path is cleared first, so a cancelled dialog leaves it empty. The function returns true only
// for OK with a chosen path.
bool GetOpenFileName(Window* owner, OpenFileRequest* request) {
    if (!request) return false;
    OpenState s;
    s.request = request;
    request->path.clear();
    return DialogBox(owner, kOpenFile, OpenFileProc, &s) == IDOK && !request->path.empty();
}

// ---- text editor -----------------------------------------------------------------------------

namespace {

// The multi-line edit has limit 0, which SetText treats as no limit.
const DialogTemplate kEditor = {
    "DIALOG_TEXTEDITOR",
    "Text Editor",
    {
        {Label("", 0, IDC_EDITOR_PATH)},
        {Edit(IDC_EDITOR_TEXT, 96, UI_MULTILINE | UI_FILL, 0, 26)},
        {Button(IDC_EDITOR_SAVE, "&Save", UI_RIGHT), Button(IDCANCEL, "Close")},
    },
    98};

// dirty is set only by user edits and cleared by a successful save.
struct EditorState {
    std::string path;
    bool readOnly;
    bool dirty = false;
};

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves the old file intact. Being in the same directory keeps the rename on one filesystem.
bool SaveFile(Window* w, EditorState& s) {
    std::string tmp = s.path + ".tmp-edit";
    std::string text = GetText(w, IDC_EDITOR_TEXT);
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fflush runs first and fsync only if it succeeded. fclose always runs so the stream is
    // released, and any failing step clears ok.
    if (f)
        ok = (std::fflush(f) == 0) && (fsync(fileno(f)) == 0) && ok,
        ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), s.path.c_str()) == 0;
    if (!ok) {
        // errno is read before remove, which could overwrite it.
        std::string why = std::strerror(errno);
        std::remove(tmp.c_str());
        MessageBox(w, "Cannot save " + s.path + ":\n" + why, kProgramTitle, MB_OK | MB_ICONERROR);
        return false;
    }
    s.dirty = false;
    return true;
}

intptr_t EditorProc(Window* w, const Event& e) {
    EditorState& s = *static_cast<EditorState*>(GetDialogParam(w));
    switch (e.msg) {
        case UI_INIT: {
            SetTitle(w, fs::path(s.path).filename().string() + (s.readOnly ? " (read only)" : "") +
                            " - Text Editor");
            SetText(w, IDC_EDITOR_PATH, s.path);
            // The whole file is read as bytes. A file that does not exist yields empty text, so
            // Save creates it.
            std::ifstream in(s.path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            SetText(w, IDC_EDITOR_TEXT, text);
            // Save is hidden when read-only, and disabled until the first edit.
            Show(w, IDC_EDITOR_SAVE, !s.readOnly);
            Enable(w, IDC_EDITOR_SAVE, false);
            SetFocus(w, IDC_EDITOR_TEXT);
            return 1;
        }
        case UI_COMMAND:
            if (e.id == IDC_EDITOR_TEXT && e.code == UI_CHANGED && !s.readOnly) {
                s.dirty = true;
                Enable(w, IDC_EDITOR_SAVE, true);
                return 1;
            }
            if (e.id == IDC_EDITOR_SAVE) {
                if (SaveFile(w, s)) Enable(w, IDC_EDITOR_SAVE, false);
                return 1;
            }
            if (e.id == IDCANCEL) {
                if (s.dirty) {
                    int a = MessageBox(w, "Save changes to " + s.path + "?", kProgramTitle,
                                       MB_YESNOCANCEL | MB_ICONQUESTION);
                    // Cancel keeps the editor open. Yes closes only if the save worked. No closes
                    // and discards the edits.
                    if (a == IDCANCEL || (a == IDYES && !SaveFile(w, s))) return 1;
                }
                EndDialog(w, IDCANCEL);
                return 1;
            }
            return 0;
    }
    return 0;
}

}  // namespace

// Refuses paths outside the roots, existing non-regular files and files larger than
// kTextEditorMaxBytes. A path that does not exist yet is allowed through.
void EditTextFile(Window* owner, const std::string& path, bool readOnly) {
    struct stat st;
    if (!IsAllowedPath(path)) {
        MessageBox(owner, path + "\nThis file is outside the folders the console may open.",
                   kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    if (stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            MessageBox(owner, path + "\nis not a file.", kProgramTitle, MB_OK | MB_ICONERROR);
            return;
        }
        if (static_cast<size_t>(st.st_size) > kTextEditorMaxBytes) {
            MessageBox(owner, path + "\nis too large for the text editor.", kProgramTitle,
                       MB_OK | MB_ICONERROR);
            return;
        }
    }
    // The editor is read-only when the caller asks or the file exists but cannot be written.
    // access fails with ENOENT for a missing file, so a new file stays editable.
    EditorState s{path, readOnly || (access(path.c_str(), W_OK) != 0 && errno != ENOENT)};
    DialogBox(owner, kEditor, EditorProc, &s);
}
