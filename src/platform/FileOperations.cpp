#include "platform/FileOperations.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

std::string SystemText(int err) {
    return std::strerror(err);
}

using Fd = platform::UniqueFd;

// Writes all of buf at offset, riding out short writes and signals.
bool WriteAllAt(int fd, const unsigned char* buf, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, buf, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buf += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// The desktop trash comes from GIO, loaded the first time a file goes to the
// trash: a search alone never pays for loading it. Only the library's own
// name is asked for, so the system's loader finds it where it installed it.
struct Gio {
    decltype(&g_file_new_for_path) newForPath = nullptr;
    decltype(&g_file_trash) trash = nullptr;
    decltype(&g_object_unref) unref = nullptr;
    decltype(&g_clear_error) clearError = nullptr;
};

const Gio* LoadGio() {
    static const Gio* const loaded = []() -> const Gio* {
        void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        static Gio gio;
        const auto find = [lib](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
            return fn != nullptr;
        };
        if (!find(gio.newForPath, "g_file_new_for_path") || !find(gio.trash, "g_file_trash") ||
            !find(gio.unref, "g_object_unref") || !find(gio.clearError, "g_clear_error"))
            return nullptr;
        return &gio;
    }();
    return loaded;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

OpResult TrashFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return OpResult::Failure(SystemText(errno));
    // Only files go to the trash through us: a folder that took a file's
    // place must not disappear with everything in it.
    if (S_ISDIR(st.st_mode))
        return OpResult::Failure(SystemText(EISDIR));
    const Gio* gio = LoadGio();
    if (!gio)
        return OpResult::Failure("the desktop trash is not available (libgio-2.0.so.0 is missing)");
    GFile* file = gio->newForPath(path.c_str());
    GError* error = nullptr;
    const bool ok = gio->trash(file, nullptr, &error) != FALSE;
    gio->unref(file);
    if (ok)
        return OpResult::Success();
    std::string reason = error ? error->message : "the file could not be moved to the trash";
    gio->clearError(&error);
    return OpResult::Failure(std::move(reason));
}

OpResult DeleteFilePermanently(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return OpResult::Failure(SystemText(errno));
    if (S_ISDIR(st.st_mode))
        return OpResult::Failure(SystemText(EISDIR));
    if (::unlink(path.c_str()) != 0)
        return OpResult::Failure(SystemText(errno));
    return OpResult::Success();
}

std::string NumberedName(const std::string& name, int n) {
    if (n <= 1)
        return name;
    const auto dot = name.find_last_of('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + ext;
}

OpResult CopyFileIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo) {
    Fd src(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!src.valid())
        return OpResult::Failure(SystemText(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return OpResult::Failure(SystemText(errno));
    if (!S_ISREG(st.st_mode))
        return OpResult::Failure("not a regular file");
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return OpResult::Failure(SystemText(errno));

    // O_EXCL makes "never overwrite" hold even against a file that appears
    // between our look and our create.
    const std::string name = BaseName(path);
    std::string chosen;
    int out = -1;
    for (int n = 1; n < 100000 && out < 0; ++n) {
        chosen = NumberedName(name, n);
        out = ::openat(dir.get(), chosen.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST)
            return OpResult::Failure(SystemText(errno));
    }
    if (out < 0)
        return OpResult::Failure(SystemText(EEXIST));
    Fd dst(out);

    auto fail = [&](int err) {
        dst.Close();
        ::unlinkat(dir.get(), chosen.c_str(), 0); // no half copy left behind
        return OpResult::Failure(SystemText(err));
    };
    std::vector<unsigned char> buf(256 * 1024);
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::read(src.get(), buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        if (n == 0)
            break;
        if (!WriteAllAt(dst.get(), buf.data(), static_cast<std::size_t>(n), offset))
            return fail(errno);
        offset += n;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst.get(), times); // the copy keeps its age; not worth failing over
    // The original goes to the trash next: the copy must really be on disk.
    if (::fsync(dst.get()) != 0)
        return fail(errno);
    if (dst.Close() != 0)
        return fail(errno);
    if (copiedTo)
        *copiedTo = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + chosen;
    return OpResult::Success();
}

OpResult ShredFile(const std::string& path, const ShredTrace& trace) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return OpResult::Success(); // nothing left to shred or delete
        return OpResult::Failure(SystemText(errno));
    }
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return DeleteFilePermanently(path);

    // Never through a symbolic link: that would overwrite some other file.
    Fd fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        throw FileOperationError("Cannot open file \"" + path + "\". " + SystemText(errno));
    struct stat fst {};
    if (::fstat(fd.get(), &fst) != 0)
        throw FileOperationError("Cannot open file \"" + path + "\". " + SystemText(errno));
    if (!S_ISREG(fst.st_mode))
        throw FileOperationError("Cannot open file \"" + path + "\". Not a regular file");
    // The other names of a hard-linked file share its data: overwriting it
    // would destroy what they hold. Only this name goes.
    if (fst.st_nlink > 1 || fst.st_size == 0) {
        fd.Close();
        return DeleteFilePermanently(path);
    }

    // The name goes first, while the data is held open: a folder that will
    // not let the name go (read-only, immutable, sticky) then fails the
    // removal before a single byte is overwritten, and the duplicate stays
    // intact for a later try. The passes below still reach the same blocks.
    // A name that no longer leads to the file just opened is left alone,
    // and nothing is written: this one removal fails, the run goes on.
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != fst.st_dev || now.st_ino != fst.st_ino)
        return OpResult::Failure("the file changed");
    const OpResult deleted = DeleteFilePermanently(path);
    if (!deleted.Ok)
        return deleted;

    constexpr std::size_t kBuffer = 4096;
    const auto size = static_cast<std::uint64_t>(fst.st_size);
    unsigned char buf[kBuffer];
    int writeError = 0;
    for (int count = 4; count >= 1 && writeError == 0; --count) {
        const int pass = 5 - count;
        const unsigned char fill = count % 2 == 0 ? 0x3E : 0xC1;
        std::memset(buf, fill, kBuffer);
        off_t offset = 0;
        auto write = [&](std::size_t bytes) {
            if (!WriteAllAt(fd.get(), buf, bytes, offset)) {
                writeError = errno;
                return false;
            }
            offset += static_cast<off_t>(bytes);
            if (trace.wrote)
                trace.wrote(pass, fill, bytes);
            return true;
        };
        bool ok = true;
        for (std::uint64_t b = 0; ok && b < size / kBuffer; ++b)
            ok = write(kBuffer);
        if (ok && size % kBuffer != 0)
            ok = write(static_cast<std::size_t>(size % kBuffer));
        if (!ok)
            break;
        if (::fsync(fd.get()) != 0) {
            writeError = errno;
            break;
        }
        if (trace.flushed)
            trace.flushed(pass, fd.get());
    }
    fd.Close();
    if (writeError != 0)
        throw FileOperationError("Cannot write file \"" + path + "\". " + SystemText(writeError));
    return deleted;
}

OpResult LinuxFileOperations::Trash(const std::string& path) {
    return TrashFile(path);
}
OpResult LinuxFileOperations::DeletePermanently(const std::string& path) {
    return DeleteFilePermanently(path);
}
OpResult LinuxFileOperations::CopyIntoFolder(const std::string& path, const std::string& folder,
                                             std::string* copiedTo) {
    return CopyFileIntoFolder(path, folder, copiedTo);
}
OpResult LinuxFileOperations::Shred(const std::string& path) {
    return ShredFile(path, trace_);
}

} // namespace platform
