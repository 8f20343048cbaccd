// What the machinery's tests share: a command run as a user runs it, and a file read whole.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "waiting.h"

// A command's status (as waitpid gives it) and everything it printed.
struct Ran {
    int status;
    std::string output;
};

// A make that runs the tests (make test SANITIZE=1) passes its variables down
// through MAKEFLAGS and the environment; each command here runs as a user runs it.
inline Ran run(const std::string& command)
{
    Ran r{-1, {}};
    xh::Waiting waiting("the command " + command);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return r;
    const std::string line = "unset MAKEFLAGS MFLAGS MAKELEVEL SANITIZE PREFIX DESTDIR; " + command;
    const pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        // A group of its own, which the case's bound ends whole; the
        // signals a user's shell starts with.
        setpgid(0, 0);
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        sigset_t blocked;
        sigemptyset(&blocked);
        sigprocmask(SIG_SETMASK, &blocked, nullptr);
        // No terminal to read: a group in the background would be stopped by it.
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0) dup2(none, 0);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    waiting.group(pid);
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        r.output.append(buf, static_cast<size_t>(n));
        waiting.output(std::string(buf, static_cast<size_t>(n)));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = status;
    return r;
}

// A file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
