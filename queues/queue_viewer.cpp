// DIALOG_SMSQ, the list dialog of the queue and inbox viewers.
#include "queues/queue_viewer.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "config/directories.h"
#include "queues/queuefs.h"
#include "ui/wait.h"

namespace {

// Timer id, checked in UI_TIMER and killed in UI_DESTROY.
constexpr int kRefreshTimer = 1;
// 60000 ms, so the listing is reloaded once a minute.
constexpr unsigned kRefreshMs = 60000;
// Progress lines while deleting: one per this many rows.
constexpr size_t kProgressEvery = 1000;
// At most this many failed files are named in the message; the count says the rest.
constexpr size_t kNamedFailures = 5;

// The dialog's state; row i of the virtual list shows entries[i], so any reorder or removal must
// be followed by a redraw.
struct Viewer {
    const QueueViewerKind* kind = nullptr;
    QueueListing listing;
};

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

// Compares lowered bytes as unsigned values, so bytes of 0x80 and above sort after ASCII; "abc"
// against "ABD" gives 'c' minus 'd', which is -1.
int CompareNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int d = int((unsigned char)Lower(*a)) - int((unsigned char)Lower(*b));
        if (d != 0 || !*a) return d;
    }
}

bool SameIdentity(const std::string& a, const char* b) {
    return CompareNoCase(a.c_str(), b) == 0;
}

// Shows listing.total, which Delete lowers, rather than the number of rows held.
void ShowTotal(Window* w, const Viewer& v) {
    SetText(w, IDC_SMSQ_TEXT, QueueTextLine(v.kind->linePrefix, v.kind->noneWord, v.listing.total));
}

// State -3 marks column index 2 as descending; state 0 passes column -1.
void ShowSortArrow(Window* w, const Viewer& v) {
    int state = *v.kind->sortState;
    SetSortIndicator(w, IDC_SMSQ_LIST, (state < 0 ? -state : state) - 1, state > 0);
}

// The identity (relative path) of the first selected row, empty when none is selected.
std::string FirstSelectedIdentity(Window* w, const Viewer& v) {
    // Row indices change on every sort or reload, so callers keep the identity and not the index.
    int row = GetSelection(w, IDC_SMSQ_LIST);
    if (row < 0 || size_t(row) >= v.listing.entries.size()) return {};
    return v.listing.entries[size_t(row)].Field(0);
}

// Selects the row with that identity and shows it; without one (or when it is gone) nothing
// is selected and the list shows its top.
void RestoreSelection(Window* w, const Viewer& v, const std::string& identity) {
    if (!identity.empty()) {
        for (size_t i = 0; i < v.listing.entries.size(); ++i) {
            if (!SameIdentity(identity, v.listing.entries[i].Field(0))) continue;
            SetSelection(w, IDC_SMSQ_LIST, int(i));
            EnsureVisible(w, IDC_SMSQ_LIST, int(i));
            return;
        }
    }
    SetSelection(w, IDC_SMSQ_LIST, -1);
    EnsureVisible(w, IDC_SMSQ_LIST, 0);
}

// The fresh listing is sorted by the kept state before it replaces the old one, so unsorted rows
// are never shown.
void Load(Window* w, Viewer& v) {
    QueueListing fresh;
    v.kind->list(&fresh);
    SortQueueListing(&fresh, *v.kind->sortState);
    v.listing = std::move(fresh);
    // A virtual list stores only its row count; cell text is fetched later through UI_GETROW.
    SetRowCount(w, IDC_SMSQ_LIST, int(v.listing.entries.size()));
    ShowSortArrow(w, v);
    ShowTotal(w, v);
}

void Refresh(Window* w, Viewer& v) {
    // A selection of several rows is the user's work in progress: the list stays as it is.
    if (GetSelections(w, IDC_SMSQ_LIST).size() >= 2) return;
    // The identity is taken before Load, because the same row may sit at another index afterwards.
    std::string identity = FirstSelectedIdentity(w, v);
    Load(w, v);
    // A redraw is needed because the row count may stay the same while the rows under it change.
    RedrawRows(w, IDC_SMSQ_LIST);
    RestoreSelection(w, v, identity);
}

// The column is 1-based; a click on an empty list leaves the sort state unchanged.
void ColumnClick(Window* w, Viewer& v, int column) {
    if (v.listing.entries.empty() || column < 1 || column > v.kind->columnCount) return;
    std::string identity = FirstSelectedIdentity(w, v);
    *v.kind->sortState = NextSortState(*v.kind->sortState, column);
    SortQueueListing(&v.listing, *v.kind->sortState);
    ShowSortArrow(w, v);
    RedrawRows(w, IDC_SMSQ_LIST);
    RestoreSelection(w, v, identity);
}

