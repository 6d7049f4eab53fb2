// The stand-in gateway's web interface, on the project's HTTP server (platform/httpd): served
// on [SMSGW] WebPort and, with the server certificate, on WebPortSSL (SSLRedirect sends the
// plain port's visitors to the SSL port), on the configured IPAddress. Clients outside the
// [IPRestrictions] allowed list or on its blocked list are refused; with WebAuth on, the pages
// ask for an account of the account store first. It has a login and a page that queues one
// message as a request file in the outbound queue: the console's window onto the service.
#pragma once

#include "platform/httpd.h"

// Other handlers of the web interface (PHP pages): a route answers the requests whose path
// begins with its prefix. Routes are tried in the order they were added, after the allow and
// block check and before the login is asked for, so a route decides its own access. A route
// answers false to pass the request on to the next route and the interface's own pages.
using WebRouteFn = bool (*)(const httpd::Request& req, httpd::Response* resp);
void AddWebInterfaceRoute(const char* pathPrefix, WebRouteFn fn);

// The stand-in's port hooks: fd is a listening socket on the web port (or the SSL web port)
// that the interface now owns; -1 ends what was served on that port.
void WebInterfaceListening(int fd, const char* address, unsigned port);
void WebInterfaceSslListening(int fd, const char* address, unsigned port);
// Ends both servers (the service stops).
void StopWebInterface();

// What the interface answers a request, whichever port it came on (ssl: the SSL port); the
// allow and block check runs first. For tests and the servers above.
void HandleWebRequest(const httpd::Request& req, bool ssl, httpd::Response* resp);
// The allow and block check alone: false with the refusal in *resp.
bool WebClientAllowed(const httpd::Request& req, httpd::Response* resp);
