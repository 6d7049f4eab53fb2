// The event log viewer (DIALOG_EVENT): the gateway service's events from the support
// library's event store, newest first, following the store every 5 seconds, with "Clear Event
// Log". The list is virtual: a store of a million events opens with its newest events at once
// and the older ones join the list a piece at a time, so the window never waits on the disk.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

// Opens the viewer modally; 1 when closed with OK, 0 with Cancel.
intptr_t EventLogDialog(Window* owner);

enum : int {
    IDC_EVENT_LIST = 2201,   // virtual list view, one row per event
    IDC_EVENT_STATE = 2202,  // how the reading stands (reading, busy, unreadable, the count)
    IDC_EVENT_CLEAR = 2203,  // "Clear Event Log"
};
