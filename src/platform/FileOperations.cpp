#include "platform/FileOperations.h"

#include "platform/FileRead.h"
#include "platform/FileTime.h"
#include "platform/HexDigits.h"
#include "platform/LinkReplace.h"
#include "platform/MountTable.h"
#include "platform/PathParts.h"
#include "platform/SystemText.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <linux/fs.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

using Fd = platform::UniqueFd;

constexpr const char* kChanged = "the file changed since the search";
constexpr const char* kChangedSinceCompared = "the file changed while its bytes were compared";
constexpr const char* kNotFile = "it is not a regular file";

bool Recorded(const FileAt& f) {
    return f.Device != 0 || f.Inode != 0;
}

bool Same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool IsListed(const FileAt& f, const struct stat& st) {
    return !Recorded(f) || (static_cast<std::uint64_t>(st.st_dev) == f.Device &&
                            static_cast<std::uint64_t>(st.st_ino) == f.Inode);
}

// The name as it stands now in the verified folder, never through a link.
bool StatName(const FileAt& f, struct stat& st) {
    return ::fstatat(f.Dir, f.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the name still leads to the file opened as st: checked right
// before the name goes.
bool NameLeadsTo(const FileAt& f, const struct stat& st) {
    struct stat now {};
    return StatName(f, now) && Same(now, st);
}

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

// A load that failed is not kept: the loader may have been refused
// descriptors or memory for the moment (a low limit on open files), and a
// window that runs for days must not lose its trash for good to that.
// why: the loader's own reason, when it fails.
const Gio* LoadGio(std::string& why) {
    static std::mutex mutex;
    static const Gio* loaded = nullptr;
    static Gio gio;
    const std::lock_guard<std::mutex> lock(mutex);
    if (loaded)
        return loaded;
    void* lib = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* error = ::dlerror();
        why = error ? error : "libgio-2.0.so.0 cannot be loaded";
        return nullptr;
    }
    const auto find = [lib](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(lib, name));
        return fn != nullptr;
    };
    if (!find(gio.newForPath, "g_file_new_for_path") || !find(gio.trash, "g_file_trash") ||
        !find(gio.unref, "g_object_unref") || !find(gio.clearError, "g_clear_error")) {
        why = "libgio-2.0.so.0 lacks the trash functions";
        return nullptr;
    }
    loaded = &gio;
    return loaded;
}

// --- where the trash puts a file -------------------------------------------

// A trash folder GIO may have used, and the first of the names a file of
// ours would take there that was still free before the call.
struct TrashPlace {
    std::string Dir;    // holds files/ and info/
    std::string TopDir; // the file system's top folder; empty for the home trash
    int FirstFree = 1;
};

// The names GIO gives a file in the trash: its own, then with a number
// before the first dot of the name ("a.2.txt", "noext.2").
std::string TrashName(const std::string& name, int n) {
    if (n <= 1)
        return name;
    const auto dot = name.find('.', 1);
    if (dot == std::string::npos)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

int FirstFreeIndex(const std::string& trashDir, const std::string& name) {
    for (int n = 1; n < 100000; ++n)
        if (!Exists(trashDir + "/info/" + TrashName(name, n) + ".trashinfo"))
            return n;
    return 100000;
}

// The top folder of the file system that holds folder: the last folder on
// the way up that is still on the same device.
std::string TopDirOf(const std::string& folder, dev_t device) {
    std::string top = folder;
    while (top != "/" && top != ".") {
        const std::string up = FolderOf(top);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = up;
    }
    return top;
}

// The top folder of the mount that holds folder. It differs from the file
// system's top folder where a folder is mounted a second time (a bind
// mount): the same device, but a rename never crosses from one mount to
// another.
std::string MountTopOf(const std::string& folder) {
    const std::uint64_t mount = MountIdOf(folder);
    if (mount == 0)
        return {};
    std::string top = folder;
    while (top != "/" && top != ".") {
        const std::string up = FolderOf(top);
        if (MountIdOf(up) != mount)
            break;
        top = up;
    }
    return top;
}

// The folder of a path as the trash sees it: whole, its links resolved
// (GIO looks for the top folder from there). A relative path would
// otherwise end its walk up at ".", below the real top folder.
std::string ResolvedFolderOf(const std::string& path) {
    std::string folder = FolderOf(path);
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
        std::string whole(real);
        std::free(real);
        return whole;
    }
    return folder;
}

// Where the user's data lives: $XDG_DATA_HOME (an absolute path), else
// ~/.local/share.
std::string DataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share";
    return {};
}

