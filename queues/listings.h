// Listings of the outbound queue and the SMS and MMS inboxes as compact rows, the inbox walker
// (which removes stale empty subdirectories), and the outbound queue count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

// One row: a single heap block holding the number of fields (one byte), then the fields,
// each NUL-terminated, then one extra NUL. (The count is what tells an empty last field from
// the end of the row.) Field 0 is the path relative to the listing's root (the row's identity),
// field 1 the bare file name; the others depend on the listing:
//   outbound queue: SubmitUser, PhoneNumber, submit time, status
//   received SMS:   Sender, PhoneNumber, receive time, status, text
//   received MMS:   From, To, receive time, Subject
struct QueueListEntry {
    std::unique_ptr<char[]> block;
    // The field with that number (0-based), or "" past the last field.
    const char* Field(int index) const;
    int FieldCount() const;
};

// A listing: at most kMaxListed rows, and the total number of matching files found (which
// also counts files that could not be opened, outbound files without a recipient, and files
// beyond the cap).
constexpr size_t kMaxListed = 100000;
struct QueueListing {
    std::vector<QueueListEntry> entries;
    uint32_t total = 0;
};

// Builds a row from its fields.
QueueListEntry MakeQueueListEntry(const char* const* fields, size_t count);

// Creation time as local "%04d-%02d-%02d %02d:%02d:%02d".
std::string FormatListTime(std::time_t when);

// Walks a root directory and its immediate subdirectories for files matching a pattern
// ("*" and "?" wildcards, letter case ignored). Once a subdirectory's matches are exhausted it
// is removed when it is empty and its last write is more than 5 minutes old; the root is never
// removed.
struct InboxMatch {
    std::string relativePath;  // "sub/name" or "name"
    std::string name;
    std::time_t created = 0;
};
struct InboxWalker;
// Starts a walk; nullptr when the root cannot be searched. The first match, if any, is in
// *match and the result of Start is then true through *found.
InboxWalker* InboxWalkerStart(const std::string& root, const std::string& pattern,
                              InboxMatch* match, bool* found);
bool InboxWalkerNext(InboxWalker* walker, InboxMatch* match);
void InboxWalkerClose(InboxWalker* walker);

// The listings, from the configured directories or from a given root (ending in '/').
void ListOutboundQueue(QueueListing* listing);
void ListOutboundQueueIn(const std::string& root, QueueListing* listing);
void ListReceivedSms(QueueListing* listing);
void ListReceivedSmsIn(const std::string& root, QueueListing* listing);
void ListReceivedMms(QueueListing* listing);
void ListReceivedMmsIn(const std::string& root, QueueListing* listing);

// Number of waiting outbound messages: *.REQ files in the outbound queue directory and its
// subdirectories. With [SMSGW] CacheQSize set, the gateway's cached count (STATS/SMSQSIZE.CTR)
// plus the requests in subdirectories whose names begin with "MMSQ__" only.
uint32_t CountOutboundQueue();
uint32_t CountOutboundQueueIn(const std::string& root, bool cacheQSize, uint32_t cachedSize);

// True when a file name matches a pattern with "*" and "?", ignoring letter case.
bool MatchesPattern(const char* name, const char* pattern);