std::string FullPath(const Viewer& v, const QueueListEntry& e) {
    return v.kind->root() + e.Field(0);
}

void View(Window* w, Viewer& v) {
    int row = GetSelection(w, IDC_SMSQ_LIST);
    if (row < 0 || size_t(row) >= v.listing.entries.size()) return;
    std::string path = FullPath(v, v.listing.entries[size_t(row)]);
    // A message the gateway took meanwhile is simply gone.
    if (!queuefs::Exists(path)) return;
    v.kind->view(w, path);
}

// Removes the selected rows' files, then compacts the listing in one pass; rows whose removal
// failed stay in the list.
void Delete(Window* w, Viewer& v) {
    std::vector<int> rows = GetSelections(w, IDC_SMSQ_LIST);
    rows.erase(
        std::remove_if(rows.begin(), rows.end(),
                       [&](int r) { return r < 0 || size_t(r) >= v.listing.entries.size(); }),
        rows.end());
    if (rows.empty()) return;
    std::string question = rows.size() == 1
                               ? std::string("Delete Message?")
                               : "Delete " + std::to_string(rows.size()) + " messages?";
    if (MessageBox(w, question, kProgramTitle, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    // Sorting and deduplicating means each row is removed at most once, in ascending order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // The wait cursor is restored before any failure message is shown.
    int cursor = ShowWaitCursor();
    std::vector<bool> gone(v.listing.entries.size(), false);
    std::string named;
    size_t failed = 0, done = 0;
    std::string root = v.kind->root();
    for (int r : rows) {
        const QueueListEntry& e = v.listing.entries[size_t(r)];
        std::string path = root + e.Field(0);
        std::string why;
        if (v.kind->remove(path, &why)) {
            gone[size_t(r)] = true;
        } else if (++failed <= kNamedFailures) {
            named += "\r\n" + path + ": " + why;
        }
        // Progress is posted only for more than 1000 rows: 2500 rows post after 1000 and after
        // 2000.
        if (++done % kProgressEvery == 0 && rows.size() > kProgressEvery)
            PostProgress("Deleted " + std::to_string(done) + " of " + std::to_string(rows.size()) +
                         " messages");
    }
    // One pass closes every gap, however many rows went.
    size_t kept = 0, removed = 0;
    for (size_t i = 0; i < v.listing.entries.size(); ++i) {
        if (gone[i]) {
            ++removed;
            continue;
        }
        // Moves each kept entry down into the next free slot, so the rows keep their order.
        if (kept != i) v.listing.entries[kept] = std::move(v.listing.entries[i]);
        ++kept;
    }
    v.listing.entries.resize(kept);
    // Clamped at zero so the unsigned total cannot wrap below it.
    v.listing.total = v.listing.total > removed ? v.listing.total - uint32_t(removed) : 0;
    SetRowCount(w, IDC_SMSQ_LIST, int(kept));
    // The selection is cleared because removal shifted the indices of the later rows.
    SetSelection(w, IDC_SMSQ_LIST, -1);
    RedrawRows(w, IDC_SMSQ_LIST);
    ShowTotal(w, v);
    RestoreCursor(cursor);
    if (failed) {
        std::string text =
            std::to_string(failed) +
            (failed == 1 ? " message could not be deleted:" : " messages could not be deleted:") +
            named;
        if (failed > kNamedFailures) text += "\r\n...";
        MessageBox(w, text, kProgramTitle, MB_OK | MB_ICONERROR);
    }
}

// Display column col shows field col+1, because field 0 is the row's identity.
std::string Cell(const Viewer& v, int row, int col) {
    if (row < 0 || size_t(row) >= v.listing.entries.size() || col < 0 || col >= v.kind->columnCount)
        return {};
    std::string text = v.listing.entries[size_t(row)].Field(col + 1);
    if (v.kind->cellLimit && text.size() > v.kind->cellLimit) {
        size_t cut = v.kind->cellLimit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);  // never half a character
    }
    return text;
}

}  // namespace

