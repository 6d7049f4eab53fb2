// The received message viewers in DIALOG_SMSQ: "Received SMS Messages" (the SMS inbox's *.IN,
// *.REC and *.SMS files) and "Received MMS Messages" (the MMS inbox's *.HDR header files, each
// opened in "MMS Message Details"). Both are opened from the 2-Way page.
#pragma once

#include <string>

#include "queues/queue_viewer.h"

const QueueViewerKind& ReceivedSmsViewer();
const QueueViewerKind& ReceivedMmsViewer();
void ReceivedSmsDialog(Window* owner);
void ReceivedMmsDialog(Window* owner);

// Deleting an MMS also deletes its objects' directory (the header's path without its
// extension) with this; unset, only the header goes.
void SetMmsTreeDeleter(void (*deleteDirectoryTree)(const std::string& dir));

// The objects' directory of a header path: the path cut at the last "." of its file name;
// empty when the file name has no ".".
std::string MmsObjectDirectory(const std::string& headerPath);
