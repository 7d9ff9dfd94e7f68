#pragma once
// quelvo-find held in the middle of a removal, for tests that stop or kill
// it there. Needs QUELVO_FIND_PATH.
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

// quelvo-find removing duplicates under dir with option, its listing going
// into a pipe of one page that nobody reads until it blocks, its messages into errPath.
class BlockedTool {
public:
    BlockedTool(const std::string& dir, const std::string& errPath,
                const std::string& option = "delete", const std::vector<std::string>& extra = {}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(fds[1], F_SETPIPE_SZ, 4096) <= 0)
            return;
        out_ = fds[0];
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], 1);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, 2);
            std::vector<std::string> args = {QUELVO_FIND_PATH, "-q", "--delete", option};
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(dir);
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
    }
    ~BlockedTool() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    BlockedTool(const BlockedTool&) = delete;
    BlockedTool& operator=(const BlockedTool&) = delete;

    // Waits until the tool sits in a write to its full standard output.
    // "" when it does; otherwise why not.
    std::string WaitUntilBlocked() const {
        if (pid_ <= 0)
            return "the tool could not be started";
        const std::string syscallFile = "/proc/" + std::to_string(pid_) + "/syscall";
        const std::string blocked = std::to_string(SYS_write) + " 0x1 ";
        for (;;) {
            std::ifstream in(syscallFile);
            std::string now;
            std::getline(in, now);
            if (now.rfind(blocked, 0) == 0)
                return {};
            if (now.empty())
                return "this kernel does not show a process's current system call";
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) != 0)
                return "the tool ended before it blocked";
            ::sched_yield();
        }
    }
    void Signal(int signal) const { ::kill(pid_, signal); }
    // Waits for the tool to end; its status.
    int Reap() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // Reads the listing to its end (the tool may go on meanwhile), then
    // reaps the tool if that was not done before; returns the listing.
    std::string ReadToEnd(int& status) {
        std::string out;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(out_, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<std::size_t>(n));
        if (pid_ > 0)
            status = Reap();
        return out;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

} // namespace testsupport
