// Outgoing TCP connections for the console and the protocol libraries: one socket call to open
// (optionally bound to a local port) and one to connect it to a host name, IPv4 or IPv6 address.
// C calls of the support library (libsmsuser.so).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Failure codes of IPV6ConnectToINetServer besides positive errno values.
#define IPV6_ERR_ARGUMENT (-1)  // bad socket or empty host
#define IPV6_ERR_RESOLVE (-2)   // the host name could not be resolved
#define IPV6_ERR_ANDROID (-3)   // no discovered Android device has this "velmsmsmodem_" name

// Opens a TCP socket, dual-stack (IPv6 with IPv4-mapped addresses) where the system has IPv6,
// else IPv4, bound to localPort when it is not 0. reserved must be 0. Returns the socket or -1
// (errno tells why, e.g. EADDRINUSE for a busy local port).
int IPV6OpenSocket(int reserved, unsigned short localPort);

// Connects an open socket to host:port. host is a name, a dotted IPv4 address or an IPv6
// address with or without square brackets; a "#n" suffix (which keeps two connection names to
// one server apart) is cut off before the name is resolved. Every address of the name is
// tried in turn, each for at most the connect timeout, all together for at most twice that.
// "velmsmsmodem_" followed by an Android device name (port 0) reaches that discovered device
// (see mdns.h); followed by "address:port" it reaches that address. Returns
// 0 when connected, otherwise a positive errno value (ECONNREFUSED, ETIMEDOUT, ...) or one of
// IPV6_ERR_*. The socket keeps its number; on success it is in blocking mode.
int IPV6ConnectToINetServer(int sock, const char* host, unsigned short port);

// Sets the per-address connect timeout in milliseconds (default 15000; values below 100 are
// raised to 100). Process-wide.
void IPV6SetConnectTimeout(int milliseconds);

// A short English text for a result of IPV6ConnectToINetServer ("Connection refused",
// "Host name not found", ...). Never null.
const char* IPV6SocketErrorText(int code);

// The host name (without "#n" suffix or brackets) and port that the socket was last connected
// to through IPV6ConnectToINetServer, as long as it is still connected to that peer. Lets the
// TLS library use the name for server name indication and certificate checks. Returns 1 and
// fills host (cut to size-1) when known, else 0.
int IPV6GetSocketHost(int sock, char* host, unsigned long size, unsigned short* port);

// Closes a socket the polite way: when it is connected, shuts down its sending side, reads and
// discards what still arrives until the peer closes or waitMs milliseconds pass (connection
// tests use 5000), then closes it. Returns 0, or -1 for an invalid socket.
int IPV6CloseSocket(int sock, int waitMs);

#ifdef __cplusplus
}
#endif
