// What a test waits for, for the case's bound to say (no X in it, so that a
// test's shell helpers can use it beside GoogleTest).
#pragma once

#include <sys/types.h>

#include <string>

namespace xh {

// What the test is waiting for, while it waits: a case that runs past its
// bound (tests/bound.cpp) says the innermost, with the output of every child
// still running, then ends those children. Made on the stack around a wait.
class Waiting {
public:
    explicit Waiting(std::string what);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;
    // A process group started for the wait (a shell command's), ended with the case.
    void group(pid_t pgid);
    // What the command has printed so far.
    void output(const std::string& more);
};
// What a case past its bound says: what it waits for, since when, and what is
// running for it, with the end of each one's output; then that is ended.
std::string waitingReport();
void endChildren();

}  // namespace xh
