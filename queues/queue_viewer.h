// The list dialog DIALOG_SMSQ that the outbound queue viewer and the received SMS and MMS
// viewers share: a virtual list of a listing (up to 100000 rows), sorting by any column with
// the sort kept for the program's run and the selected row kept across sorts and refreshes, a
// refresh every minute unless several rows are selected, View, and Delete of the selected
// rows with progress. What differs between the viewers is a QueueViewerKind.
#pragma once

#include <string>
#include <vector>

#include "queues/listings.h"
#include "ui/dialog.h"

enum : int {
    IDC_SMSQ_TEXT = 2401,  // "Outbound SMS Message Queue:  3 messages"
    IDC_SMSQ_LIST,
    IDC_SMSQ_VIEW,
    IDC_SMSQ_DELETE,
};

struct QueueViewerKind {
    const char* title;    // "Outbound SMS Queue"
    const char* columns;  // list view columns, "ID:16|Submit User:16|..."
    int columnCount;
    const char* linePrefix;  // "Outbound SMS Message Queue:  "
    const char* noneWord;    // "Empty" or "None" for a total of 0
    int* sortState;          // +/- column (1-based); kept for the program's run
    size_t cellLimit;        // cells are cut to this many bytes (0: whole)
    void (*list)(QueueListing* listing);
    std::string (*root)();  // the directory the rows' paths are relative to
    // Opens a row (its full path).
    void (*view)(Window* w, const std::string& path);
    // Removes a row's files; false with *why when the message is still there. A message
    // already gone is removed.
    bool (*remove)(const std::string& path, std::string* why);
};

// Runs the viewer modally over owner; 1 for Close, 0 for Escape.
intptr_t QueueViewerDialog(Window* owner, const QueueViewerKind& kind);

// The dialog's template with the kind's title and columns.
DialogTemplate QueueViewerTemplate(const QueueViewerKind& kind);
// The procedure; its UI_INIT parameter is a const QueueViewerKind*.
intptr_t QueueViewerProc(Window* w, const Event& e);

// Sorts a listing by a sort state (+/- 1-based column over fields 1..), comparing the fields
// with ASCII letter case ignored.
void SortQueueListing(QueueListing* listing, int sortState);

// The sort state after a click on column c (1-based): +c becomes -c, anything else +c.
int NextSortState(int state, int column);

// The text line: prefix, then "%u message%s" or the none word for 0.
std::string QueueTextLine(const char* prefix, const char* noneWord, uint32_t total);

// The gateway's queue and inbox directories are added to the folders the console may show
// files from (the text editor and the browser refuse anything else).
void AllowGatewayDirectories();

// Removes one file; a file already gone counts as removed.
bool RemoveMessageFile(const std::string& path, std::string* why);
