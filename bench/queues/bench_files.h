// What the queue benchmarks share: writing a small file that must exist, and running a plain
// tool with its output to /dev/null or read back.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

inline void WriteSmall(const std::string& path, const std::string& body) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, body.data(), body.size()) != ssize_t(body.size())) {
        perror(path.c_str());
        exit(1);
    }
    close(fd);
}

// Runs a program with its output to /dev/null (or to a pipe that is read and returned).
inline std::string Run(const std::vector<std::string>& args, bool capture = false) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (capture) {
        if (pipe(fds) != 0) exit(1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) exit(1);
    posix_spawn_file_actions_destroy(&actions);
    std::string out;
    if (capture) {
        close(fds[1]);
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        close(fds[0]);
    }
    int status;
    waitpid(pid, &status, 0);
    return out;
}

// A request file as the gateway writes it; a tenth have been retried.
inline std::string RequestBody(int i) {
    std::string body = "[SMS]\r\nPhoneNumber=+4479" + std::to_string(10000000 + i) +
                       "\r\nSender=VELM\r\nData=Your code is " + std::to_string(i % 9973) +
                       ". It expires in 10 minutes.\r\nSubmitUser=user" + std::to_string(i % 50) +
                       "\r\nSubmittedBy=127.0.0.1\r\nSMSCRoute=SMPP - host:2775\r\n";
    if (i % 10 == 0) body += "[ErrorDetail]\r\nRetryCount=2\r\nLastErrorInfo=Throttled\r\n";
    return body;
}
