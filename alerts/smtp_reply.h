// Reading an SMTP server's reply out of the bytes received so far: single-line and multi-line
// replies ("250-first" ... "250 last"), the success rule, and the pieces of an EHLO reply the
// client looks at. Pure functions over text, so that a fuzzer can drive them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Collection stops once this many bytes are held without a complete reply.
constexpr size_t kSmtpReplyLimit = 1048576;

enum class SmtpReplyState {
    kIncomplete,  // no final line yet: receive more
    kSuccess,     // the final line begins with 2, 3 or 0
    kFailure,     // any other final line
};

struct SmtpReply {
    SmtpReplyState state = SmtpReplyState::kIncomplete;
    int code = 0;       // the final line's three digits
    size_t length = 0;  // bytes up to and including the final line's end
};

// Looks for the first final line: a complete line (ended by LF, with or without CR) that begins
// with three digits followed by a blank or the line's end. Lines whose fourth character is "-"
// continue a multi-line reply; lines of any other shape are passed over.
SmtpReply ParseSmtpReply(std::string_view received);

// NUL bytes a server sends are kept as blanks, so that the reply stays one text.
void BlankNulBytes(char* data, size_t length);

// The lines of a reply as one progress text each: CR and LF removed, other control bytes shown as
// blanks (a line ends at its LF).
std::string ReplyLinesForDisplay(std::string_view reply);

// True when an EHLO reply lists the keyword (STARTTLS, AUTH) as an extension, ignoring case.
bool EhloOffers(std::string_view reply, std::string_view keyword);