// Whether path is folder or lies below it.
bool Within(const std::string& path, const std::string& folder) {
    return folder == "/" || path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

// The path under which the mount `to` shows what `path` (a whole path on
// the mount `from`) names, both mounts being of one file system; empty
// when `to` does not show it.
std::string SeenThrough(const std::string& path, const MountEntry& from, const MountEntry& to) {
    if (!Within(path, from.Point))
        return {};
    const std::string below = from.Point == "/" ? path : path.substr(from.Point.size());
    std::string inside = (from.Root == "/" ? "" : from.Root) + below;
    if (inside.empty())
        inside = "/";
    if (!Within(inside, to.Root))
        return {};
    std::string seen = (to.Point == "/" ? "" : to.Point) +
                       (to.Root == "/" ? inside : inside.substr(to.Root.size()));
    return seen.empty() ? "/" : seen;
}

std::vector<TrashPlace> TrashPlacesFor(const FileAt& f, const struct stat& st) {
    std::vector<TrashPlace> places;
    const std::string dataHome = DataHome();
    if (!dataHome.empty())
        places.push_back({dataHome + "/Trash", {}, 1});
    const std::string folder = ResolvedFolderOf(f.Path);
    const std::string uid = std::to_string(::getuid());
    const auto addTop = [&](const std::string& top) {
        const std::string prefix = top == "/" ? "" : top;
        places.push_back({prefix + "/.Trash/" + uid, top, 1});
        places.push_back({prefix + "/.Trash-" + uid, top, 1});
    };
    const std::string top = TopDirOf(folder, st.st_dev);
    addTop(top);
    // Below a second mount of the same file system, its own top folder too
    // (see TrashIntoMountTop).
    if (const std::string mountTop = MountTopOf(folder);
        !mountTop.empty() && mountTop != top && mountTop.size() > top.size())
        addTop(mountTop);
    for (TrashPlace& place : places)
        place.FirstFree = FirstFreeIndex(place.Dir, f.Name);
    return places;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int byte =
            text[i] == '%' && i + 2 < text.size() ? HexByteValue(text[i + 1], text[i + 2]) : -1;
        if (byte >= 0) {
            out.push_back(static_cast<char>(byte));
            i += 2;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// The original path a trash entry records, made absolute for a top
// folder's trash, whose entries are relative to that folder.
std::string RecordedOrigin(const TrashPlace& place, const std::string& entry) {
    std::FILE* in = std::fopen((place.Dir + "/info/" + entry + ".trashinfo").c_str(), "rb");
    if (!in)
        return {};
    std::string text;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        text.append(buf, n);
    std::fclose(in);
    const auto at = text.find("\nPath=");
    if (at == std::string::npos)
        return {};
    const auto end = text.find('\n', at + 6);
    std::string origin = PercentDecoded(text.substr(at + 6, end - at - 6));
    if (!origin.empty() && origin.front() != '/' && !place.TopDir.empty())
        origin = (place.TopDir == "/" ? "" : place.TopDir) + "/" + origin;
    return origin;
}

bool IsFile(const std::string& path, const struct stat& st) {
    struct stat now {};
    return ::lstat(path.c_str(), &now) == 0 && Same(now, st);
}

// Success, telling where the file now lies in the trash.
OpResult Arrived(const TrashPlace& place, const std::string& entry) {
    OpResult result = OpResult::Success();
    result.TrashFile = place.Dir + "/files/" + entry;
    result.TrashInfo = place.Dir + "/info/" + entry + ".trashinfo";
    return result;
}

// After GIO reported success: the entry it made must be the file that was
// verified. Something else (a folder swapped between our look and GIO's)
// goes back where it came from and the removal fails.
OpResult CheckWhatArrived(const FileAt& f, const struct stat& st,
                          const std::vector<TrashPlace>& places) {
    const TrashPlace* suspectPlace = nullptr;
    std::string suspect;
    for (const TrashPlace& place : places) {
        for (int n = place.FirstFree; n < place.FirstFree + 64; ++n) {
            const std::string entry = TrashName(f.Name, n);
            if (!Exists(place.Dir + "/info/" + entry + ".trashinfo"))
                break;
            if (IsFile(place.Dir + "/files/" + entry, st))
                return Arrived(place, entry);
            // GIO takes the first free name: what stands there now is what
            // it moved.
            if (!suspectPlace && n == place.FirstFree) {
                suspectPlace = &place;
                suspect = entry;
            }
        }
    }
    // Not under the names expected: a look through the whole trash before
    // calling it lost.
    for (const TrashPlace& place : places) {
        DIR* dir = ::opendir((place.Dir + "/files").c_str());
        if (!dir)
            continue;
        std::string found;
        while (const dirent* e = ::readdir(dir))
            if (IsFile(place.Dir + "/files/" + e->d_name, st)) {
                found = e->d_name;
                break;
            }
        ::closedir(dir);
        if (!found.empty())
            return Arrived(place, found);
    }
    if (!suspectPlace)
        return OpResult::Failure("the trash reported success, but the file is not in it");
    // Back where it came from, as the trash recorded it (GIO records the
    // folder it resolved, not the path it was given).
    const std::string from = suspectPlace->Dir + "/files/" + suspect;
    std::string origin = RecordedOrigin(*suspectPlace, suspect);
    if (origin.empty())
        origin = f.Path;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, origin.c_str(), RENAME_NOREPLACE) != 0)
        return OpResult::Failure(
            "another file went to the trash in its place (its folder changed); it could not "
            "be put back (" +
            SystemText(errno) + ") and stays in the trash as " + from);
    ::unlink((suspectPlace->Dir + "/info/" + suspect + ".trashinfo").c_str());
    return OpResult::Failure(
        "another file went to the trash in its place (its folder changed); it was put back");
}

// Opens the folder of a path as given, for the path-based forms.
struct AtPath {
    Fd Dir;
    FileAt File;
    int Error = 0;
};

AtPath OpenAtPath(const std::string& path) {
    AtPath at;
    at.Dir.reset(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.Dir.valid())
        at.Error = errno;
    at.File.Dir = at.Dir.get();
    at.File.Name = BaseNameOf(path);
    at.File.Path = path;
    return at;
}

std::string TemporaryName() {
    static std::atomic<unsigned> counter{0};
    return ".quelvo-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
           ".part";
}

// Copies all of src into dst: a clone where the file system shares blocks,
// the kernel's own copy where it offers one, plain reads and writes
// otherwise. Returns 0 or the errno of the failure.
int CopyContent(int src, int dst, const std::string& tempName, const OperationTrace& trace) {
    if (::ioctl(dst, FICLONE, src) == 0) {
        if (trace.copyWrote)
            trace.copyWrote(tempName);
        return 0;
    }
    loff_t in = 0, out = 0;
    bool kernelCopy = true;
    for (;;) {
        const ssize_t n = ::copy_file_range(src, &in, dst, &out, 1 << 20, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (in == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                            errno == EOPNOTSUPP || errno == EBADF)) {
                kernelCopy = false;
                break;
            }
            return errno;
        }
        if (n == 0)
            return 0;
        if (trace.copyWrote)
            trace.copyWrote(tempName);
    }
    if (!kernelCopy) {
        constexpr std::size_t kCopyBlock = std::size_t{256} * 1024;
        const ReadBuffer buf = MakeReadBuffer(kCopyBlock);
        off_t offset = 0;
        for (;;) {
            const ssize_t n = ReadSomeAt(src, buf.get(), kCopyBlock, offset);
            if (n < 0)
                return errno;
            if (n == 0)
                return 0;
            if (!WriteAllAt(dst, buf.get(), static_cast<std::size_t>(n), offset))
                return errno;
            offset += n;
            if (trace.copyWrote)
                trace.copyWrote(tempName);
        }
    }
    return 0;
}

