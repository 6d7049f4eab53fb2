// For the session fuzz targets: everything a message centre sends, written into one end of a
// socket pair and closed, then the client's calls run on the other end. Every wait ends,
// because the "centre" says nothing more.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Larger inputs than the socket pair holds without a reader are skipped.
constexpr size_t kMaxFeed = 200000;

template <class Client>
void FeedAsServer(const uint8_t* data, size_t size, Client client) {
    if (size > kMaxFeed) return;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return;
    int big = 1 << 20;
    setsockopt(sv[0], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (write(sv[1], data, size) == static_cast<ssize_t>(size)) {
        shutdown(sv[1], SHUT_WR);
        client(sv[0]);
    }
    close(sv[0]);
    close(sv[1]);
}
