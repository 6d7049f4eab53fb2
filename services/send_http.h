// Sending an outbound request over an HTTP connection: the request is the connection's URL
// template (TemplateText for text, TemplateBinary for binary data and, unless UnicodeAsText is
// set, for text outside the GSM alphabet as UCS-2 hex with dcs 8) sent as a GET under RootURL, or,
// for a connection whose ServerType names a template directory, that template's request (method,
// URL, body, content type, extra headers) and answer rules (docs/http-templates.md). Placeholders
// are filled URL-encoded in the URL, and in a body as its content type needs. Over TLS when
// UseSSL is set, through HTTPProxy when one is set (a tunnel for https), with Basic authorization
// when HTTPUseAuth is set.
//
// The answer: a success status (SuccessStatus, default 200-299) whose body holds SuccessText
// (when given) and not ErrorText is sent, with the message id after MessageIDAfter when given. A
// server that cannot be reached, hangs, or answers 408, 429 or 5xx is tried again, as is a
// refused login (401, 403, 407), which also marks the connection down; any other answer fails
// the message with the status and the first line of the body.
//
// VELMSMS_HTTP_TIMEOUT_MS (service environment) bounds each wait for the server (default 30000).
#pragma once

#include <string>
#include <string_view>

#include "services/outbound.h"

SendOutcome SendHttp(const std::string& connection, const SmsFileRecord& request);

// Placeholder filling and its encodings, for tests.
// kHeader: as it stands, but a line break or NUL (which would end the header and start another)
// becomes a blank.
enum class FieldEncoding { kUrl, kJson, kRaw, kHeader };
std::string EncodeField(std::string_view value, FieldEncoding how);
// Replaces every "@@Name@@" of values (names compared without regard to case); an unknown
// placeholder stays as it is.
struct Placeholder {
    const char* name;
    std::string value;
};
std::string FillTemplate(std::string_view tmpl, const Placeholder* values, size_t count,
                         FieldEncoding how);
// "200-299", "200,202": whether status is listed (empty: 200-299).
bool StatusListed(std::string_view list, int status);
