// The stand-in gateway's SMPP server, plain on SMPPPort and TLS on SMPPPortSSL with the gateway's
// server certificate; clients outside the [IPRestrictions] allowed list or on its blocked list
// are hung up on. It binds clients against the account store (name, password
// and the account's SMPP login flag), keeps one locked flag file per bound session so that the
// console can list live clients, and ends the sessions of an account whose SMPP login was
// switched off (or that was removed) within seconds. An account has at most [SMSGW]
// SMPPServerMaxConnectionsPerUser bound sessions (4 when unset), and a bound client silent for
// SMPPServerEnquireLink seconds (120 when unset) is unbound. It answers enquire_link and unbind; it
// sends no messages, so every other request is refused.
#pragma once

struct SmppServer;

// A server with no sessions yet; null when it cannot be started.
SmppServer* StartSmppServer();
// Serves a client connection accepted on the SMPP port (tls: the SMPP SSL port, whose session
// starts with the TLS handshake); the server owns fd from here on. peerIp is the client's
// address as text (the session's origin).
void SmppServerAccept(SmppServer* server, int fd, const char* peerIp, bool tls = false);
// Ends every session (their flag files go) and frees the server.
void StopSmppServer(SmppServer* server);

// The gateway's own server, for the stand-in's accept loop: started with its first connection.
void ServeSmppConnection(int fd, const char* peerIp);
void ServeSmppSslConnection(int fd, const char* peerIp);
// Ends the sessions of that server when the service stops (nothing when it never started).
void EndSmppSessions();