// Sorts an index permutation over cached key pointers, then moves the entries once; the stable
// sort keeps the previous order among equal keys.
void SortQueueListing(QueueListing* listing, int sortState) {
    int column = sortState < 0 ? -sortState : sortState;
    if (column < 1 || listing->entries.size() < 2) return;
    bool descending = sortState < 0;
    std::vector<const char*> keys(listing->entries.size());
    // The key pointers stay valid because no entry is moved until the sort has finished.
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = listing->entries[i].Field(column);
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int c = CompareNoCase(keys[a], keys[b]);
        return descending ? c > 0 : c < 0;
    });
    std::vector<QueueListEntry> sorted(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted[i] = std::move(listing->entries[order[i]]);
    listing->entries = std::move(sorted);
}

// Example: state 3 with a click on 3 gives -3, state -3 gives 3, and state 2 with a click on 3
// gives 3.
int NextSortState(int state, int column) {
    return state == column ? -column : column;
}

// Example: a total of 1 gives the prefix and "1 message", 3 gives "3 messages", and 0 gives the
// prefix and the none word.
std::string QueueTextLine(const char* prefix, const char* noneWord, uint32_t total) {
    if (total == 0) return std::string(prefix) + noneWord;
    return std::string(prefix) + std::to_string(total) + (total == 1 ? " message" : " messages");
}

// Appends to the directories already allowed instead of replacing them.
void AllowGatewayDirectories() {
    std::vector<std::string> dirs = AllowedDirectories();
    for (const std::string& d :
         {GetQueueDirectory(), GetSmsInboxDirectory(), GetMmsInboxDirectory()})
        dirs.push_back(d);
    SetAllowedDirectories(dirs);
}

// unlink failing with ENOENT counts as a success.
bool RemoveMessageFile(const std::string& path, std::string* why) {
    return queuefs::RemoveFile(path, why);
}

DialogTemplate QueueViewerTemplate(const QueueViewerKind& kind) {
    return {"DIALOG_SMSQ",
            kind.title,
            {
                {Label("", 80, IDC_SMSQ_TEXT)},
                {ListView(IDC_SMSQ_LIST, kind.columns, 20, UI_VIRTUAL | UI_MULTISEL, 120)},
                {Button(IDC_SMSQ_VIEW, "&View"), Button(IDC_SMSQ_DELETE, "&Delete"),
                 Button(IDOK, "Close", UI_DEFAULT | UI_RIGHT)},
            },
            122};
}

intptr_t QueueViewerProc(Window* w, const Event& e) {
    Viewer* v = DialogState<Viewer>(w, e);
    if (!v) return 0;
    switch (e.msg) {
        case UI_INIT: {
            v->kind = reinterpret_cast<const QueueViewerKind*>(e.param);
            SetTitle(w, v->kind->title);
            // Must run before any View, so the editor and browser accept files under the gateway's
            // directories.
            AllowGatewayDirectories();
            Load(w, *v);
            // Starts with nothing selected and the top of the list in view.
            RestoreSelection(w, *v, {});
            SetTimer(w, kRefreshTimer, kRefreshMs);
            return 1;
        }
        case UI_TIMER:
            if (e.id == kRefreshTimer) Refresh(w, *v);
            return 1;
        case UI_GETROW:
            // Returns 1 even when there is no text slot or the event is for another control.
            if (e.id == IDC_SMSQ_LIST && e.text) *e.text = Cell(*v, e.row, e.col);
            return 1;
        case UI_FINDROW:
            return -1;  // rows are found by sorting, not by typing
        case UI_DESTROY:
            KillTimer(w, kRefreshTimer);
            return 0;
        case UI_COMMAND:
            if (e.id == IDC_SMSQ_LIST) {
                // The event's parameter is the clicked column, 0-based, and ColumnClick expects it
                // 1-based.
                if (e.code == UI_COLUMNCLICK) ColumnClick(w, *v, int(e.param) + 1);
                if (e.code == UI_DBLCLK || e.code == UI_KEY_ENTER) View(w, *v);
                if (e.code == UI_KEY_DELETE) Delete(w, *v);
                return 1;
            }
            if (e.code != UI_CLICKED) return 0;
            switch (e.id) {
                case IDC_SMSQ_VIEW:
                    View(w, *v);
                    return 1;
                case IDC_SMSQ_DELETE:
                    Delete(w, *v);
                    return 1;
                case IDOK:
                    EndDialog(w, 1);
                    return 1;
                case IDCANCEL:
                    EndDialog(w, 0);
                    return 1;
            }
            return 0;
    }
    return 0;
}

intptr_t QueueViewerDialog(Window* owner, const QueueViewerKind& kind) {
    // The cast only fits the parameter slot; the procedure reads the kind through a const pointer.
    return DialogBox(owner, QueueViewerTemplate(kind), QueueViewerProc,
                     const_cast<QueueViewerKind*>(&kind));
}
