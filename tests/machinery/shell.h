// What the machinery's tests share: a command run as a user runs it, and a file read whole.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// A command's status (as pclose gives it) and everything it printed.
struct Ran {
    int status;
    std::string output;
};

// A make that runs the tests (make test SANITIZE=1) passes its variables down
// through MAKEFLAGS and the environment; each command here runs as a user runs it.
inline Ran run(const std::string& command)
{
    Ran r{-1, {}};
    FILE* p = popen(("unset MAKEFLAGS MFLAGS MAKELEVEL SANITIZE PREFIX DESTDIR; " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
    r.status = pclose(p);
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