// Gives the finished copy its free name; never over an existing file.
int PlaceCopy(int dir, const std::string& temp, const std::string& name, std::string& chosen) {
    for (int n = 1; n < 100000; ++n) {
        chosen = NumberedName(name, n);
        if (::renameat2(dir, temp.c_str(), dir, chosen.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return errno;
        // A file system without the no-replace rename: a second name made
        // by link(), which refuses an existing name the same way.
        if (::linkat(dir, temp.c_str(), dir, chosen.c_str(), 0) == 0) {
            ::unlinkat(dir, temp.c_str(), 0);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// Gives the finished nameless copy (fd, made with O_TMPFILE) its free name;
// link() never takes an existing name.
int NameCopy(int dir, int fd, const std::string& name, std::string& chosen) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int n = 1; n < 100000; ++n) {
        chosen = NumberedName(name, n);
        if (::linkat(AT_FDCWD, self.c_str(), dir, chosen.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

} // namespace

bool FolderIsAppendOnly(int dir) {
    int flags = 0;
    return ::ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
}

bool AsCompared(const struct stat& st, const FileAt& file) {
    if (!file.ComparedMtimeNs)
        return true;
    const std::int64_t mtimeNs = NanosecondsOf(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return static_cast<std::uint64_t>(st.st_size) == file.ComparedSize &&
           mtimeNs == *file.ComparedMtimeNs;
}

std::vector<TrashFolder> TrashFoldersFor(const std::string& path) {
    // The nearest folder that exists tells the file system.
    std::string folder = FolderOf(path);
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0 && folder != "/" && folder != ".")
        folder = FolderOf(folder);
    FileAt at;
    at.Name = BaseNameOf(path);
    at.Path = (folder == "/" ? "" : folder) + "/" + at.Name;
    std::vector<TrashFolder> folders;
    for (const TrashPlace& place : TrashPlacesFor(at, st))
        folders.push_back({place.Dir, place.TopDir});
    return folders;
}

std::string TrashedFrom(const TrashFolder& folder, const std::string& entry) {
    return RecordedOrigin({folder.Dir, folder.TopDir, 1}, entry);
}

bool IsTemporaryCopyName(const std::string& name) {
    return name.rfind(".quelvo-", 0) == 0 && name.size() > 13 &&
           name.compare(name.size() - 5, 5, ".part") == 0;
}

// A path as a trash record writes it: every byte but letters, digits,
// "/" and "-_.~!*'()" as %XX, so that any name comes back byte for byte.
std::string PercentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 && byte < 0x80) {
            out.push_back(c);
            continue;
        }
        if (std::string_view("/-_.~!*'()").find(c) != std::string_view::npos) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 15]);
    }
    return out;
}

// Whether the trash GIO would choose lies on another mount than the file,
// which only a second mount of the same file system brings about: GIO then
// fails with "across filesystem boundaries", since no rename crosses
// mounts. GIO takes the home trash for a file on the home's device, else
// the trash at the top folder of the file's device.
bool GioUsesHomeTrash(const struct stat& st) {
    const char* home = std::getenv("HOME");
    struct stat homeSt {};
    return home && *home && ::stat(home, &homeSt) == 0 && homeSt.st_dev == st.st_dev;
}

bool GioTrashOnAnotherMount(const std::string& folder, const struct stat& st) {
    const std::uint64_t mount = MountIdOf(folder);
    if (mount == 0)
        return false;
    if (GioUsesHomeTrash(st)) {
        // GIO makes the trash folder as needed: its nearest folder tells.
        std::string trash = DataHome() + "/Trash";
        struct stat any {};
        while (::stat(trash.c_str(), &any) != 0 && trash != "/" && trash != ".")
            trash = FolderOf(trash);
        return MountIdOf(trash) != mount;
    }
    return MountIdOf(TopDirOf(folder, st.st_dev)) != mount;
}

// Opens (making it when missing) a folder of the trash: a real folder of
// ours, never reached through a link.
Fd OpenTrashFolder(int at, const char* name) {
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
        return Fd(-1);
    Fd fd(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd.valid() && (::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid())) {
        errno = EPERM;
        return Fd(-1);
    }
    return fd;
}

// Moves the file into the trash folder `trash` (at dirPath, serving top;
// top empty for a home trash, whose records hold full paths), with
// `recorded` as the path its record gives.
OpResult MoveIntoTrash(const FileAt& f, const struct stat& st, const Fd& trash,
                       const std::string& dirPath, const std::string& top,
                       const std::string& recorded, const OperationTrace& trace) {
    const Fd files = OpenTrashFolder(trash.get(), "files");
    const Fd info = files.valid() ? OpenTrashFolder(trash.get(), "info") : Fd(-1);
    if (!files.valid() || !info.valid())
        return OpResult::Failure("its trash folder " + dirPath +
                                 " could not be made: " + SystemText(errno));

    // The record first, under a name taken with O_EXCL, so that two
    // removals never share an entry; the file follows under the same name.
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record =
        "[Trash Info]\nPath=" + PercentEncoded(recorded) + "\nDeletionDate=" + date + "\n";
    std::string entry;
    for (int n = 1; entry.empty(); ++n) {
        if (n > 100000)
            return OpResult::Failure("its trash folder " + dirPath + " has no free name left");
        const std::string name = TrashName(f.Name, n);
        struct stat taken {};
        if (::fstatat(files.get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0)
            continue;
        const Fd out(::openat(info.get(), (name + ".trashinfo").c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!out.valid()) {
            if (errno == EEXIST)
                continue;
            return OpResult::Failure(SystemText(errno));
        }
        if (!WriteAllAt(out.get(), reinterpret_cast<const unsigned char*>(record.data()),
                        record.size(), 0)) {
            const int error = errno;
            ::unlinkat(info.get(), (name + ".trashinfo").c_str(), 0);
            return OpResult::Failure(SystemText(error));
        }
        entry = name;
    }
    const std::string recordName = entry + ".trashinfo";
    const auto failWith = [&](const std::string& why) {
        ::unlinkat(info.get(), recordName.c_str(), 0);
        return OpResult::Failure(why);
    };
    if (f.Recheck)
        if (auto why = f.Recheck())
            return failWith(*why);
    if (!NameLeadsTo(f, st))
        return failWith(kChanged);
    if (trace.beforeTrashCall)
        trace.beforeTrashCall();
    if (const int err = MoveNoReplace(f.Dir, f.Name, files.get(), entry); err != 0)
        return failWith(SystemText(err));
    // What went must be the file that was verified; anything else that took
    // its name in the last instant goes back.
    struct stat moved {};
    if (::fstatat(files.get(), entry.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0 ||
        !Same(moved, st)) {
        const int err = MoveNoReplace(files.get(), entry, f.Dir, f.Name);
        if (err == 0)
            return failWith(kChanged);
        return OpResult::Failure(
            "another file went to the trash in its place (its folder changed); it could not "
            "be put back (" +
            SystemText(err) + ") and stays in the trash as " + dirPath + "/files/" + entry);
    }
    return Arrived({dirPath, top, 1}, entry);
}

// The trash of the mount the file lies on, laid out as freedesktop.org's
// trash layout has it for a top folder: $top/.Trash/$uid where the
// administrator made $top/.Trash (a sticky folder, not a link), else
// $top/.Trash-$uid.
OpResult TrashIntoMountTop(const FileAt& f, const struct stat& st, const std::string& folder,
                           const OperationTrace& trace) {
    const std::string top = MountTopOf(folder);
    if (top.empty() || top == "/")
        return OpResult::Failure("its mount has no trash of its own");
    const Fd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd.valid())
        return OpResult::Failure(SystemText(errno));
    const std::string uid = std::to_string(::getuid());
    std::string dirPath;
    Fd trash;
    struct stat shared {};
    if (::fstatat(topFd.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) != 0) {
        const Fd sharedFd(
            ::openat(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (sharedFd.valid()) {
            trash = OpenTrashFolder(sharedFd.get(), uid.c_str());
            dirPath = top + "/.Trash/" + uid;
        }
    }
    if (!trash.valid()) {
        trash = OpenTrashFolder(topFd.get(), (".Trash-" + uid).c_str());
        dirPath = top + "/.Trash-" + uid;
    }
    if (!trash.valid())
        return OpResult::Failure("its trash folder " + dirPath +
                                 " could not be made: " + SystemText(errno));
    std::string relative = folder.size() > top.size() ? folder.substr(top.size() + 1) + "/" : "";
    relative += f.Name;
    return MoveIntoTrash(f, st, trash, dirPath, top, relative, trace);
}

// The home trash as the file's own mount shows it, when the home (with its
// trash) is a second mount of the file's file system: the same folder,
// reached without crossing mounts. Empty when that mount does not show it.
std::string HomeTrashOnTheFilesMount(const std::string& folder) {
    const std::string dataHome = DataHome();
    if (dataHome.empty())
        return {};
    char* real = ::realpath(dataHome.c_str(), nullptr);
    if (!real)
        return {};
    const std::string resolved(real);
    std::free(real);
    const auto home = MountOf(MountIdOf(resolved));
    const auto own = MountOf(MountIdOf(folder));
    if (!home || !own || home->Device != own->Device)
        return {};
    const std::string seen = SeenThrough(resolved, *home, *own);
    if (seen.empty() || MountIdOf(seen) != MountIdOf(folder))
        return {};
    return seen + "/Trash";
}

OpResult TrashIntoHomeTrashOnTheFilesMount(const FileAt& f, const struct stat& st,
                                           const std::string& folder, const std::string& dirPath,
                                           const OperationTrace& trace) {
    const std::string dataHome = FolderOf(dirPath);
    const Fd data(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.valid())
        return OpResult::Failure(SystemText(errno));
    const Fd trash = OpenTrashFolder(data.get(), "Trash");
    if (!trash.valid())
        return OpResult::Failure("its trash folder " + dirPath +
                                 " could not be made: " + SystemText(errno));
    return MoveIntoTrash(f, st, trash, dirPath, {}, (folder == "/" ? "" : folder) + "/" + f.Name,
                         trace);
}

namespace {

OpResult MoveToTrash(const FileAt& f, const OperationTrace& trace) {
    // GIO takes nothing but a path, and the system resolves no longer one.
    if (f.Path.size() >= PATH_MAX)
        return OpResult::Failure("its path is longer than PATH_MAX (" + std::to_string(PATH_MAX) +
                                 " bytes), and the trash takes files only by path");
    struct stat st {};
    if (!StatName(f, st))
        return OpResult::Failure(SystemText(errno));
    // Only files go to the trash through us: a folder that took a file's
    // place must not disappear with everything in it, nor a link that
    // took it (perhaps under the listed inode number) go in its stead.
    if (S_ISDIR(st.st_mode))
        return OpResult::Failure(SystemText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return OpResult::Failure(kNotFile);
    if (!IsListed(f, st))
        return OpResult::Failure(kChanged);
    if (!AsCompared(st, f))
        return OpResult::Failure(kChangedSinceCompared);
    std::string unloaded;
    const Gio* gio = LoadGio(unloaded);
    if (!gio)
        return OpResult::Failure("the desktop trash is not available (" + unloaded + ")");
    const std::vector<TrashPlace> places = TrashPlacesFor(f, st);

    // The last looks, as close to the call as they can be: the chain of
    // folders, then the path itself as GIO will resolve it.
    if (f.Recheck)
        if (auto why = f.Recheck())
            return OpResult::Failure(*why);
    if (!IsFile(f.Path, st) || !NameLeadsTo(f, st))
        return OpResult::Failure(kChanged);
    const std::string folder = ResolvedFolderOf(f.Path);
    if (GioTrashOnAnotherMount(folder, st)) {
        if (const std::string home = HomeTrashOnTheFilesMount(folder); !home.empty())
            return TrashIntoHomeTrashOnTheFilesMount(f, st, folder, home, trace);
        return TrashIntoMountTop(f, st, folder, trace);
    }
    // GIO takes the first name whose record is free and renames the file
    // onto that name under files/, over whatever lies there: an entry
    // without its record (left by another program, or put there by hand)
    // was lost for good. Such a trash gets the file from us instead, in
    // the same layout, under a name free in both folders.
    const auto takenWithoutRecord = [&](const TrashPlace& place) {
        return Exists(place.Dir + "/files/" + TrashName(f.Name, place.FirstFree));
    };
    if (std::any_of(places.begin(), places.end(), takenWithoutRecord)) {
        if (GioUsesHomeTrash(st))
            return TrashIntoHomeTrashOnTheFilesMount(f, st, folder, DataHome() + "/Trash", trace);
        return TrashIntoMountTop(f, st, folder, trace);
    }
    if (trace.beforeTrashCall)
        trace.beforeTrashCall();
    GFile* file = gio->newForPath(f.Path.c_str());
    GError* error = nullptr;
    const bool ok = gio->trash(file, nullptr, &error) != FALSE;
    gio->unref(file);
    if (!ok) {
        std::string reason = error ? error->message : "the file could not be moved to the trash";
        gio->clearError(&error);
        return OpResult::Failure(std::move(reason));
    }
    return CheckWhatArrived(f, st, places);
}

// What arrived in the trash must still be the file as compared: one
// written to between the last look and the move (a program saving in
// place) took bytes that no comparison saw and that the kept copy lacks.
// It goes back under its name, never over anything, as a deleted name
// moved aside does, and the removal fails.
OpResult BackUnlessAsCompared(const FileAt& f, OpResult arrived) {
    struct stat now {};
    if (!arrived.Ok || arrived.TrashFile.empty() || ::lstat(arrived.TrashFile.c_str(), &now) != 0 ||
        AsCompared(now, f))
        return arrived;
    if (const int err = MoveNoReplace(AT_FDCWD, arrived.TrashFile, f.Dir, f.Name); err != 0)
        return OpResult::Failure(std::string(kChangedSinceCompared) +
                                 "; it could not be put back (" + SystemText(err) +
                                 ") and stays in the trash as " + arrived.TrashFile);
    ::unlink(arrived.TrashInfo.c_str());
    return OpResult::Failure(kChangedSinceCompared);
}

} // namespace

OpResult TrashFileAt(const FileAt& f, const OperationTrace& trace) {
    return BackUnlessAsCompared(f, MoveToTrash(f, trace));
}

namespace {

// Takes the name away only while it leads to the file st describes, as
// compared. The name is first moved aside in its folder (an atomic rename
// that replaces nothing) and the file looked at there: a file another
// program renamed onto the name after the last look is then what moved,
// and it goes back instead of being deleted, as does the file itself when
// it was written to in that moment. Where the file system has no such
// rename the name is looked at and unlinked as before.
OpResult TakeNameAway(const FileAt& f, const struct stat& st) {
    static std::atomic<unsigned> counter{0};
    const std::string aside =
        ".quelvo-gone-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    if (::renameat2(f.Dir, f.Name.c_str(), f.Dir, aside.c_str(), RENAME_NOREPLACE) != 0) {
        // No such rename here (EINVAL, ENOSYS), or none to be had now: a
        // full disk may refuse the new name a folder entry while an unlink
        // still frees the space the user is after. The name is then looked
        // at and unlinked as before; a name that is gone fails the look.
        if (!NameLeadsTo(f, st))
            return OpResult::Failure(kChanged);
        if (::unlinkat(f.Dir, f.Name.c_str(), 0) != 0)
            return OpResult::Failure(SystemText(errno));
        return OpResult::Success();
    }
    struct stat moved {};
    const bool looked = ::fstatat(f.Dir, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0;
    const bool ours = looked && Same(moved, st);
    if (ours && AsCompared(moved, f)) {
        if (::unlinkat(f.Dir, aside.c_str(), 0) == 0)
            return OpResult::Success();
        const int err = errno;
        if (::renameat2(f.Dir, aside.c_str(), f.Dir, f.Name.c_str(), RENAME_NOREPLACE) != 0)
            return OpResult::Failure(SystemText(err) + "; the file stays as " + aside);
        return OpResult::Failure(SystemText(err));
    }
    const char* why = ours ? kChangedSinceCompared : kChanged;
    if (::renameat2(f.Dir, aside.c_str(), f.Dir, f.Name.c_str(), RENAME_NOREPLACE) != 0)
        return OpResult::Failure(std::string(why) + "; what was found under its name stays as " +
                                 aside);
    return OpResult::Failure(why);
}

} // namespace

OpResult DeleteFileAt(const FileAt& f) {
    Fd fd(::openat(f.Dir, f.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid())
        return OpResult::Failure(SystemText(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return OpResult::Failure(SystemText(errno));
    if (S_ISDIR(st.st_mode))
        return OpResult::Failure(SystemText(EISDIR));
    if (!S_ISREG(st.st_mode))
        return OpResult::Failure(kNotFile);
    if (!IsListed(f, st))
        return OpResult::Failure(kChanged);
    if (!AsCompared(st, f))
        return OpResult::Failure(kChangedSinceCompared);
    return TakeNameAway(f, st);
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

OpResult CopyFileAtIntoFolder(const FileAt& f, const std::string& folder, std::string* copiedTo,
                              const OperationTrace& trace) {
    Fd src(OpenForReading(f.Dir, f.Name.c_str()));
    if (!src.valid())
        return OpResult::Failure(SystemText(errno));
    struct stat st {};
    if (::fstat(src.get(), &st) != 0)
        return OpResult::Failure(SystemText(errno));
    if (!S_ISREG(st.st_mode))
        return OpResult::Failure("not a regular file");
    if (!IsListed(f, st))
        return OpResult::Failure(kChanged);
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return OpResult::Failure(SystemText(errno));
    // The copy could not be given its name, and its temporary one would
    // stay for good.
    if (FolderIsAppendOnly(dir.get()))
        return OpResult::Failure("the folder is append-only");

    // Written as a file without a name (O_TMPFILE) and given its real name
    // only when complete and on disk: a run killed half-way leaves nothing
    // in the folder, neither a cut-off file that looks like the original nor
    // a hidden one. Where the file system makes no nameless file, or the
    // name cannot be given through /proc, a hidden temporary name stands in.
    std::string temp;
    int out = ::access("/proc/self/fd", X_OK) == 0
                  ? ::openat(dir.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777)
                  : -1;
    const bool unnamed = out >= 0;
    for (int tries = 0; tries < 1000 && out < 0; ++tries) {
        temp = TemporaryName();
        out = ::openat(dir.get(), temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 0777);
        if (out < 0 && errno != EEXIST)
            return OpResult::Failure(SystemText(errno));
    }
    if (out < 0)
        return OpResult::Failure(SystemText(EEXIST));
    Fd dst(out);
    auto fail = [&](int err) {
        dst.Close();
        if (!unnamed)
            ::unlinkat(dir.get(), temp.c_str(), 0);
        return OpResult::Failure(SystemText(err));
    };
    if (const int err = CopyContent(src.get(), dst.get(), temp, trace))
        return fail(err);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst.get(), times); // the copy keeps its age; not worth failing over
    // The original goes to the trash next: the copy must really be on disk.
    if (::fsync(dst.get()) != 0)
        return fail(errno);
    std::string chosen;
    if (unnamed) {
        if (const int err = NameCopy(dir.get(), dst.get(), f.Name, chosen))
            return fail(err);
        if (dst.Close() != 0)
            return OpResult::Failure(SystemText(errno));
    } else {
        if (dst.Close() != 0)
            return fail(errno);
        if (const int err = PlaceCopy(dir.get(), temp, f.Name, chosen))
            return fail(err);
    }
    ::fsync(dir.get()); // the new name, too, survives a crash
    if (copiedTo)
        *copiedTo = (folder.empty() || folder.back() != '/' ? folder + "/" : folder) + chosen;
    return OpResult::Success();
}

OpResult ShredFileAt(const FileAt& f, const ShredTrace& trace) {
    struct stat st {};
    if (!StatName(f, st)) {
        if (errno == ENOENT)
            return OpResult::Success(); // nothing left to shred or delete
        return OpResult::Failure(SystemText(errno));
    }
    if (!IsListed(f, st))
        return OpResult::Failure(kChanged);
    if (S_ISREG(st.st_mode) && st.st_size == 0)
        return DeleteFileAt(f);

    // Never through a symbolic link: that would overwrite some other file.
    Fd fd(::openat(f.Dir, f.Name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid())
        throw FileOperationError("Cannot open file \"" + f.Path + "\". " + SystemText(errno));
    struct stat fst {};
    if (::fstat(fd.get(), &fst) != 0)
        throw FileOperationError("Cannot open file \"" + f.Path + "\". " + SystemText(errno));
    if (!S_ISREG(fst.st_mode))
        throw FileOperationError("Cannot open file \"" + f.Path + "\". Not a regular file");
    if (!IsListed(f, fst) || !Same(fst, st))
        return OpResult::Failure(kChanged);
    if (!AsCompared(fst, f))
        return OpResult::Failure(kChangedSinceCompared);
    // The other names of a hard-linked file share its data: overwriting it
    // would destroy what they hold. Only this name goes.
    if (fst.st_nlink > 1 || fst.st_size == 0) {
        fd.Close();
        return DeleteFileAt(f);
    }

    // The name goes first, while the data is held open: a folder that will
    // not let the name go (read-only, immutable, sticky) then fails the
    // removal before a single byte is overwritten, and the duplicate stays
    // intact for a later try. The passes below still reach the same blocks.
    // A name that no longer leads to the file just opened is left alone,
    // and nothing is written: this one removal fails, the run goes on.
    if (!NameLeadsTo(f, fst))
        return OpResult::Failure(kChanged);
    if (trace.beforeNameGoes)
        trace.beforeNameGoes();
    if (OpResult gone = TakeNameAway(f, fst); !gone.Ok)
        return gone;
    // A hard link made since the count above (no new one can be made to a
    // file without names) now holds the data: as above, only this name goes.
    if (::fstat(fd.get(), &fst) != 0 || fst.st_nlink != 0)
        return OpResult::Success();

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
        throw FileOperationError("Cannot write file \"" + f.Path + "\". " + SystemText(writeError));
    return OpResult::Success();
}

OpResult TrashFile(const std::string& path) {
    AtPath at = OpenAtPath(path);
    if (!at.Dir.valid())
        return OpResult::Failure(SystemText(at.Error));
    return TrashFileAt(at.File);
}

OpResult DeleteFilePermanently(const std::string& path) {
    AtPath at = OpenAtPath(path);
    if (!at.Dir.valid())
        return OpResult::Failure(SystemText(at.Error));
    return DeleteFileAt(at.File);
}

OpResult CopyFileIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo) {
    AtPath at = OpenAtPath(path);
    if (!at.Dir.valid())
        return OpResult::Failure(SystemText(at.Error));
    return CopyFileAtIntoFolder(at.File, folder, copiedTo);
}

OpResult ShredFile(const std::string& path, const ShredTrace& trace) {
    AtPath at = OpenAtPath(path);
    if (!at.Dir.valid()) {
        if (at.Error == ENOENT)
            return OpResult::Success();
        return OpResult::Failure(SystemText(at.Error));
    }
    return ShredFileAt(at.File, trace);
}

OpResult FileOperations::ReplaceWithLink(const FileAt& kept, const FileAt& dup) {
    return ReplaceWithHardLink(kept, dup);
}

OpResult FileOperations::ShareExtentsWith(const FileAt& kept, const FileAt& dup) {
    std::uint64_t shared = 0;
    return ShareExtents(kept, dup, shared);
}

OpResult LinuxFileOperations::Trash(const FileAt& file) {
    return TrashFileAt(file, ops_);
}
OpResult LinuxFileOperations::DeletePermanently(const FileAt& file) {
    return DeleteFileAt(file);
}
OpResult LinuxFileOperations::CopyIntoFolder(const FileAt& file, const std::string& folder,
                                             std::string* copiedTo) {
    return CopyFileAtIntoFolder(file, folder, copiedTo, ops_);
}
OpResult LinuxFileOperations::Shred(const FileAt& file) {
    return ShredFileAt(file, trace_);
}

void IgnoreRelativeBaseFolders() {
    for (const char* name :
         {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        if (const char* value = std::getenv(name); value && *value && value[0] != '/')
            ::unsetenv(name); // NOLINT(concurrency-mt-unsafe): before any thread starts
}

int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
    if (::renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) == 0) {
        ::unlinkat(fromDir, from.c_str(), 0);
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    // Neither (FAT, exFAT): the name is taken first by an empty file of our
    // own, and the plain rename replaces that file alone, while it is still
    // the one made.
    const int fd =
        ::openat(toDir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    struct stat made {
    }, there{};
    const bool ours = ::fstat(fd, &made) == 0 &&
                      ::fstatat(toDir, to.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      made.st_dev == there.st_dev && made.st_ino == there.st_ino &&
                      S_ISREG(there.st_mode) && there.st_size == 0;
    ::close(fd);
    if (!ours)
        return EEXIST;
    if (::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0)
        return 0;
    const int err = errno;
    ::unlinkat(toDir, to.c_str(), 0);
    return err;
}

} // namespace platform
