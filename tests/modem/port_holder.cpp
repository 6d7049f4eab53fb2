// A second program that takes a serial port the way the console and the gateway do (lock file
// and exclusive mode), for the tests that show a port in use: holds the port given as its
// argument, prints "HELD <pid>" (or "FAILED <errno>"), and lets go on SIGTERM or after a minute.
// Killed with SIGKILL it leaves its lock file behind, as a crashed program would.
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include "platform/serial.h"

namespace {
volatile sig_atomic_t g_stop = 0;
void Stop(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    signal(SIGTERM, Stop);
    serial::Port port;
    serial::OpenFailure why;
    if (!serial::Open(argv[1], &port, &why)) {
        printf("FAILED %d\n", why.err);
        fflush(stdout);
        return 1;
    }
    printf("HELD %d\n", static_cast<int>(getpid()));
    fflush(stdout);
    for (int i = 0; i < 600 && !g_stop; ++i) usleep(100000);
    serial::Close(&port);
    return 0;
}
