// The received SMS and MMS viewers: the inbox listings in DIALOG_SMSQ.
#include "queues/inbox_viewers.h"

#include "config/directories.h"
#include "queues/mms_view.h"
#include "queues/queuefs.h"

namespace {

// Both start on the newest message first and keep the user's sort for the run.
int g_smsSort = -4;
int g_mmsSort = -4;
void (*g_deleteTree)(const std::string& dir) = nullptr;

std::string SmsRoot() {
    return GetSmsInboxDirectory();
}
std::string MmsRoot() {
    return GetMmsInboxDirectory();
}

void ViewSms(Window* w, const std::string& path) {
    EditTextFile(w, path, true);
}

void ViewMms(Window* w, const std::string& path) {
    MmsDetailsDialog(w, path);
}

bool RemoveMms(const std::string& path, std::string* why) {
    if (!queuefs::RemoveFile(path, why)) return false;
    std::string dir = MmsObjectDirectory(path);
    if (!dir.empty() && g_deleteTree) g_deleteTree(dir);
    return true;
}

const QueueViewerKind kSms = {
    "Received SMS Messages",
    "ID:16|Sender:16|Recipient:16|Receive Time:19|Status:10|Text:60",
    6,
    "Received SMS Messages:  ",
    "None",
    &g_smsSort,
    499,
    ListReceivedSms,
    SmsRoot,
    ViewSms,
    RemoveMessageFile,
};

const QueueViewerKind kMms = {
    "Received MMS Messages",
    "ID:16|Sender:16|Recipient:16|Receive Time:19|Subject:48",
    5,
    "Received MMS Messages:  ",
    "None",
    &g_mmsSort,
    499,
    ListReceivedMms,
    MmsRoot,
    ViewMms,
    RemoveMms,
};

}  // namespace

const QueueViewerKind& ReceivedSmsViewer() {
    return kSms;
}
const QueueViewerKind& ReceivedMmsViewer() {
    return kMms;
}
void ReceivedSmsDialog(Window* owner) {
    QueueViewerDialog(owner, kSms);
}
void ReceivedMmsDialog(Window* owner) {
    QueueViewerDialog(owner, kMms);
}

void SetMmsTreeDeleter(void (*deleteDirectoryTree)(const std::string& dir)) {
    g_deleteTree = deleteDirectoryTree;
}

std::string MmsObjectDirectory(const std::string& headerPath) {
    size_t slash = headerPath.rfind('/');
    size_t dot = headerPath.rfind('.');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a directory name above the file is not the header's extension, and a name that
    // is only an extension (".HDR") would name the inbox itself.
    if (dot == std::string::npos || dot <= nameStart) return {};
    return headerPath.substr(0, dot);
}
