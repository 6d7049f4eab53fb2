// Fuzz target: the event log store read back from any file content (a store another program
// wrote, or one cut short), whole and a piece at a time in both directions (which must agree,
// each position reading back the record it named), then one more record written and read back.
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "libs/smsuser/eventlog.h"

namespace {

using Seen = std::vector<std::pair<unsigned long long, unsigned long>>;

int Note(void* ctx, unsigned long long position, unsigned long number, const char*, unsigned) {
    static_cast<Seen*>(ctx)->push_back({position, number});
    return 1;
}

Seen Scan(bool backward, unsigned long long piece, unsigned long long* generation) {
    VelmEventScan scan;
    Seen seen;
    if (EventLogScanStart(&scan) != VELM_EVENTLOG_OK) abort();
    *generation = scan.generation;
    for (int guard = 0; guard < 100000 && scan.low < scan.high; ++guard) {
        unsigned long long before = backward ? scan.high : scan.low;
        if (EventLogScanStep(&scan, backward, piece, Note, &seen) != VELM_EVENTLOG_OK) abort();
        if ((backward ? scan.high : scan.low) == before) break;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/velm-evfuzz-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        setenv("VELMSMS_DATA_DIR", dir.c_str(), 1);
    }
    std::string path = dir + "EVENTLOG.DAT";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    unsigned long long generation = 0;
    Seen forward = Scan(false, 1 + size % 13, &generation);
    Seen backward = Scan(true, 1 + size % 7, &generation);
    if (Seen(backward.rbegin(), backward.rend()) != forward) abort();
    for (const auto& [position, number] : forward) {
        VelmEventRecord r;
        if (EventLogReadAt(generation, position, &r) != VELM_EVENTLOG_OK) abort();
        if (r.recordNumber != number) abort();
    }
    unsigned long oldest = 0, count = 0;
    EventLogInfo(&oldest, &count);
    std::vector<VelmEventRecord> recs(64);
    int n = EventLogRead(0, recs.data(), static_cast<int>(recs.size()));
    for (int i = 0; i < n; ++i)
        if (recs[i].source[sizeof recs[i].source - 1] != 0 ||
            recs[i].message[sizeof recs[i].message - 1] != 0)
            abort();
    unsigned long num = EventLogWrite("VelmSMS", VELM_EVENT_INFORMATION, "fuzz");
    if (num == 0) return 0;
    // The new record is always there to read back, whatever the store held before.
    recs.resize(4096);
    n = EventLogRead(num, recs.data(), static_cast<int>(recs.size()));
    bool found = false;
    for (int i = 0; i < n; ++i)
        if (recs[i].recordNumber == num && std::string(recs[i].message) == "fuzz") found = true;
    if (!found) abort();
    return 0;
}
