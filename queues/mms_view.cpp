// DIALOG_MMSVIEW: a received MMS header and its content objects.
#include "queues/mms_view.h"

#include <cstring>

#include "config/directories.h"
#include "platform/files.h"
#include "queues/media_view.h"
#include "queues/messagefiles.h"
#include "queues/queuefs.h"

namespace {

// The header box shows at most this much of the file, as the listing reads it.
constexpr size_t kHeaderBytes = 8191;
// A declared content type longer than this is cut to its first 149 bytes in an object's list line.
constexpr size_t kTypeMax = 149;

// Lowers only the ASCII letters A to Z by adding 32, with no locale, so UTF-8 bytes and every
// other byte pass through unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Takes its own copy of the text and returns it lowered, leaving the caller's string as it was.
std::string LowerText(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

// Only `text` is lowered, so `what` must already be lowercase: "Text/Plain" matches "text/", but
// nothing matches "Text/".
bool Contains(const std::string& text, const char* what) {
    return LowerText(text).find(what) != std::string::npos;
}

// Media types the browser shows inline. Anything else (a script in an SVG, say) is downloaded.
struct MediaType {
    // Includes the leading dot and is compared with the lowercased extension of the file name, so
    // ".JPG" matches ".jpg".
    const char* ext;
    // Matched in a list line only inside "(type)" or "(type;", and handed to the media viewer as
    // the object's type.
    const char* type;
    MmsObjectOpen open;
};
// Scanned from the top and the first match wins; several extensions may share one type, as ".jpg"
// and ".jpeg" do.
const MediaType kMedia[] = {
    {".jpg", "image/jpeg", MmsObjectOpen::Image},  {".jpeg", "image/jpeg", MmsObjectOpen::Image},
    {".png", "image/png", MmsObjectOpen::Image},   {".gif", "image/gif", MmsObjectOpen::Image},
    {".bmp", "image/bmp", MmsObjectOpen::Image},   {".webp", "image/webp", MmsObjectOpen::Image},
    {".mp3", "audio/mpeg", MmsObjectOpen::Audio},  {".amr", "audio/amr", MmsObjectOpen::Audio},
    {".wav", "audio/wav", MmsObjectOpen::Audio},   {".ogg", "audio/ogg", MmsObjectOpen::Audio},
    {".aac", "audio/aac", MmsObjectOpen::Audio},   {".m4a", "audio/mp4", MmsObjectOpen::Audio},
    {".mp4", "video/mp4", MmsObjectOpen::Video},   {".3gp", "video/3gpp", MmsObjectOpen::Video},
    {".webm", "video/webm", MmsObjectOpen::Video}, {".mpeg", "video/mpeg", MmsObjectOpen::Video},
    {".mpg", "video/mpeg", MmsObjectOpen::Video},
};

// The dialog's state, holding the header path copied from the UI_INIT parameter.
struct Details {
    std::string header;
};

// Fills the header box and the object list from one read of the header file, then selects the
// first object when there is one.
void Load(Window* w, const std::string& headerPath) {
    // A header that cannot be read shows empty, as one without objects does.
    std::string text(kHeaderBytes, '\0');
    size_t got = 0;
    // A failed read resets the count, so the header box and the object list both come out empty.
    if (!files::ReadFileHead(headerPath, &text[0], text.size(), &got)) got = 0;
    // Cuts at the first NUL within the bytes read and drops the unread tail, so a header with an
    // embedded NUL is shown and parsed only up to it.
    text.resize(strnlen(text.data(), got));
    SetText(w, IDC_MMSVIEW_HEADER, text);
    MmsHeader header;
    // The parser gets the same cut text that is shown, so the list never names an object the box
    // does not show.
    ParseMmsHeader(text.data(), text.size(), &header);
    for (const MmsContentObject& o : header.objects)
        AddItem(w, IDC_MMSVIEW_OBJECTS, MmsObjectLine(o.path, o.contentType));
    // ViewObject does nothing while no row is selected, so with a preselected row View works at
    // once.
    if (!header.objects.empty()) SetSelection(w, IDC_MMSVIEW_OBJECTS, 0);
}

// Takes the text after the tab of the selected line, which is the inbox-relative path that
// MmsObjectLine appended, then checks it before opening.
void ViewObject(Window* w) {
    int index = GetSelection(w, IDC_MMSVIEW_OBJECTS);
    if (index < 0) return;
    std::string line = ItemText(w, IDC_MMSVIEW_OBJECTS, index);
    size_t tab = line.find('\t');
    // A line without a tab yields an empty path, which MmsObjectFile turns into an empty file name
    // and the next check refuses.
    std::string relative = tab == std::string::npos ? std::string() : line.substr(tab + 1);
    std::string file = MmsObjectFile(relative);
    // MmsObjectFile refuses absolute and ".." paths, and IsAllowedPath also checks the result
    // against the allowed directories.
    if (file.empty() || !IsAllowedPath(file)) {
        MessageBox(w, relative + "\r\nThis file is outside the MMS inbox.", kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    // Existence is tested with lstat, so a dangling symbolic link passes here and fails only when
    // it is opened.
    if (!queuefs::Exists(file)) {
        MessageBox(w, file + "\r\nThis content object's file does not exist.", kProgramTitle,
                   MB_OK | MB_ICONERROR);
        return;
    }
    std::string type;
    // The whole line is passed, so the declared type in its display part takes part in the choice.
    switch (ChooseMmsObjectOpen(line, &type)) {
        case MmsObjectOpen::TextEditor:
            EditTextFile(w, file, true);
            break;
        case MmsObjectOpen::Image:
        case MmsObjectOpen::Audio:
        case MmsObjectOpen::Video:
            // The type comes from the media table without any parameters: "(image/jpeg; name=a)"
            // gives "image/jpeg".
            MediaViewDialog(w, file, type);
            break;
        case MmsObjectOpen::Download:
            if (!DownloadFile(file))
                MessageBox(w, file + "\r\nThis file cannot be offered for download.", kProgramTitle,
                           MB_OK | MB_ICONERROR);
            break;
    }
}

const DialogTemplate kTemplate = {
    "DIALOG_MMSVIEW",
    "MMS Message Details",
    {
        {Label("Message Header:")},
        {Edit(IDC_MMSVIEW_HEADER, 90, UI_MULTILINE | UI_READONLY, 0, 12)},
        {Label("Content Objects:")},
        {ListBox(IDC_MMSVIEW_OBJECTS, 90, 6, 0, "75")},
        {Button(IDC_MMSVIEW_VIEW, "&View"), Button(IDOK, "OK", UI_DEFAULT | UI_RIGHT),
         Button(IDCANCEL, "Cancel")},
    },
    92};

}  // namespace

// Example: "m1\\photo.jpg" with type "image/jpeg" gives "photo.jpg (image/jpeg)", a tab and
// "m1\\photo.jpg"; with no type the parentheses are left out.
std::string MmsObjectLine(const std::string& path, const std::string& contentType) {
    size_t sep = path.find_last_of("\\/");
    std::string line = sep == std::string::npos ? path : path.substr(sep + 1);
    if (!contentType.empty()) line += " (" + contentType.substr(0, kTypeMax) + ")";
    return line + "\t" + path;
}

// Checks are made in a fixed order: text and SMIL first, then a declared media type, then the
// file's extension, and otherwise Download.
MmsObjectOpen ChooseMmsObjectOpen(const std::string& line, std::string* mediaType) {
    mediaType->clear();
    size_t tab = line.find('\t');
    // A line without a tab is taken whole as the path, and the declared part is empty.
    std::string path = tab == std::string::npos ? line : line.substr(tab + 1);
    size_t sep = path.find_last_of("\\/");
    std::string name = LowerText(sep == std::string::npos ? path : path.substr(sep + 1));
    // Only the last dot of the final name counts: "a.b/Photo.JPG" gives ".jpg", and "a.b/readme"
    // gives no extension.
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    // The name and declared type, not the path (a folder may be called "text").
    std::string head = LowerText(tab == std::string::npos ? std::string() : line.substr(0, tab));
    if (Contains(head, "application/smil") || Contains(head, "text/") || ext == ".txt" ||
        ext == ".smil" || ext == ".smi")
        return MmsObjectOpen::TextEditor;
    // The declared type decides when it is one the browser shows; else the file's extension.
    for (const MediaType& m : kMedia)
        if (head.find(std::string("(") + m.type + ")") != std::string::npos ||
            head.find(std::string("(") + m.type + ";") != std::string::npos) {
            *mediaType = m.type;
            return m.open;
        }
    // A generic declared type falls back to the extension: "(application/octet-stream)" on "x.png"
    // opens as an Image served as "image/png".
    for (const MediaType& m : kMedia)
        if (ext == m.ext) {
            *mediaType = m.type;
            return m.open;
        }
    return MmsObjectOpen::Download;
}

// Example: "m1\\photo.jpg" becomes the inbox directory followed directly by "m1/photo.jpg", with
// no separator added between them; "m1/../x" and "/x" both give an empty result.
std::string MmsObjectFile(const std::string& relative) {
    std::string path = relative;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (path.empty() || path[0] == '/') return {};
    size_t start = 0;
    // Walks the path one slash-separated part at a time; a name such as "..foo" is a different
    // part and passes.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        // With no further slash the length is npos, so the substring runs to the end of the path.
        std::string part = path.substr(start, slash == std::string::npos ? slash : slash - start);
        if (part == "..") return {};
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return GetMmsInboxDirectory() + path;
}

// Hands out the one shared template that MmsDetailsDialog also uses.
const DialogTemplate& MmsDetailsTemplate() {
    return kTemplate;
}

// Returns 0 for events it leaves unhandled, including any event for which DialogState gives no
// state.
intptr_t MmsDetailsProc(Window* w, const Event& e) {
    Details* d = DialogState<Details>(w, e);
    if (!d) return 0;
    switch (e.msg) {
        case UI_INIT:
            // The parameter must point to a std::string, which is copied into the state before
            // Load reads it.
            d->header = *reinterpret_cast<const std::string*>(e.param);
            Load(w, d->header);
            SetFocus(w, IDC_MMSVIEW_OBJECTS);
            return 1;
        case UI_COMMAND:
            // A click on View and a double click on an object both open the selected object.
            if ((e.id == IDC_MMSVIEW_VIEW && e.code == UI_CLICKED) ||
                (e.id == IDC_MMSVIEW_OBJECTS && e.code == UI_DBLCLK)) {
                ViewObject(w);
                return 1;
            }
            if (e.code != UI_CLICKED) return 0;
            if (e.id == IDOK || e.id == IDCANCEL) {
                // OK ends the dialog with 1 and Cancel with 0, and DialogBox returns that value to
                // the caller.
                EndDialog(w, e.id == IDOK ? 1 : 0);
                return 1;
            }
            return 0;
    }
    return 0;
}

intptr_t MmsDetailsDialog(Window* owner, const std::string& headerPath) {
    // The cast only fits the parameter slot; the procedure reads the string and never writes it.
    return DialogBox(owner, kTemplate, MmsDetailsProc, const_cast<std::string*>(&headerPath));
}
