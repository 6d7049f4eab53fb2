// The outbound SMS queue viewer, "Outbound SMS Queue": every request waiting in the gateway's
// outbound queue directory, opened from the status page's queue "View".
#pragma once

#include "queues/queue_viewer.h"

const QueueViewerKind& OutboundQueueViewer();
// Opens it modally over owner.
void OutboundQueueDialog(Window* owner);
