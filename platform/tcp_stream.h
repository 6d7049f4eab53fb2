// A connected TCP socket that carries an interactive byte stream (an IP modem's AT dialogue):
// each small write goes out at once, and reads and writes never block, so that every wait on it
// stays bounded by poll.
#pragma once

namespace tcp {

// Non-blocking mode, no Nagle delay (TCP_NODELAY) and the smallest send buffer the system
// allows, so that a write to a server that stopped reading stalls soon and is seen. False
// (errno in *err) when the socket refused one of them.
bool MakeInteractive(int fd, int* err);

}  // namespace tcp
