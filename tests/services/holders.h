// Other programs holding what a service or the console wants, for the tests: a listening port
// on loopback, and the event store held by a writer.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "libs/smsuser/eventlog.h"

// A listening socket on a free loopback port, standing for "another application". Not handed
// to the programs a test starts.
inline int HoldPort(unsigned* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, 1);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    *port = ntohs(sa.sin_port);
    return fd;
}

inline unsigned FreePort() {
    unsigned port = 0;
    close(HoldPort(&port));
    return port;
}

// Another process that holds the event store as a writer does (its exclusive lock), until
// End or the end of the scope.
struct StoreWriter {
    pid_t pid = -1;
    StoreWriter() {
        char path[512];
        EventLogPath(path, sizeof path);
        int p[2];
        if (pipe(p) != 0) return;
        pid = fork();
        if (pid == 0) {
            int fd = open(path, O_RDWR | O_CREAT, 0644);
            flock(fd, LOCK_EX);
            char c = 1;
            if (write(p[1], &c, 1) != 1) _exit(1);
            pause();
            _exit(0);
        }
        char c;
        if (read(p[0], &c, 1) != 1) pid = -1;
        close(p[0]);
        close(p[1]);
    }
    void End() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~StoreWriter() { End(); }
};
