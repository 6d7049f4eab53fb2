// The web interface's own pages: the login against the account store, and the page that
// queues one message as a request file in the outbound queue.
#pragma once

#include "platform/httpd.h"

// Answers the interface's own pages (login, message form, send, logout); with WebAuth on, a
// request without a signed-in session gets the login page.
void ServeWebPage(const httpd::Request& req, bool ssl, httpd::Response* resp);

// Writes one outbound request file for the message into the outbound queue (a temporary name
// first, renamed when complete) and wakes the service. False with a reason the user can act on.
bool QueueWebMessage(const std::string& phone, const std::string& text, const std::string& sender,
                     const std::string& account, const std::string& peer, std::string* fileName,
                     std::string* why);
