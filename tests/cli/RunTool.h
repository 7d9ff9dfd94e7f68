#pragma once
// Runs the real quelvo-find binary for a test: no shell between, so
// arguments go through as bytes; standard output and error are captured.
#include "cli/ToolResult.h"
#include "support/TempTree.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace clitest {

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// asNobody: a superuser drops to the unprivileged user first, so that
// permissions bind. openFiles: when not 0, the child's limit on open files,
// soft and hard. processes: when not 0, the user's limit on processes and
// threads (binding only on a user other than root). The child keeps the
// test's environment (and so its trash).
inline Result RunTool(const std::vector<std::string>& args, bool asNobody = false,
                      rlim_t openFiles = 0, rlim_t processes = 0) {
    testsupport::TempTree io;
    const std::string outPath = io.Path("out"), errPath = io.Path("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (asNobody && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(126);
        if (openFiles != 0) {
            const struct rlimit limit { openFiles, openFiles };
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        if (processes != 0) {
            const struct rlimit limit { processes, processes };
            if (::setrlimit(RLIMIT_NPROC, &limit) != 0)
                ::_exit(126);
            // A sanitizer build's leak check runs on a thread of its own at
            // exit, which the limit denies: it would fail the program.
            const char* asan = std::getenv("ASAN_OPTIONS");
            const std::string options =
                std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "detect_leaks=0";
            ::setenv("ASAN_OPTIONS", options.c_str(), 1);
        }
        std::string tool = QUELVO_FIND_PATH;
        std::vector<std::string> copy = args;
        std::vector<char*> argv{tool.data()};
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

} // namespace clitest
