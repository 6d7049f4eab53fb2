// The SMTP dialogue of an alert mail, over a socket of the support library and, when asked, a
// session of the SSL/TLS library.
#include "alerts/smtp_client.h"

#include <fstream>
#include <string_view>

#include "alerts/alert_mail.h"
#include "alerts/smtp_reply.h"
#include "libs/smsuser/sockets.h"
#include "libs/wire/wire.h"

namespace {

// After QUIT the server closes at once; a failed dialogue does not wait for it.
constexpr int kCloseAfterQuitMs = 2000;

struct Link {
    int sock = -1;
    void* ssl = nullptr;
    const SmtpTls* tls = nullptr;
    std::string pending;  // bytes received after the last reply taken
    SmtpProgressFn progress = nullptr;
    void* context = nullptr;
};

void Say(Link* l, const std::string& line) {
    if (l->progress) l->progress(l->context, line);
}

// A reply, or why there was none.
struct Reply {
    bool success = false;
    std::string text;     // the reply's lines (CR LF removed), when one came
    std::string problem;  // "no reply within 15 seconds", ... when none came
    bool timedOut = false;
};

std::string Seconds(int ms) {
    int s = (ms + 999) / 1000;
    return std::to_string(s) + (s == 1 ? " second" : " seconds");
}

// One read with the time left; appends to pending. Returns the wire result.
wire::Io ReadSome(Link* l, long long deadline) {
    if (l->ssl == nullptr) return wire::ReceiveSome(l->sock, &l->pending, deadline);
    long long left = deadline - wire::NowMs();
    bool buffered = l->tls->dataPending(l->ssl) > 0;
    if (left <= 0 && !buffered) return wire::Io::kTimeout;
    l->tls->setTimeout(l->ssl, left > 0 ? static_cast<int>(left) : 1);
    char buf[4096];  // at least 1024 bytes per read of a session
    int n = l->tls->recv(l->ssl, buf, sizeof buf);
    if (n > 0) {
        l->pending.append(buf, static_cast<size_t>(n));
        return wire::Io::kOk;
    }
    if (n == 0) return wire::Io::kClosed;
    return n == -2 ? wire::Io::kTimeout : wire::Io::kFailed;
}

Reply WaitReply(Link* l, int timeoutMs) {
    Reply r;
    // The wait starts again whenever data arrives.
    long long deadline = wire::NowMs() + timeoutMs;
    for (;;) {
        SmtpReply parsed = ParseSmtpReply(l->pending);
        if (parsed.state != SmtpReplyState::kIncomplete) {
            r.success = parsed.state == SmtpReplyState::kSuccess;
            r.text = ReplyLinesForDisplay(std::string_view(l->pending).substr(0, parsed.length));
            l->pending.erase(0, parsed.length);
            size_t start = 0;
            while (start <= r.text.size()) {
                size_t nl = r.text.find('\n', start);
                Say(l, "S: " + r.text.substr(start, nl == std::string::npos ? nl : nl - start));
                if (nl == std::string::npos) break;
                start = nl + 1;
            }
            return r;
        }
        if (l->pending.size() >= kSmtpReplyLimit) {
            r.problem = "the reply is longer than 1 MB";
            break;
        }
        size_t before = l->pending.size();
        wire::Io io = ReadSome(l, deadline);
        if (l->pending.size() > before) {
            BlankNulBytes(&l->pending[before], l->pending.size() - before);
            deadline = wire::NowMs() + timeoutMs;
        }
        if (io == wire::Io::kOk) continue;
        r.timedOut = io == wire::Io::kTimeout;
        if (r.timedOut)
            r.problem = "no reply within " + Seconds(timeoutMs);
        else if (io == wire::Io::kClosed)
            r.problem = "the server closed the connection";
        else
            r.problem = "the connection failed";
        break;
    }
    Say(l, "(" + r.problem + ")");
    return r;
}

bool SendLine(Link* l, const std::string& text, const std::string& shown, int timeoutMs) {
    Say(l, "C: " + shown);
    std::string data = text + "\r\n";
    if (l->ssl != nullptr) {
        l->tls->setTimeout(l->ssl, timeoutMs);
        return l->tls->send(l->ssl, data.data(), static_cast<int>(data.size())) ==
               static_cast<int>(data.size());
    }
    return wire::SendAll(l->sock, data, wire::NowMs() + timeoutMs) == wire::Io::kOk;
}

// A command and its reply; shown is the command as the progress lines show it.
Reply Command(Link* l, const std::string& text, const std::string& shown, int timeoutMs) {
    if (!SendLine(l, text, shown, timeoutMs)) {
        Reply r;
        r.problem = "the command could not be sent";
        Say(l, "(" + r.problem + ")");
        return r;
    }
    return WaitReply(l, timeoutMs);
}
Reply Command(Link* l, const std::string& text, int timeoutMs) {
    return Command(l, text, text, timeoutMs);
}

// "RCPT TO:<ops@example>: 550 no such user" for a failure message.
std::string Detail(const std::string& step, const Reply& r) {
    std::string what = r.problem.empty() ? r.text : r.problem;
    for (char& c : what)
        if (c == '\n') c = ' ';
    return "\r\n\r\n" + step + ": " + what;
}

// Lines beginning with "." are doubled so that none ends the data early.
std::string DotStuffed(const std::string& block) {
    std::string out;
    out.reserve(block.size() + 8);
    bool lineStart = true;
    for (char c : block) {
        if (lineStart && c == '.') out.push_back('.');
        out.push_back(c);
        lineStart = c == '\n';
    }
    return out;
}

void Close(Link* l, int waitMs) {
    if (l->ssl != nullptr) l->tls->freeSession(l->ssl);
    l->ssl = nullptr;
    if (l->sock >= 0) IPV6CloseSocket(l->sock, waitMs);
    l->sock = -1;
}

SmtpOutcome Fail(Link* l, std::string message) {
    Close(l, 0);
    SmtpOutcome out;
    out.message = std::move(message);
    return out;
}

bool TlsUsable(const SmtpTls* tls) {
    return tls && tls->initSession && tls->freeSession && tls->send && tls->recv &&
           tls->dataPending && tls->setTimeout;
}

// The STARTTLS probe and the handshake. Returns an empty text on success with *upgraded set when
// the session replaced a plain-text dialogue, else the reason for the failure message.
std::string StartTls(Link* l, const std::string& helo, const SmtpTimeouts& t, bool* upgraded,
                     bool* greetingRefused, Reply* greeting) {
    *upgraded = false;
    *greetingRefused = false;
    Reply g = WaitReply(l, t.probeMs);
    bool silent = g.timedOut && l->pending.empty();
    if (!silent) {
        // A server that greets in plain text must offer STARTTLS: a handshake sent into a
        // plain-text dialogue would only fail with a confusing reason.
        if (!g.problem.empty()) return "greeting: " + g.problem;
        if (!g.success) {
            *greetingRefused = true;
            *greeting = g;
            return std::string();
        }
        Reply e = Command(l, "EHLO " + helo, t.probeMs);
        if (!e.success) return "EHLO " + helo + ": " + (e.problem.empty() ? e.text : e.problem);
        if (!EhloOffers(e.text, "STARTTLS")) return "the server does not offer STARTTLS";
        Reply s = Command(l, "STARTTLS", t.probeMs);
        if (!s.success) return "STARTTLS: " + (s.problem.empty() ? s.text : s.problem);
        *upgraded = true;
        // Whatever arrived after the server's go-ahead was sent before the session existed and
        // must not be taken as if it came through it.
        l->pending.clear();
    } else {
        Say(l, "(no greeting: the server speaks SSL/TLS from the start)");
    }
    if (!TlsUsable(l->tls)) return "the SSL/TLS library is not available";
    Say(l, "Starting SSL/TLS...");
    char reason[256] = "";
    l->ssl = l->tls->initSession(l->sock, reason);
    reason[sizeof reason - 1] = '\0';
    if (l->ssl == nullptr) return reason[0] ? reason : "SSL/TLS handshake failed";
    char info[256] = "";
    if (l->tls->sessionInfo && l->tls->sessionInfo(l->ssl, info, sizeof info) > 0) {
        info[sizeof info - 1] = '\0';
        Say(l, std::string("SSL/TLS: ") + info);
    }
    return std::string();
}

}  // namespace

