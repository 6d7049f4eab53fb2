// The outbound SMS queue viewer: the outbound listing in DIALOG_SMSQ.
#include "queues/smsq_dialog.h"

#include "config/directories.h"

namespace {

// Kept for the program's run: the last sort the user chose.
int g_sort = 4;

std::string Root() {
    return GetQueueDirectory();
}

// Read-only: a request saved back after the gateway sent and removed it would be sent again.
void ViewRequest(Window* w, const std::string& path) {
    EditTextFile(w, path, true);
}

const QueueViewerKind kOutbound = {
    "Outbound SMS Queue",
    "ID:16|Submit User:16|Recipient:16|Submit Time:19|Status:48",
    5,
    "Outbound SMS Message Queue:  ",
    "Empty",
    &g_sort,
    0,
    ListOutboundQueue,
    Root,
    ViewRequest,
    RemoveMessageFile,
};

}  // namespace

const QueueViewerKind& OutboundQueueViewer() {
    return kOutbound;
}

void OutboundQueueDialog(Window* owner) {
    QueueViewerDialog(owner, kOutbound);
}
