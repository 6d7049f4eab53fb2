// The stand-in MMSC's queue: routes of test MMS and their outcome lines.
#include "services/mmsc_queue.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "config/directories.h"
#include "libs/smsuser/eventlog.h"
#include "platform/ini.h"
#include "queues/listings.h"
#include "queues/queuefs.h"
#include "services/outbound_outcome.h"
#include "services/outbound_worker.h"

namespace {

// ProcessMmscQueue becomes its pass in StartMmscQueue; its stopping flag ends a pass between two
// messages.
QueueWorker g_worker;

// The MMSC's protocols towards other MMSCs and VASPs; none of them is delivered by the stand-in.
const char* const kProtocols[] = {"MM1", "MM4", "MM7", "EAIF"};

// Why a message to this recipient was not delivered.
std::string RecipientOutcome(const std::string& recipient, std::string* route) {
    // The search for "/type=" runs on a lowercased copy so that any letter case matches, but the
    // route is cut from the original. For "+4915100000000/TYPE=VASP:shop" the route is "VASP:shop"
    // and the name is "shop". Without "/type=" the kind is empty, and the whole recipient goes
    // into the reason.
    std::string lower = recipient;
    for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    size_t type = lower.rfind("/type=");
    std::string kind = type == std::string::npos ? "" : recipient.substr(type + 6);
    *route = kind;
    if (strncasecmp(kind.c_str(), "VASP:", 5) != 0)
        return "No MMSC route for recipient " + recipient.substr(0, type);
    std::string name = kind.substr(5);
    std::string vasp = GetVaspConfigDirectory() + "VASPOUT/" + name + "/VASP.INI";
    struct stat st {};
    // The route name must not be empty, hold a '/' or be "..", so the path stays inside VASPOUT,
    // and VASP.INI must be a regular file.
    if (name.empty() || name.find('/') != std::string::npos || name == ".." ||
        stat(vasp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return "MMSC route \"" + name + "\" is not defined";
    std::string protocol = ini::ReadString(vasp, "VASP", "Protocol", "");
    // Even a recognised protocol yields a reason, since every line this code writes is a failure.
    for (const char* p : kProtocols)
        if (ini::NamesEqual(protocol, p))
            return "This MMSC cannot deliver MMS over " + std::string(p) + " (route " + name + ")";
    return "MMSC route \"" + name + "\" has no known protocol (Protocol=" + protocol + ")";
}

std::string WithoutExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}

}  // namespace

void ProcessMmsMessage(const std::string& mmsPath) {
    std::string base = WithoutExtension(mmsPath);
    std::string iniPath = base + ".INI";
    size_t slash = base.rfind('/');
    // When the path has no '/', slash + 1 wraps to 0, so name and fileName then take the whole
    // text.
    std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    std::string fileName = mmsPath.substr(slash + 1);

    struct stat st {};
    if (IsFinished(mmsPath) || stat(mmsPath.c_str(), &st) != 0) return;  // done, or withdrawn
    // A content path that is not a regular file counts as size 0 and so ends as empty.
    long long size = S_ISREG(st.st_mode) ? st.st_size : 0;
    bool haveRouting = stat(iniPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    std::string id = haveRouting ? ini::ReadString(iniPath, "Routing", "MessageID", "") : "";
    // Without a MessageID the id is the file name without its extension.
    if (id.empty()) id = name;

    // (recipient, route, outcome) per line.
    struct Line {
        std::string recipient, route, outcome;
    };
    std::vector<Line> lines;
    if (!haveRouting) {
        lines.push_back({"", "", "FAILED: The routing file " + name + ".INI is missing"});
    } else if (size <= 0) {
        lines.push_back({"", "", "FAILED: The message content " + fileName + " is empty"});
    } else {
        // Recip1, Recip2 and so on are read up to the first missing or empty key, with at most
        // 10000.
        for (int n = 1; n <= 10000; ++n) {
            std::string recipient =
                ini::ReadString(iniPath, "Recipients", "Recip" + std::to_string(n), "");
            if (recipient.empty()) break;
            Line l;
            // A recipient without '/' is logged whole as the address.
            size_t type = recipient.find('/');
            l.recipient = recipient.substr(0, type);
            l.outcome = "FAILED: " + RecipientOutcome(recipient, &l.route);
            lines.push_back(l);
        }
        if (lines.empty()) lines.push_back({"", "", "FAILED: The message names no recipient"});
    }
    // The log path is taken once, so all lines of one message go to the same day's log.
    std::string path = DailyLogPath("MMSC");
    for (const Line& l : lines) {
        // The third field is left empty; the size is the last field.
        std::string text = LogTime(std::time(nullptr)) + "," + LogField(fileName) + ",," +
                           LogField(l.recipient) + "," + LogField(l.route) + "," +
                           LogField(l.outcome) + "," + LogField(id) + "," + std::to_string(size);
        if (!AppendLogLine(path, text)) {
            // Without its outcome written the message stays queued.
            std::string why =
                "Cannot write the MMSC log " + path + "; " + fileName + " stays queued";
            EventLogWrite("VelmMMSC", VELM_EVENT_ERROR, why.c_str());
            return;
        }
    }
    // Both files go only after every line was written: the content first, then the routing file.
    RemoveFinished(mmsPath, "VelmMMSC");
    RemoveFinished(iniPath, "VelmMMSC");
}

// Due paths are collected and the directory scan is closed before any message is processed. Only
// regular *.MMS files count, and SettledFile leaves recent ones for a later pass and sets *young.
void ProcessMmscQueue(bool* young) {
    *young = false;
    std::string root = GetMmscQueueDirectory();
    queuefs::DirScan* scan = queuefs::OpenDir(root);
    if (!scan) return;
    std::vector<std::string> due;
    queuefs::EntryType type;
    while (const char* name = queuefs::NextEntry(scan, &type)) {
        if (type != queuefs::EntryType::File || !MatchesPattern(name, "*.MMS")) continue;
        std::string path = root + name;
        if (!SettledFile(path, young)) continue;
        due.push_back(path);
    }
    queuefs::CloseDir(scan);
    for (const std::string& path : due) {
        if (g_worker.stopping) break;
        ProcessMmsMessage(path);
    }
}

void StartMmscQueue() {
    g_worker.pass = ProcessMmscQueue;
    StartQueueWorker(&g_worker);
}

void WakeMmscQueue() {
    WakeQueueWorker(&g_worker);
}

void StopMmscQueue() {
    StopQueueWorker(&g_worker);
}