std::string LocalHostName() {
    std::ifstream in("/proc/sys/kernel/hostname");
    std::string name;
    std::getline(in, name);
    std::string clean;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.')
            clean.push_back(c);
    return clean.empty() || clean != name ? "velmsms" : clean;
}

SmtpOutcome SendSmtpMail(const SmtpJob& job, const SmtpTls* tls, SmtpProgressFn progress,
                         void* context, const SmtpTimeouts& t) {
    Link link;
    Link* l = &link;
    l->tls = tls;
    l->progress = progress;
    l->context = context;
    const std::string server = job.server + ":" + std::to_string(job.port);
    const std::string helo = job.heloName.empty() ? LocalHostName() : job.heloName;

    // Nothing that could break a command line goes out.
    for (const std::string* a : {&job.sender, &job.user, &job.password, &helo})
        if (a->find_first_of("\r\n") != std::string::npos)
            return Fail(l, "A line break cannot be sent to the SMTP server");
    if (AddressProblem(job.sender) != nullptr)
        return Fail(l, "SMTP Server rejected sender address:  " + job.sender + "\r\n\r\n" +
                           "The address cannot be sent: " + AddressProblem(job.sender));
    for (const std::string& r : job.recipients)
        if (AddressProblem(r) != nullptr)
            return Fail(l, "SMTP Server rejected recipient address:  " + r + "\r\n\r\n" +
                               "The address cannot be sent: " + AddressProblem(r));

    Say(l, "Connecting to " + server + "...");
    l->sock = IPV6OpenSocket(0, 0);
    int r = l->sock < 0 ? -1
            : job.port == 0 || job.port > 65535
                ? IPV6_ERR_ARGUMENT
                : IPV6ConnectToINetServer(l->sock, job.server.c_str(),
                                          static_cast<unsigned short>(job.port));
    if (r != 0) {
        std::string why = l->sock < 0 ? "no socket" : IPV6SocketErrorText(r);
        Say(l, "(" + why + ")");
        return Fail(l, "Unable to connect to SMTP server " + server + "\r\n\r\n" + why);
    }
    Say(l, "Connected");

    bool upgraded = false;
    Reply greeting;
    bool greetingRefused = false;
    if (job.useSsl) {
        std::string why = StartTls(l, helo, t, &upgraded, &greetingRefused, &greeting);
        if (!why.empty())
            return Fail(l, "SSL Connection failed for SMTP server " + server + " (" + why + ")");
    }
    if (!upgraded) {
        if (!greetingRefused) greeting = WaitReply(l, t.commandMs);
        if (!greeting.success)
            return Fail(l, "SMTP server " + server + " did not accept the connection" +
                               Detail("greeting", greeting));
    }

    // AUTH is an extension: a login needs EHLO also on a plain connection (HELO when the server
    // knows no EHLO).
    bool ehlo = l->ssl != nullptr || !job.user.empty();
    std::string hello = (ehlo ? "EHLO " : "HELO ") + helo;
    Reply h = Command(l, hello, t.commandMs);
    if (!h.success && ehlo && !upgraded && h.problem.empty()) {
        hello = "HELO " + helo;
        h = Command(l, hello, t.commandMs);
    }
    if (!h.success && !upgraded)
        return Fail(l, "SMTP Server rejected " + hello.substr(0, 4) + Detail(hello, h));

    if (!job.user.empty()) {
        std::string step = "AUTH LOGIN";
        Reply a = Command(l, "AUTH LOGIN", t.commandMs);
        if (a.success) {
            step = "user name";
            a = Command(l, Base64(job.user), Base64(job.user), t.commandMs);
        }
        if (a.success) {
            step = "password";
            a = Command(l, Base64(job.password), "********", t.commandMs);
        }
        if (!a.success)
            return Fail(l, "SMTP Authentication failed.  User name and/or password incorrect." +
                               Detail(step, a));
    }

    std::string mail = "MAIL FROM:<" + job.sender + ">";
    Reply m = Command(l, mail, t.commandMs);
    if (!m.success)
        return Fail(l, "SMTP Server rejected sender address:  " + job.sender + Detail(mail, m));
    for (const std::string& rcpt : job.recipients) {
        std::string cmd = "RCPT TO:<" + rcpt + ">";
        Reply rr = Command(l, cmd, t.commandMs);
        if (!rr.success)
            return Fail(l, "SMTP Server rejected recipient address:  " + rcpt + Detail(cmd, rr));
    }
    Reply d = Command(l, "DATA", t.commandMs);
    if (!d.success) return Fail(l, "SMTP Server rejected message submission" + Detail("DATA", d));

    // The block, its last line's end and the terminator go out in one write.
    std::string block = DotStuffed(job.message);
    size_t start = 0;
    while (start < block.size()) {
        size_t nl = block.find("\r\n", start);
        Say(l, "C: " + block.substr(start, nl == std::string::npos ? nl : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 2;
    }
    Reply e = Command(l, block + "\r\n\r\n.", ".", t.commandMs);
    if (!e.success) return Fail(l, "SMTP Server rejected message" + Detail("end of data", e));

    Command(l, "QUIT", t.quitMs);
    Close(l, kCloseAfterQuitMs);
    SmtpOutcome out;
    out.ok = true;
    out.message = "Message submitted";
    return out;
}
