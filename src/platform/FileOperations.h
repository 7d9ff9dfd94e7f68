#pragma once
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace platform {

// The outcome of one file operation; Reason is the system's text on failure.
struct OpResult {
    bool Ok = false;
    std::string Reason;
    // A file sent to the trash: its entry under the trash's files/ and the
    // record under info/ that names where it came from (full paths). Empty
    // when not known.
    std::string TrashFile;
    std::string TrashInfo;

    static OpResult Success() { return {true, {}, {}, {}}; }
    static OpResult Failure(std::string reason) { return {false, std::move(reason), {}, {}}; }
};

// An error that must end the caller's whole run (a file that cannot be opened
// for shredding, a write that failed half-way). what() is the full text to
// show, naming the file and the system's reason.
class FileOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Watches the shredder's writes: every buffer it writes, and the flush that
// ends each pass. Passes count 1 to 4. The name is gone by the first pass;
// fd is the descriptor the passes write through, to read what they left.
struct ShredTrace {
    std::function<void()> beforeNameGoes; // the last moment another name can be made
    std::function<void(int pass, unsigned char fill, std::size_t bytes)> wrote;
    std::function<void(int pass, int fd)> flushed;
};

// Points into the trash and the copy where a test may act at the worst
// moment: right before GIO is handed the path, and after each piece of a
// copy has been written (the copy still without its name: tempName is
// empty for a nameless copy, else its hidden temporary name).
struct OperationTrace {
    std::function<void()> beforeTrashCall;
    std::function<void(const std::string& tempName)> copyWrote;
};

// One file as the operations reach it: by name inside a folder that the
// caller opened and verified, never by its full path. Path is only for the
// user's messages and for what the desktop offers by path alone (the trash).
struct FileAt {
    int Dir = AT_FDCWD;
    std::string Name;
    std::string Path;
    // The file's identity as it was listed; both 0 when not recorded. An
    // operation acts only on a name that still leads to this file.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    // Size and modification time (ns) when the file's bytes were last
    // compared; no ComparedMtimeNs when not recorded (a time before 1970 is
    // negative, and recorded all the same). An act that makes the name share
    // another file's bytes undoes itself when they have moved.
    std::uint64_t ComparedSize = 0;
    std::optional<std::int64_t> ComparedMtimeNs;
    // For the trash, which takes a path: checks the whole chain of folders
    // again right before the path is handed over. Returns why not, or nothing.
    std::function<std::optional<std::string>()> Recheck;
};

// Whether st still shows the size and modification time file had when its
// bytes were compared (always, when none were recorded): a write during or
// after the comparison may have made the two copies differ.
bool AsCompared(const struct stat& st, const FileAt& file);

// Whether the folder open as dir is append-only (chattr +a): it takes new
// names but lets none go, not even by a rename within it, so a temporary
// name made there could never be taken away again.
bool FolderIsAppendOnly(int dir);

// The operations the removal performs on the user's files. Paths are byte
// strings and never re-encoded.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // To the desktop's trash, so that the file can be restored from there.
    // A file that cannot be trashed is a failure: never deleted instead.
    virtual OpResult Trash(const FileAt& file) = 0;
    // Gone for good.
    virtual OpResult DeletePermanently(const FileAt& file) = 0;
    // A copy of the file in folder under its own name, or "name (2).ext",
    // "name (3).ext"... when that is taken: an existing file is never
    // overwritten. copiedTo receives the copy's path.
    virtual OpResult CopyIntoFolder(const FileAt& file, const std::string& folder,
                                    std::string* copiedTo) = 0;
    // Four overwriting passes, then a permanent delete. Throws
    // FileOperationError when the file cannot be opened for writing or a
    // write fails (the file is deleted in the latter case all the same).
    virtual OpResult Shred(const FileAt& file) = 0;
    // Instead of a removal: dup's name becomes a hard link to kept
    // (ReplaceWithHardLink), or dup shares kept's extents (ShareExtents).
    // Both must be on one file system.
    virtual OpResult ReplaceWithLink(const FileAt& kept, const FileAt& dup);
    virtual OpResult ShareExtentsWith(const FileAt& kept, const FileAt& dup);
};

