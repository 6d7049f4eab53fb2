// The web interface's own pages: the login against the account store, and the page that
// queues one message as a request file in the outbound queue. [SMSGW] WebMenu shows the menu,
// WebDisplaySender and WebDisplayRoute the sender and connection fields.
#pragma once

#include <string>

#include "platform/httpd.h"

// Answers the interface's own pages (login, message form, send, logout); with WebAuth on, a
// request without a signed-in session gets the login page. cookie names the session cookie
// (after the port: browsers send a host's cookies to all its ports, so two gateways or two
// ports of one host must not share one name).
void ServeWebPage(const httpd::Request& req, bool ssl, const std::string& cookie,
                  httpd::Response* resp);

// One message from the form: the recipient, the text, and the sender and connection when the
// interface offers them ([SMSGW] WebDisplaySender, WebDisplayRoute).
struct WebMessage {
    std::string phone, text, sender, route, account, peer;
};

// Writes one outbound request file for the message into the outbound queue (a temporary name
// first, renamed when complete) and wakes the service. False with a reason the user can act on:
// a number that is not one, an empty or too long text, a sender with a line break (it would add
// keys to the file), a connection the gateway does not have.
bool QueueWebMessage(const WebMessage& m, std::string* fileName, std::string* why);
