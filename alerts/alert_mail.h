// The text of an alert mail: the recipient list, the checks an address must pass before it goes
// into an SMTP command or a header, the Date header and the body's date line, the message block
// sent after DATA and the MMSC's mail file. Shared by the console's test and the gateway's alerts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the mails are signed with in their X-Mailer header.
extern const char* const kAlertMailer;  // "Velm SMS/MMS Gateway v2015.10.21"

// A moment of local time, broken down, with the zone's offset east of UTC.
struct MailTime {
    int weekday = 0;  // 0 = Sunday
    int day = 1;      // 1..31
    int month = 0;    // 0 = January
    int year = 1970;
    int hour = 0, minute = 0, second = 0;
    long utcOffsetMinutes = 0;  // +60 for UTC+01:00
};
MailTime LocalMailTime();

// "Wed, 21 Oct 2015 14:05:09 +0100"
std::string MailDate(const MailTime& t);
// The body's date line: "October 21, 2015 @ 14:05".
std::string MailLongDateTime(const MailTime& t);

// The addresses of "Send Alerts To:", split at commas, blanks around each one dropped, empty
// entries skipped.
std::vector<std::string> SplitRecipients(std::string_view list);

// Longest address accepted (the SMTP limit for a path is 256 octets with its brackets).
constexpr size_t kMaxAddressLength = 254;

// Null when the address can go into "MAIL FROM:<...>", "RCPT TO:<...>" and a header line as it
// is; else why not. A line break there would let the text add commands or headers of its own.
const char* AddressProblem(std::string_view address);

// The subject of the console's test alert (two blanks after the colon, as the gateway writes it).
extern const char* const kTestAlertSubject;  // "Subject:  VelmSMS Alert - Information"
// The body of the test alert, before its date line.
extern const char* const kTestAlertBody;  // "This is a test alert message"

// The message block sent after DATA, lines joined by CR LF (the client ends it): From, To (every
// recipient joined by ", "), Date, X-Mailer, the subject line, an empty line, the body lines and
// the date-and-time line.
std::string AlertMessageBlock(const std::string& sender, const std::vector<std::string>& recipients,
                              const MailTime& t, std::string_view subjectLine,
                              std::string_view body);

// The MMSC's mail file for one recipient, every line ended by CR LF: To, X-MMSC-RCPT-TO, Date,
// From, X-Mailer, the subject line, an empty line, the body lines and the date-and-time line.
std::string MmscAlertFileText(const std::string& recipient, const std::string& sender,
                              const MailTime& t, std::string_view subjectLine,
                              std::string_view body);

// Standard base64 with "=" padding (AUTH LOGIN).
std::string Base64(std::string_view bytes);