// Another set of operations with a check before each one: the check throws
// to end a run before the next file is touched (Ctrl+C, a closing window).
class CheckedFileOperations final : public FileOperations {
public:
    CheckedFileOperations(FileOperations& inner, std::function<void()> check)
        : inner_(inner), check_(std::move(check)) {}
    OpResult Trash(const FileAt& file) override {
        check_();
        return inner_.Trash(file);
    }
    OpResult DeletePermanently(const FileAt& file) override {
        check_();
        return inner_.DeletePermanently(file);
    }
    OpResult CopyIntoFolder(const FileAt& file, const std::string& folder,
                            std::string* copiedTo) override {
        check_();
        return inner_.CopyIntoFolder(file, folder, copiedTo);
    }
    OpResult Shred(const FileAt& file) override {
        check_();
        return inner_.Shred(file);
    }
    OpResult ReplaceWithLink(const FileAt& kept, const FileAt& dup) override {
        check_();
        return inner_.ReplaceWithLink(kept, dup);
    }
    OpResult ShareExtentsWith(const FileAt& kept, const FileAt& dup) override {
        check_();
        return inner_.ShareExtentsWith(kept, dup);
    }

private:
    FileOperations& inner_;
    std::function<void()> check_;
};

// The real thing: GIO's trash, unlink, our own copy, our own shredder.
class LinuxFileOperations final : public FileOperations {
public:
    explicit LinuxFileOperations(ShredTrace trace = {}, OperationTrace ops = {})
        : trace_(std::move(trace)), ops_(std::move(ops)) {}
    OpResult Trash(const FileAt& file) override;
    OpResult DeletePermanently(const FileAt& file) override;
    OpResult CopyIntoFolder(const FileAt& file, const std::string& folder,
                            std::string* copiedTo) override;
    OpResult Shred(const FileAt& file) override;

private:
    ShredTrace trace_;
    OperationTrace ops_;
};

// The free forms the class above calls.
OpResult TrashFileAt(const FileAt& file, const OperationTrace& trace = {});
OpResult DeleteFileAt(const FileAt& file);
OpResult CopyFileAtIntoFolder(const FileAt& file, const std::string& folder, std::string* copiedTo,
                              const OperationTrace& trace = {});
OpResult ShredFileAt(const FileAt& file, const ShredTrace& trace = {});

// The same by path, for a file no walk has seen: its folder is opened by
// the path as given, the file itself is never reached through a link.
OpResult TrashFile(const std::string& path);
OpResult DeleteFilePermanently(const std::string& path);
OpResult CopyFileIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo);
OpResult ShredFile(const std::string& path, const ShredTrace& trace = {});

// A trash folder (holding files/ and info/) and the top folder of the file
// system it serves; TopDir is empty for the home trash, whose records hold
// full paths.
struct TrashFolder {
    std::string Dir;
    std::string TopDir;
};

// The trash folders a file at path can have gone to: the home trash
// ($XDG_DATA_HOME/Trash) first, then .Trash/UID and .Trash-UID at the top of
// the file system that holds path's nearest existing folder.
std::vector<TrashFolder> TrashFoldersFor(const std::string& path);

// The full original path the trash recorded for entry (its name under
// files/) in folder; empty when the record cannot be read.
std::string TrashedFrom(const TrashFolder& folder, const std::string& entry);

// Moves fromDir/from to toDir/to, never over anything: renameat2 with
// RENAME_NOREPLACE; where the file system has none (FAT, exFAT through
// FUSE), a hard link and an unlink; where it has no hard links either, a
// plain rename onto an empty file of our own, made with O_EXCL and
// checked to be still that file. Returns 0 or the errno of the failure
// (EEXIST: the name is taken).
int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);

// The name the copy takes on its n-th try: n = 1 gives the name itself,
// n = 2 "name (2).ext". The extension is the part from the last dot; a name
// whose only dot leads it (".profile") has none.
std::string NumberedName(const std::string& name, int n);

// The copy's name while it is being written where the file system makes
// no nameless file: hidden, and telling whose it is, so that a run killed
// half-way leaves nothing under the real name.
bool IsTemporaryCopyName(const std::string& name);

// Takes out of the environment each of the user's base folders
// (XDG_DATA_HOME, XDG_STATE_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME) that is
// set to a relative path: the base-folder rules call such a value invalid,
// to be ignored. The desktop trash takes the variable as it stands, so one
// left in place put the trash (and the files sent to it) below whatever
// folder the program was started in, often the very tree being searched,
// while every other part looked for the trash in the home folder. Called
// first thing, before any thread starts or any library reads them.
void IgnoreRelativeBaseFolders();

} // namespace platform
