// The AT dialogue on an open channel: sending a command, reading its answer up to the final
// result code (or in the legacy read mode, the first chunk), the progress lines that show both
// live, the port's timeout modes, and the wait state around message boxes.
#include <cstring>

#include "config/settings.h"
#include "modem/ipmodem.h"
#include "modem/modem.h"
#include "ui/msgbox.h"
#include "ui/wait.h"

namespace {

// A write that makes no progress for this long has failed (the classic serial default).
constexpr unsigned kWriteStallMs = 11000;
// Progress lines one answer may post; a flood of short lines is cut here.
constexpr int kMaxLinesPerAnswer = 16;

struct ModemOptions {
    bool loaded = false;
    bool legacyRead = false;  // OldModemHandler
};
ModemOptions g_options;

// The wait state's token while a modem operation runs; -1 when none.
int g_waitToken = -1;
int g_waitNesting = 0;

bool UseLegacyRead() {
    if (!g_options.loaded) ReloadModemOptions();
    return g_options.legacyRead;
}

unsigned WriteStallMs(const ModemChannel& ch) {
    if (ch.kind == ModemKind::kSocket || ch.port.timeouts.poll) return kWriteStallMs;
    return ch.port.timeouts.writeTotalMs;
}

const char* ControlName(char c) {
    switch (c) {
        case '\r':
            return "<CR>";
        case 0x1B:
            return "<ESC>";
        case 0x1A:
            return "<Ctrl-Z>";
    }
    return nullptr;
}

// What the progress line shows of a command: a PIN (or an IP modem's password) is not shown to
// everyone watching.
std::string SentLine(const ModemChannel& ch, std::string_view raw) {
    std::string masked = MaskIPModemSecret(ch, raw);
    std::string_view text = masked;
    if (text.size() == 1 && ControlName(text[0])) return std::string(">> ") + ControlName(text[0]);
    static const char kPin[] = "AT+CPIN=";
    if (text.compare(0, sizeof kPin - 1, kPin) == 0) return ">> AT+CPIN=\"****\"";
    return ">> " + PrintableReply(text);
}

// Posts the complete lines of the reply from *posted on (all of it when final is set).
void PostAnswerLines(const ModemChannel& ch, const std::string& reply, size_t* posted, int* lines,
                     bool final) {
    size_t start = *posted;
    while (start < reply.size()) {
        size_t end = reply.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            if (!final) break;
            end = reply.size();
        }
        std::string line = PrintableReply(
            MaskIPModemSecret(ch, std::string_view(reply).substr(start, end - start)));
        // An error number is shown with its meaning.
        std::string meaning = AtErrorMeaning(line);
        if (!line.empty() && *lines < kMaxLinesPerAnswer)
            PostProgress("<< " + (meaning.empty() ? line : meaning));
        if (!line.empty() && ++*lines == kMaxLinesPerAnswer) PostProgress("<< ...");
        start = end < reply.size() ? end + 1 : end;
    }
    *posted = start;
}

void NoteFailure(ModemChannel* ch, int err) {
    ch->lastError = err;
    PostProgress(std::string("   ") + strerror(err));
}

// A read of what arrives within waitMs: a serial port under its timeouts, a socket through
// the Telnet decoder. The count (0 when nothing came) or -1 with *err.
ssize_t ReadSome(ModemChannel* ch, char* buf, size_t cap, unsigned waitMs, int* err) {
    if (ch->kind == ModemKind::kSerial)
        return serial::ReadChunk(ch->fd, ch->port.timeouts, buf, cap, waitMs, err);
    std::string data;
    if (!ReadIPModem(ch, waitMs, cap, &data, err)) return -1;
    memcpy(buf, data.data(), data.size());
    return ssize_t(data.size());
}

size_t ReadFirstChunk(ModemChannel* ch, std::string* reply, size_t room, unsigned timeoutSec) {
    // Up to three reads; the first that returns data ends it, whatever it holds.
    uint64_t deadline = serial::NowMs() + uint64_t(timeoutSec) * 1000;
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t now = serial::NowMs();
        unsigned wait = now < deadline ? unsigned(deadline - now) : 0;
        int err = 0;
        ssize_t n = ReadSome(ch, &(*reply)[0], room, wait, &err);
        if (n < 0) {
            NoteFailure(ch, err);
            reply->clear();
            return 0;
        }
        if (n > 0) {
            reply->resize(size_t(n));
            return size_t(n);
        }
        if (wait == 0) break;
    }
    reply->clear();
    return 0;
}

}  // namespace

void ReloadModemOptions() {
    g_options.loaded = true;
    g_options.legacyRead = IsYes(ReadSetting("SMSGW", "OldModemHandler"));
}

