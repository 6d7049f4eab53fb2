// The byte stream of an IP modem's connection: reads that answer the server's Telnet commands
// and show them in the transcript, writes with data bytes 255 escaped, and the prompt wait of
// the login and the script.
#include <algorithm>
#include <cstring>

#include "modem/ipmodem.h"
#include "ui/wait.h"

namespace {

constexpr size_t kReadChunk = 1024;
constexpr unsigned kDrainWaitMs = 100;
constexpr size_t kDrainRead = 1024;
// An answer to the server that cannot be written within this long is given up (the server
// stopped reading; the wait goes on with what arrives).
constexpr unsigned kReplyStallMs = 2000;
// Transcript lines of one prompt wait: Telnet commands, and lines of data.
constexpr int kMaxNotesPerWait = 64;
constexpr int kMaxLinesPerWait = 64;
// A line longer than this is shown cut (a server that floods without line ends).
constexpr size_t kMaxShownLine = 160;

void PostNotes(TelnetSession* session, const std::vector<std::string>& notes) {
    for (const std::string& note : notes) {
        if (session->notesShown < kMaxNotesPerWait) PostProgress(note);
        if (++session->notesShown == kMaxNotesPerWait)
            PostProgress("   (further Telnet commands not shown)");
    }
}

// Lines of received data as a prompt wait shows them: complete lines as they arrive, the
// prompt's line when the prompt is found (with what followed it on that line, "login: " whole).
struct ReceivedLines {
    const ModemChannel* ch = nullptr;
    std::string partial;
    bool cut = false;  // the current line was too long and has been shown in part
    int posted = 0;
    size_t skip = 0;  // leading bytes shown by an earlier wait (the rest of its prompt's line)

    explicit ReceivedLines(ModemChannel* channel) : ch(channel) {
        skip = channel->telnet.pendingShown;
        channel->telnet.pendingShown = 0;
    }

    void Post() {
        if (!partial.empty() && posted < kMaxLinesPerWait)
            PostProgress("<< " + PrintableReply(MaskIPModemSecret(*ch, partial)) +
                         (cut ? "..." : ""));
        if (!partial.empty() && ++posted == kMaxLinesPerWait) PostProgress("<< ...");
        partial.clear();
    }
    void Add(std::string_view data) {
        size_t skipped = std::min(skip, data.size());
        data.remove_prefix(skipped);
        skip -= skipped;
        for (char c : data) {
            if (c == '\r' || c == '\n') {
                if (!cut) Post();
                partial.clear();
                cut = false;
            } else if (!cut) {
                partial += c;
                if (partial.size() >= kMaxShownLine) {
                    cut = true;
                    Post();
                }
            }
        }
    }
    void Flush() {
        if (!cut) Post();
        partial.clear();
    }
};

void TakePending(ModemChannel* ch, size_t cap, std::string* data) {
    std::string& pending = ch->telnet.pending;
    size_t n = std::min(cap, pending.size());
    data->assign(pending, 0, n);
    pending.erase(0, n);
    size_t& shown = ch->telnet.pendingShown;
    shown = shown > n ? shown - n : 0;
}

}  // namespace

std::string MaskIPModemSecret(const ModemChannel& ch, std::string_view text) {
    const std::string& secret = ch.telnet.secret;
    std::string out(text);
    if (secret.empty()) return out;
    for (size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 4))
        out.replace(at, secret.size(), "****");
    return out;
}

bool ReadIPModem(ModemChannel* ch, unsigned waitMs, size_t cap, std::string* data, int* err) {
    data->clear();
    if (cap == 0) return true;
    if (!ch->telnet.pending.empty()) {
        TakePending(ch, cap, data);
        return true;
    }
    uint64_t deadline = serial::NowMs() + waitMs;
    char buf[kReadChunk];
    for (;;) {
        uint64_t now = serial::NowMs();
        int left = now < deadline ? int(deadline - now) : 0;
        if (!serial::WaitReadable(ch->fd, left, err)) return true;
        ssize_t n = serial::ReadAvailable(ch->fd, buf, sizeof buf, err);
        if (n < 0) return false;
        TelnetOutput out;
        TelnetReceive(&ch->telnet, std::string_view(buf, size_t(n)), &out);
        PostNotes(&ch->telnet, out.notes);
        if (!out.replies.empty()) {
            int werr = 0;
            size_t sent = serial::WriteBounded(ch->fd, out.replies.data(), out.replies.size(),
                                               kReplyStallMs, &werr);
            if (sent < out.replies.size())
                PostProgress(std::string("   the answer could not be sent: ") + strerror(werr));
        }
        if (!out.data.empty()) {
            ch->telnet.pending += out.data;
            TakePending(ch, cap, data);
            return true;
        }
        if (left == 0) return true;
    }
}

std::string DrainIPModem(ModemChannel* ch) {
    ReceivedLines lines(ch);  // first: it takes the count of bytes shown before
    std::string drained;
    drained.swap(ch->telnet.pending);
    std::string data;
    int err = 0;
    ReadIPModem(ch, kDrainWaitMs, kDrainRead, &data, &err);
    drained += data;
    lines.Add(drained);
    lines.Flush();
    return drained;
}

bool WriteIPModem(ModemChannel* ch, std::string_view data, unsigned stallMs, int* err) {
    std::string wire = TelnetEscape(data);
    return serial::WriteBounded(ch->fd, wire.data(), wire.size(), stallMs, err) == wire.size();
}

size_t WaitForPrompt(ModemChannel* ch, std::string* received, std::string_view prompts,
                     unsigned timeoutSec) {
    received->clear();
    PromptList list = ParsePromptList(prompts);
    ch->telnet.doAnsweredThisWait = false;
    ch->telnet.notesShown = 0;
    PromptScan scan;
    ReceivedLines lines(ch);
    uint64_t deadline = serial::NowMs() + uint64_t(timeoutSec) * 1000;
    std::string data, rest;
    for (;;) {
        uint64_t now = serial::NowMs();
        unsigned left = now < deadline ? unsigned(deadline - now) : 0;
        int err = 0;
        if (!ReadIPModem(ch, left, kPromptBufferSize, &data, &err)) {
            lines.Flush();
            ch->lastError = err;
            PostProgress(std::string("   ") + strerror(err));
            *received = scan.window;
            return 0;
        }
        if (ScanForPrompt(&scan, list, data, &rest)) {
            // The prompt's line is shown whole, through its line end when that has come.
            size_t lineEnd = rest.find_first_of("\r\n");
            size_t shown = lineEnd == std::string::npos ? rest.size() : lineEnd + 1;
            lines.Add(std::string_view(data).substr(0, data.size() - rest.size() + shown));
            lines.Flush();
            // What came after the prompt is for the next read; its part shown here is not
            // shown again.
            ch->telnet.pending.insert(0, rest);
            ch->telnet.pendingShown = shown;
            *received = scan.window;
            return received->size();
        }
        lines.Add(data);
        if (left == 0) break;
    }
    lines.Flush();
    PostProgress("   (no prompt in " + std::to_string(timeoutSec) + " s)");
    *received = scan.window;
    return 0;
}
