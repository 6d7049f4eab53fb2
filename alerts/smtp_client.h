// The alert mail's own SMTP client: one mail to a server, each command waiting for its reply
// (strict servers refuse pipelined commands), every wait bounded, optional SSL/TLS (STARTTLS when
// the server greets in plain text and offers it, else TLS from the first byte) and AUTH LOGIN.
// Every command and reply is handed to a progress function as it happens (the password masked),
// and a failure names the step and the server's reply. Used by the console's "Send Test" and by
// the gateway's alerts.
//
//   SmtpJob job;  job.server = "mail.example"; job.port = 25; job.sender = "gw@example";
//   job.recipients = {"ops@example"}; job.message = AlertMessageBlock(...);
//   SmtpOutcome out = SendSmtpMail(job, LoadSmtpTls(), ProgressFn, context);
//   if (!out.ok) show out.message;
#pragma once

#include <string>
#include <vector>

// The calls of the SSL/TLS library the client uses (libsmsssl.so).
struct SmtpTls {
    void* (*initSession)(int sock, char* reason) = nullptr;  // reason: 256 bytes
    void (*freeSession)(void* session) = nullptr;
    int (*send)(void* session, const void* data, int length) = nullptr;
    int (*recv)(void* session, void* buffer, int size) = nullptr;
    int (*dataPending)(void* session) = nullptr;
    // Bounds the session's next handshake, send or receive (milliseconds).
    void (*setTimeout)(void* session, int milliseconds) = nullptr;
    // Optional: one line describing the session, for the progress lines.
    int (*sessionInfo)(void* session, char* buffer, int size) = nullptr;
};

// libsmsssl.so from the program directory, loaded on first need with every call above (the
// description optional); null when the library or one of its calls is missing.
const SmtpTls* LoadSmtpTls();

struct SmtpJob {
    std::string server;  // name or address
    unsigned port = 25;
    bool useSsl = false;
    std::string user, password;  // AUTH LOGIN when user is not empty
    std::string sender;
    std::vector<std::string> recipients;
    std::string heloName;  // empty: this host's name, or "velmsms" when it has none
    std::string message;   // the block after DATA, lines joined by CR LF; the client ends it
};

// Waits in milliseconds: each step of the STARTTLS probe, every other command, the QUIT.
struct SmtpTimeouts {
    int probeMs = 5000;
    int commandMs = 15000;
    int quitMs = 10000;
};

struct SmtpOutcome {
    bool ok = false;
    std::string message;  // "Message submitted", or the failure as the user sees it
};

using SmtpProgressFn = void (*)(void* context, const std::string& line);

// Sends the mail; tls may be null (then SSL/TLS fails with a clear reason).
SmtpOutcome SendSmtpMail(const SmtpJob& job, const SmtpTls* tls, SmtpProgressFn progress,
                         void* context, const SmtpTimeouts& timeouts = SmtpTimeouts());

// This host's name as EHLO gives it: letters, digits, "-" and "." only; "velmsms" when there is
// none.
std::string LocalHostName();
