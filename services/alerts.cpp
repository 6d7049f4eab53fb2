// The stand-in gateway's alert mails: settings, the queue threshold, and the worker that sends.
#include "services/alerts.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "alerts/alert_mail.h"
#include "alerts/mmsc_alert.h"
#include "alerts/smtp_client.h"
#include "config/directories.h"
#include "config/settings.h"
#include "libs/smsuser/eventlog.h"
#include "platform/ini.h"

namespace {

// One worker shared by every caller. `lock` guards `queue`, `stopping` and `busy`. `wake` tells
// the thread of new work or of a stop. `idle` is signalled after each mail and when the thread
// ends. `fileCounter` is touched only by the worker thread, through `Deliver`.
struct Worker {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::pair<AlertLevel, std::string>> queue;
    bool stopping = false;
    bool busy = false;  // a mail is being sent
    std::condition_variable idle;
    std::thread thread;
    std::string source = "VelmSMS";
    bool queueAlerted = false;
    unsigned fileCounter = 0;
};
// Never destroyed: a worker left waiting on a mail server at stop may still use it at exit.
Worker& g_worker = *new Worker;

// `kLevels` is indexed by the `AlertLevel` value cast to int, so its entries must follow the
// enum's order.
struct Level {
    const char* key;      // the [SMSGW] key that turns the level off with "No"
    const char* subject;  // the mail's subject line
};
const Level kLevels[] = {
    {"AlertEMailSendInfo", "Subject:  VelmSMS Alert - Information"},
    {"AlertEMailSendWarning", "Subject:  VelmSMS Alert - Warning"},
    {"AlertEMailSendError", "Subject:  VelmSMS Alert - Error"},
};

std::string Setting(const char* key) {
    return ini::ReadString(DataDirectory() + "SMSGW.INI", "SMSGW", key, "");
}

// With no recipients every level is off. Otherwise a level is on when its key is missing or empty,
// or when its value passes `IsYes`.
bool LevelOn(AlertLevel level) {
    if (SplitRecipients(Setting("AlertEMailRecip")).empty()) return false;
    std::string v = Setting(kLevels[static_cast<int>(level)].key);
    return v.empty() || IsYes(v);
}

void Note(const std::string& text) {
    EventLogWrite(g_worker.source.c_str(), VELM_EVENT_WARNING, text.c_str());
}

// Settings are read again for each mail, so a changed `SMSGW.INI` applies to alerts already
// queued.
void Deliver(AlertLevel level, const std::string& text) {
    std::vector<std::string> recipients = SplitRecipients(Setting("AlertEMailRecip"));
    if (recipients.empty()) return;
    std::string sender = Setting("AlertEMailSender");
    const char* subject = kLevels[static_cast<int>(level)].subject;
    MailTime t = LocalMailTime();
    std::string server = Setting("AlertEMailSMTPServer");
    // With no SMTP server, each recipient gets its own file in the MMSC out directory. The counter
    // keeps the names apart within one timestamp, as in `ALERT1-…` then `ALERT2-…`.
    if (server.empty()) {
        // The MMSC sends it on, one file per recipient.
        for (const std::string& r : recipients) {
            std::string name =
                "ALERT" + std::to_string(++g_worker.fileCounter) + "-" + Timestamp14() + ".RFC";
            std::string failed = WriteMmscAlertFile(MmscOutDirectory(), name,
                                                    MmscAlertFileText(r, sender, t, subject, text));
            if (!failed.empty()) Note("Alert e-mail could not be queued: " + failed);
        }
        return;
    }
    SmtpJob job;
    job.server = server;
    job.port = ReadNumber(Setting("AlertEMailSMTPPort"));
    // A port that is missing or reads as 0 falls back to 25.
    if (job.port == 0) job.port = 25;
    job.useSsl = IsYes(Setting("AlertEMailSMTPUseSSL"));
    job.user = Setting("AlertEMailSMTPUser");
    job.password = Setting("AlertEMailSMTPPass");
    job.sender = sender;
    job.recipients = recipients;
    job.message = AlertMessageBlock(sender, recipients, t, subject, text);
    SmtpOutcome out = SendSmtpMail(job, job.useSsl ? LoadSmtpTls() : nullptr, nullptr, nullptr);
    if (!out.ok) {
        std::string why = out.message;
        // Line breaks in the server's answer become spaces, so the event log note stays on one
        // line.
        for (size_t p = 0; (p = why.find("\r\n")) != std::string::npos;) why.replace(p, 2, " ");
        Note("Alert e-mail could not be sent: " + why);
    }
}

// The lock is released while `Deliver` runs, so senders can queue during a slow send. `busy` lets
// `StopGatewayAlerts` count the mail in flight. After a stop request, the loop still empties the
// queue before it returns.
void Run() {
    std::unique_lock<std::mutex> l(g_worker.lock);
    for (;;) {
        g_worker.wake.wait(l, [] { return g_worker.stopping || !g_worker.queue.empty(); });
        if (g_worker.queue.empty()) {  // stopping with nothing left
            g_worker.idle.notify_all();
            return;
        }
        auto item = std::move(g_worker.queue.front());
        g_worker.queue.pop_front();
        g_worker.busy = true;
        l.unlock();
        Deliver(item.first, item.second);
        l.lock();
        g_worker.busy = false;
        g_worker.idle.notify_all();
    }
}

}  // namespace