void BeginModemWait() {
    if (g_waitNesting++ == 0) g_waitToken = ShowWaitCursor();
}

void EndModemWait() {
    if (g_waitNesting == 0 || --g_waitNesting > 0) return;
    if (g_waitToken >= 0) RestoreCursor(g_waitToken);
    g_waitToken = -1;
}

int ModemMessage(Window* owner, const std::string& text, unsigned flags) {
    bool waiting = g_waitToken >= 0;
    if (waiting) RestoreCursor(g_waitToken);
    int answer = MessageBox(owner, text, kProgramTitle, flags);
    if (waiting) g_waitToken = ShowWaitCursor();
    return answer;
}

void ApplyOpenTimeouts(ModemChannel* ch) {
    serial::Timeouts t;
    if (IsYes(ReadSetting("SMSGW", "OldModemTimeouts"))) t = {false, 200, 1000, 2000};
    ch->port.timeouts = t;
}

void ApplyTestTimeouts(ModemChannel* ch) {
    serial::Timeouts t;
    if (IsYes(ReadSetting("SMSGW", "OldModemTimeouts"))) t = {false, 200, 1000, 15000};
    ch->port.timeouts = t;
}

std::string LineFailureNote(const ModemChannel& ch) {
    if (ch.lastError == 0) return {};
    if (ch.kind == ModemKind::kSocket && (ch.lastError == ECONNRESET || ch.lastError == EPIPE))
        return "\r\n\r\nThe modem server closed the connection.";
    std::string note = std::string("\r\n\r\n") + strerror(ch.lastError) + " on " + ch.portName;
    if (ch.lastError == EIO || ch.lastError == ENXIO || ch.lastError == ENODEV)
        note += " (the modem was unplugged or switched off)";
    return note;
}

bool ModemSend(ModemChannel* ch, std::string_view text) {
    PostProgress(SentLine(*ch, text));
    if (ch->fd < 0) return false;
    int err = 0;
    bool sent = ch->kind == ModemKind::kSocket
                    ? WriteIPModem(ch, text, WriteStallMs(*ch), &err)
                    : serial::WriteBounded(ch->fd, text.data(), text.size(), WriteStallMs(*ch),
                                           &err) == text.size();
    if (sent) return true;
    NoteFailure(ch, err);
    return false;
}

size_t ModemRead(ModemChannel* ch, std::string* reply, size_t capacity, unsigned timeoutSec) {
    reply->clear();
    if (capacity < 2 || ch->fd < 0) return 0;
    size_t room = capacity - 1;
    size_t posted = 0;
    int lines = 0;
    if (UseLegacyRead()) {
        reply->resize(room);
        size_t n = ReadFirstChunk(ch, reply, room, timeoutSec);
        PostAnswerLines(*ch, *reply, &posted, &lines, true);
        if (n == 0 && ch->lastError == 0) PostProgress("<< (no answer)");
        return n;
    }
    uint64_t deadline = serial::NowMs() + uint64_t(timeoutSec) * 1000;
    char buf[512];
    for (;;) {
        uint64_t now = serial::NowMs();
        if (now >= deadline) break;
        int err = 0;
        size_t want = std::min(sizeof buf, room - reply->size());
        ssize_t n;
        if (ch->kind == ModemKind::kSocket) {
            n = ReadSome(ch, buf, want, unsigned(deadline - now), &err);
        } else {
            if (!serial::WaitReadable(ch->fd, int(deadline - now), &err)) break;
            n = serial::ReadAvailable(ch->fd, buf, want, &err);
        }
        if (n < 0) {
            PostAnswerLines(*ch, *reply, &posted, &lines, true);
            NoteFailure(ch, err);
            return 0;
        }
        reply->append(buf, size_t(n));
        PostAnswerLines(*ch, *reply, &posted, &lines, false);
        if (ReplyHasFinal(*reply)) break;
        if (reply->size() >= room) break;  // full: no result code can follow in it
    }
    PostAnswerLines(*ch, *reply, &posted, &lines, true);
    if (reply->empty()) PostProgress("<< (no answer in " + std::to_string(timeoutSec) + " s)");
    return reply->size();
}

void DrainModemInput(ModemChannel* ch) {
    if (ch->fd < 0) return;
    char buf[1024];
    int err = 0;
    if (ch->kind == ModemKind::kSocket) {
        DrainIPModem(ch);
        return;
    }
    if (serial::WaitReadable(ch->fd, 100, &err))
        serial::ReadAvailable(ch->fd, buf, sizeof buf, &err);
}
