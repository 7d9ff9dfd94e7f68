#pragma once
// Runs quelvo-find in this process: standard output and error go to
// in-memory files that are read back afterwards, as bytes.
#include "cli/FindCommand.h"
#include "cli/ToolResult.h"

#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace clitest {

inline std::string ReadBack(int fd) {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

inline Result RunCommand(const std::vector<std::string>& args) {
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    if (out < 0 || err < 0)
        throw std::runtime_error("memfd_create failed");
    Result r;
    r.exit = RunQuelvoFind(args, CommandStreams{out, err});
    r.out = ReadBack(out);
    r.err = ReadBack(err);
    ::close(out);
    ::close(err);
    return r;
}

} // namespace clitest