void StartGatewayAlerts(const char* eventSource) {
    std::lock_guard<std::mutex> l(g_worker.lock);
    // A second start while the thread exists does nothing and keeps the first event source.
    if (g_worker.thread.joinable()) return;
    g_worker.source = eventSource;
    g_worker.stopping = false;
    g_worker.thread = std::thread(Run);
}

void SendGatewayAlert(AlertLevel level, const std::string& text) {
    // A disabled level is dropped here, before it takes a queue slot.
    if (!LevelOn(level)) return;
    std::lock_guard<std::mutex> l(g_worker.lock);
    g_worker.queue.emplace_back(level, text);
    g_worker.wake.notify_one();
}

unsigned long QueueAlertThreshold() {
    return ReadNumber(Setting("AlertEMailQueueSize"));
}

// Only the crossing of the threshold is alerted. With a threshold of 100, a count of 101 alerts
// once and 150 stays silent. A count of 100 or less rearms the alert. A threshold of 0 turns the
// check off.
void CheckQueueAlert(unsigned long queued) {
    unsigned long threshold = QueueAlertThreshold();
    bool over = threshold != 0 && queued > threshold;
    if (over && !g_worker.queueAlerted)
        SendGatewayAlert(AlertLevel::kWarning, "The outbound message queue holds " +
                                                   std::to_string(queued) +
                                                   " messages, more than the alert threshold of " +
                                                   std::to_string(threshold));
    g_worker.queueAlerted = over;
}

// Waits up to `maxWaitMs` for the queue to drain and the current mail to finish. On timeout,
// `left` counts the waiting mails plus the one being sent: 3 queued and one in flight make 4.
// Clearing the queue lets the worker return after its current mail, because `stopping` is set and
// nothing is left.
void StopGatewayAlerts(int maxWaitMs) {
    if (!g_worker.thread.joinable()) return;
    bool done;
    size_t left;
    {
        std::unique_lock<std::mutex> l(g_worker.lock);
        g_worker.stopping = true;
        g_worker.wake.notify_one();
        done = g_worker.idle.wait_for(l, std::chrono::milliseconds(maxWaitMs),
                                      [] { return g_worker.queue.empty() && !g_worker.busy; });
        left = g_worker.queue.size() + (g_worker.busy ? 1 : 0);
        // Nothing more is taken up: the worker ends after the mail it is sending.
        g_worker.queue.clear();
    }
    if (done) {
        g_worker.thread.join();
        return;
    }
    Note("The service stopped while " + std::to_string(left) +
         " alert e-mail(s) were still being sent; they were not sent");
    // The worker still waits on the mail server; it ends with the process.
    g_worker.thread.detach();
}
