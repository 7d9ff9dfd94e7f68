#include "platform/LinkReplace.h"

#include "platform/PathParts.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

bool SameIdentity(const struct stat& st, const FileAt& file) {
    if (file.Device == 0 && file.Inode == 0)
        return true;
    return static_cast<std::uint64_t>(st.st_dev) == file.Device &&
           static_cast<std::uint64_t>(st.st_ino) == file.Inode;
}

// The name's file, when it is a regular file and still the one listed.
std::optional<std::string> LookAt(const FileAt& file, struct stat& st) {
    if (::fstatat(file.Dir, file.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return SystemText(errno);
    if (!S_ISREG(st.st_mode))
        return std::string("no longer a regular file");
    if (!SameIdentity(st, file))
        return std::string("the file was replaced since the search");
    return std::nullopt;
}

std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    return ".quelvo-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".link";
}

UniqueFd OpenListed(const FileAt& file, int flags, std::string& reason) {
    UniqueFd fd(::openat(file.Dir, file.Name.c_str(),
                         flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) {
        reason = SystemText(errno);
        return fd;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || !SameIdentity(st, file)) {
        reason = "the file was replaced since the search";
        return UniqueFd();
    }
    return fd;
}

// Reads into buffer what read gives for a buffer of its size, growing it
// while the value grows under us. False when read fails otherwise.
template <typename Read> bool ReadSized(std::string& buffer, const Read& read) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t needed = read(nullptr, 0);
        if (needed < 0)
            return false;
        buffer.resize(static_cast<std::size_t>(needed));
        if (needed == 0)
            return true;
        const ssize_t got = read(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    return false;
}

// A file's extended attributes by name. The file is held by an O_PATH
// descriptor, so that neither read permission nor a link on its name
// matters; the attribute calls reach it through /proc. Empty when it has
// none or they cannot be read.
std::map<std::string, std::string> AttributesOf(int dir, const std::string& name) {
    std::map<std::string, std::string> attributes;
    const UniqueFd fd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return attributes;
    const std::string proc = "/proc/self/fd/" + std::to_string(fd.get());
    std::string names;
    if (!ReadSized(names, [&](char* out, std::size_t size) {
            return ::listxattr(proc.c_str(), out, size);
        }))
        return attributes;
    for (std::size_t at = 0; at < names.size();) {
        const std::string key = names.c_str() + at;
        at += key.size() + 1;
        if (key.empty())
            continue;
        std::string value;
        if (ReadSized(value, [&](char* out, std::size_t size) {
                return ::getxattr(proc.c_str(), key.c_str(), out, size);
            }))
            attributes.emplace(key, std::move(value));
    }
    return attributes;
}

} // namespace

OpResult ReplaceWithHardLink(const FileAt& kept, const FileAt& dup) {
    struct stat keptSt {
    }, dupSt{};
    if (auto why = LookAt(kept, keptSt))
        return OpResult::Failure("kept copy: " + *why);
    if (auto why = LookAt(dup, dupSt))
        return OpResult::Failure(*why);
    if (keptSt.st_dev == dupSt.st_dev && keptSt.st_ino == dupSt.st_ino)
        return OpResult::Failure("already one file");
    if (keptSt.st_dev != dupSt.st_dev)
        return OpResult::Failure("not on one file system with the kept copy");
    // There the swap is refused after the link is made, and the link
    // could not be taken away: a second name of the kept copy for good.
    if (FolderIsAppendOnly(dup.Dir))
        return OpResult::Failure("its folder is append-only");
    // In a sticky folder (/tmp's kind) a user takes away only the names of
    // files they own, unless the folder is theirs. The swap takes away the
    // temporary name (the kept copy's file) and the duplicate's: refused
    // when either file is another user's, and the link would stay.
    struct stat folder {};
    const uid_t user = ::geteuid();
    if (user != 0 && ::fstat(dup.Dir, &folder) == 0 && (folder.st_mode & S_ISVTX) != 0 &&
        folder.st_uid != user && (keptSt.st_uid != user || dupSt.st_uid != user))
        return OpResult::Failure("its folder is sticky, and " +
                                 std::string(dupSt.st_uid != user ? "it" : "the kept copy") +
                                 " belongs to another user");

    const std::string temp = TemporaryName();
    // Whatever is left under the temporary name when it cannot go is said.
    const std::string tempPath = FolderOf(dup.Path) + "/" + temp;
    const auto dropTemp = [&](std::string why) {
        if (::unlinkat(dup.Dir, temp.c_str(), 0) != 0 && errno != ENOENT) {
            const int error = errno;
            why += "; a second name of the kept copy stays as " + tempPath + " (" +
                   SystemText(error) + ")";
        }
        return OpResult::Failure(why);
    };
    if (::linkat(kept.Dir, kept.Name.c_str(), dup.Dir, temp.c_str(), 0) != 0) {
        const int error = errno;
        if (error == EXDEV)
            return OpResult::Failure("not on one file system with the kept copy");
        return OpResult::Failure(SystemText(error));
    }
    // The link must be to the kept copy that was checked, not to whatever
    // its name led to a moment later.
    struct stat linked {};
    if (::fstatat(dup.Dir, temp.c_str(), &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
        linked.st_dev != keptSt.st_dev || linked.st_ino != keptSt.st_ino)
        return dropTemp("kept copy: the file was replaced since the search");

    if (::renameat2(dup.Dir, temp.c_str(), dup.Dir, dup.Name.c_str(), RENAME_EXCHANGE) != 0)
        return dropTemp(SystemText(errno));
    // The temporary name now holds what the name held. Only the listed
    // duplicate may go; anything else is swapped back.
    struct stat swapped {};
    const bool asListed = ::fstatat(dup.Dir, temp.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) == 0 &&
                          swapped.st_dev == dupSt.st_dev && swapped.st_ino == dupSt.st_ino;
    // Written to since the bytes were compared (either copy): the two may no
    // longer be equal, so the duplicate's own bytes must stay. Checked after
    // the swap, so that a write up to this moment is seen.
    struct stat keptNow {};
    const bool unchanged =
        asListed && AsCompared(swapped, dup) &&
        ::fstatat(dup.Dir, dup.Name.c_str(), &keptNow, AT_SYMLINK_NOFOLLOW) == 0 &&
        AsCompared(keptNow, kept);
    if (!unchanged) {
        const char* why = asListed ? "the file changed since its bytes were compared"
                                   : "the file was replaced since the search";
        if (::renameat2(dup.Dir, temp.c_str(), dup.Dir, dup.Name.c_str(), RENAME_EXCHANGE) == 0)
            return dropTemp(why);
        // The name's own file could not be swapped back: say where it is.
        const int error = errno;
        return OpResult::Failure(std::string(why) + "; what its name held stays as " + tempPath +
                                 " (" + SystemText(error) + ")");
    }
    if (::unlinkat(dup.Dir, temp.c_str(), 0) != 0) {
        const int error = errno;
        // The duplicate's bytes live on under the temporary name: say where.
        return OpResult::Failure("linked, but the old file stays as " + temp + ": " +
                                 SystemText(error));
    }
    return OpResult::Success();
}

OpResult ShareExtents(const FileAt& kept, const FileAt& dup, std::uint64_t& sharedBytes) {
    sharedBytes = 0;
    std::string reason;
    UniqueFd source = OpenListed(kept, O_RDONLY, reason);
    if (!source.valid())
        return OpResult::Failure("kept copy: " + reason);
    UniqueFd target = OpenListed(dup, O_RDONLY, reason);
    if (!target.valid())
        return OpResult::Failure(reason);
    struct stat keptSt {
    }, dupSt{};
    if (::fstat(source.get(), &keptSt) != 0 || ::fstat(target.get(), &dupSt) != 0)
        return OpResult::Failure(SystemText(errno));
    if (keptSt.st_dev == dupSt.st_dev && keptSt.st_ino == dupSt.st_ino)
        return OpResult::Failure("already one file");
    if (keptSt.st_size != dupSt.st_size)
        return OpResult::Failure("the sizes differ");

    const auto size = static_cast<std::uint64_t>(dupSt.st_size);
    constexpr std::uint64_t kStep = 16u << 20; // what file systems take in one call
    std::vector<unsigned char> buffer(sizeof(file_dedupe_range) + sizeof(file_dedupe_range_info));
    auto* range = reinterpret_cast<file_dedupe_range*>(buffer.data());
    bool reopenedForWriting = false;
    std::uint64_t offset = 0;
    while (offset < size) {
        std::memset(buffer.data(), 0, buffer.size());
        range->src_offset = offset;
        range->src_length = std::min(kStep, size - offset);
        range->dest_count = 1;
        range->info[0].dest_fd = target.get();
        range->info[0].dest_offset = offset;
        if (::ioctl(source.get(), FIDEDUPERANGE, range) != 0) {
            const int error = errno;
            if (error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == EXDEV)
                return OpResult::Failure("the file system cannot share extents");
            return OpResult::Failure(SystemText(error));
        }
        const auto& info = range->info[0];
        if (info.status == FILE_DEDUPE_RANGE_DIFFERS)
            return OpResult::Failure("the bytes differ from the kept copy's");
        if (info.status < 0) {
            const int error = -info.status;
            // Someone who may not write the duplicate shares only through a
            // descriptor open for writing; the bytes are never written.
            if (error == EPERM && !reopenedForWriting) {
                target = OpenListed(dup, O_WRONLY, reason);
                if (!target.valid())
                    return OpResult::Failure(reason);
                reopenedForWriting = true;
                continue;
            }
            if (error == EOPNOTSUPP || error == EINVAL)
                return OpResult::Failure("the file system cannot share extents");
            return OpResult::Failure(SystemText(error));
        }
        if (info.bytes_deduped == 0)
            return OpResult::Failure("the file system shared nothing");
        offset += info.bytes_deduped;
        sharedBytes += info.bytes_deduped;
    }
    return OpResult::Success();
}

std::string MetadataDifferences(const struct stat& kept, const struct stat& dup) {
    std::string text;
    auto add = [&](const char* what) {
        if (!text.empty())
            text += ", ";
        text += what;
    };
    if (kept.st_uid != dup.st_uid || kept.st_gid != dup.st_gid)
        add("owner");
    if ((kept.st_mode & 07777) != (dup.st_mode & 07777))
        add("mode");
    if (kept.st_mtim.tv_sec != dup.st_mtim.tv_sec || kept.st_mtim.tv_nsec != dup.st_mtim.tv_nsec)
        add("modification time");
    return text;
}

std::string AttributeDifferences(int keptDir, const std::string& keptName, int dupDir,
                                 const std::string& dupName) {
    const auto kept = AttributesOf(keptDir, keptName);
    const auto dup = AttributesOf(dupDir, dupName);
    bool acl = false, other = false;
    const auto note = [&](const std::string& key) {
        (key.rfind("system.posix_acl_", 0) == 0 ? acl : other) = true;
    };
    for (const auto& [key, value] : dup) {
        const auto it = kept.find(key);
        if (it == kept.end() || it->second != value)
            note(key);
    }
    for (const auto& [key, value] : kept)
        if (dup.find(key) == dup.end())
            note(key);
    std::string text = acl ? "ACL" : "";
    if (other)
        text += std::string(acl ? ", " : "") + "extended attributes";
    return text;
}

} // namespace platform
