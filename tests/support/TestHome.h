#pragma once
// The home every test runs in: a throw-away folder that stands for the
// user's home, data home (and so the desktop trash), state home (the removal
// journals), cache home (the hash cache) and configuration home. The tests'
// own main makes it before anything reads the environment, empties it
// before each test, and removes it at the end; no test, and no program a
// test starts, ever sees the home of the person running the tests.
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

class TestHome {
public:
    // Makes the home under the system's temporary folder (the tests' trees
    // live there too, so trashed files land in this home's trash) and points
    // the environment at it.
    static void Create() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quelvo-home-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the tests' home: mkdtemp failed");
        RootRef() = pattern;
        Reset();
    }

    // Empties the home and points the environment at it again, whatever the
    // last test left behind. The paths stay the same: GIO keeps the data home
    // it read first for the life of the process.
    static void Reset() {
        const std::string& root = RootRef();
        if (root.empty())
            return;
        EmptyRoot(root);
        std::error_code ec;
        std::filesystem::create_directories(root + "/data", ec);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        // No desktop's file system daemon: the trash is the local one.
        ::setenv("GIO_USE_VFS", "local", 1);
        // A settle time the user set for --cache is no test's: those that
        // want one set it.
        ::unsetenv("QUELVO_CACHE_SETTLE_SECONDS");
    }

    static void Remove() {
        const std::string& root = RootRef();
        if (root.empty())
            return;
        EmptyRoot(root);
        ::rmdir(root.c_str());
        RootRef().clear();
    }

    static const std::string& Root() { return RootRef(); }

private:
    static std::string& RootRef() {
        static std::string root;
        return root;
    }

    static void EmptyRoot(const std::string& root) {
        if (const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            fd >= 0) {
            EmptyFolder(fd);
            ::close(fd);
        }
    }

    // Removes what the folder holds, never following a link and never
    // entering another mount (a test that failed to detach one leaves it,
    // and what it shows, alone).
    static void EmptyFolder(int fd) {
        const int walk = ::dup(fd);
        if (walk < 0)
            return;
        DIR* dir = ::fdopendir(walk);
        if (!dir) {
            ::close(walk);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            struct statx sx {};
            if (::statx(fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &sx) != 0)
                continue;
            if (S_ISDIR(sx.stx_mode)) {
                if (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)
                    continue;
                const int sub =
                    ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    continue;
                // A test may have left a folder it made unwritable.
                ::fchmod(sub, 0700);
                EmptyFolder(sub);
                ::close(sub);
                ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
            } else {
                ::unlinkat(fd, name.c_str(), 0);
            }
        }
        ::closedir(dir);
    }
};

} // namespace testsupport
