#include "removal/Verification.h"

#include "ResStrings.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr auto kPumpInterval = std::chrono::milliseconds(15);

using Fd = platform::UniqueFd;

int OpenForCompare(const std::string& path) {
    // No following of links and no blocking on a FIFO that took a file's place.
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Reads up to size bytes, fewer only at the end of the file; -1 on error.
ssize_t ReadFull(int fd, unsigned char* buf, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

enum class Compare { Equal, Differs, Unreadable };

Compare CompareContents(int a, int b, const std::function<void()>& pump, int& err) {
    std::vector<unsigned char> bufA(kBlock), bufB(kBlock);
    // The first block always pumps: a run over many duplicates then keeps
    // the window alive even when no single comparison is long.
    std::chrono::steady_clock::time_point last{};
    for (;;) {
        const ssize_t na = ReadFull(a, bufA.data(), kBlock);
        const ssize_t nb = na < 0 ? 0 : ReadFull(b, bufB.data(), kBlock);
        if (na < 0 || nb < 0) {
            err = errno;
            return Compare::Unreadable;
        }
        if (na != nb || std::memcmp(bufA.data(), bufB.data(), static_cast<std::size_t>(na)) != 0)
            return Compare::Differs;
        if (na == 0)
            return Compare::Equal;
        if (pump) {
            const auto now = std::chrono::steady_clock::now();
            if (now - last >= kPumpInterval) {
                pump();
                last = now;
            }
        }
    }
}

std::string Refuse(const Zoek_Rec& duplicate, const std::string& reason) {
    return FillText(ResStrings::RemovalRefused, {duplicate.FileName, reason});
}

} // namespace

std::string FillText(const char* format, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (const char* c = format; *c; ++c) {
        if (c[0] == '%' && c[1] == 's' && next != args.end()) {
            out += *next++;
            ++c;
        } else {
            out += *c;
        }
    }
    return out;
}

std::optional<std::string> CheckBeforeRemoval(const Zoek_Rec& kept, const Zoek_Rec& duplicate,
                                              bool filesMode, const std::function<void()>& pump) {
    const std::string& keptName = kept.FileName;
    if (kept.FileName == duplicate.FileName)
        return Refuse(duplicate, FillText(ResStrings::RefusedSameFile, {keptName}));
    struct stat keptSt {};
    if (::lstat(keptName.c_str(), &keptSt) != 0)
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptGone, {keptName}));
    struct stat dupSt {};
    const bool dupThere = ::lstat(duplicate.FileName.c_str(), &dupSt) == 0;
    if (dupThere && dupSt.st_dev == keptSt.st_dev && dupSt.st_ino == keptSt.st_ino)
        return Refuse(duplicate, FillText(ResStrings::RefusedSameFile, {keptName}));
    if (!filesMode)
        return std::nullopt; // a missing duplicate fails in the removal step itself

    if (!S_ISREG(keptSt.st_mode))
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptNotFile, {keptName}));
    if (!dupThere || !S_ISREG(dupSt.st_mode))
        return Refuse(duplicate, ResStrings::RefusedNotFile);
    if (keptSt.st_size != dupSt.st_size)
        return Refuse(duplicate, FillText(ResStrings::RefusedDiffers, {keptName}));

    Fd a(OpenForCompare(keptName));
    if (!a.valid())
        return Refuse(duplicate,
                      FillText(ResStrings::RefusedUnreadable, {keptName, std::strerror(errno)}));
    Fd b(OpenForCompare(duplicate.FileName));
    if (!b.valid())
        return Refuse(duplicate,
                      FillText(ResStrings::RefusedUnreadable, {keptName, std::strerror(errno)}));
    // What we opened must be what we looked at: a swap in between would make
    // the comparison speak for the wrong files.
    struct stat fa {
    }, fb{};
    if (::fstat(a.get(), &fa) != 0 || ::fstat(b.get(), &fb) != 0)
        return Refuse(duplicate,
                      FillText(ResStrings::RefusedUnreadable, {keptName, std::strerror(errno)}));
    if (fa.st_dev != keptSt.st_dev || fa.st_ino != keptSt.st_ino || !S_ISREG(fa.st_mode))
        return Refuse(duplicate, FillText(ResStrings::RefusedKeptNotFile, {keptName}));
    if (fb.st_dev != dupSt.st_dev || fb.st_ino != dupSt.st_ino || !S_ISREG(fb.st_mode))
        return Refuse(duplicate, ResStrings::RefusedNotFile);

    int err = 0;
    switch (CompareContents(a.get(), b.get(), pump, err)) {
    case Compare::Equal:
        return std::nullopt;
    case Compare::Differs:
        return Refuse(duplicate, FillText(ResStrings::RefusedDiffers, {keptName}));
    case Compare::Unreadable:
        break;
    }
    return Refuse(duplicate,
                  FillText(ResStrings::RefusedUnreadable, {keptName, std::strerror(err)}));
}
