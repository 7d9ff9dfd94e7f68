#pragma once
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// The outcome of one file operation; Reason is the system's text on failure.
struct OpResult {
    bool Ok = false;
    std::string Reason;

    static OpResult Success() { return {true, {}}; }
    static OpResult Failure(std::string reason) { return {false, std::move(reason)}; }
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
    std::function<void(int pass, unsigned char fill, std::size_t bytes)> wrote;
    std::function<void(int pass, int fd)> flushed;
};

// The operations the removal performs on the user's files. Paths are byte
// strings and never re-encoded.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // To the desktop's trash, so that the file can be restored from there.
    // A file that cannot be trashed is a failure: never deleted instead.
    virtual OpResult Trash(const std::string& path) = 0;
    // Gone for good.
    virtual OpResult DeletePermanently(const std::string& path) = 0;
    // A copy of the file in folder under its own name, or "name (2).ext",
    // "name (3).ext"... when that is taken: an existing file is never
    // overwritten. copiedTo receives the copy's path.
    virtual OpResult CopyIntoFolder(const std::string& path, const std::string& folder,
                                    std::string* copiedTo) = 0;
    // Four overwriting passes, then a permanent delete. Throws
    // FileOperationError when the file cannot be opened for writing or a
    // write fails (the file is deleted in the latter case all the same).
    virtual OpResult Shred(const std::string& path) = 0;
};

// Another set of operations with a check before each one: the check throws
// to end a run before the next file is touched (Ctrl+C, a closing window).
class CheckedFileOperations final : public FileOperations {
public:
    CheckedFileOperations(FileOperations& inner, std::function<void()> check)
        : inner_(inner), check_(std::move(check)) {}
    OpResult Trash(const std::string& path) override {
        check_();
        return inner_.Trash(path);
    }
    OpResult DeletePermanently(const std::string& path) override {
        check_();
        return inner_.DeletePermanently(path);
    }
    OpResult CopyIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo) override {
        check_();
        return inner_.CopyIntoFolder(path, folder, copiedTo);
    }
    OpResult Shred(const std::string& path) override {
        check_();
        return inner_.Shred(path);
    }

private:
    FileOperations& inner_;
    std::function<void()> check_;
};

// The real thing: GIO's trash, unlink, our own copy, our own shredder.
class LinuxFileOperations final : public FileOperations {
public:
    explicit LinuxFileOperations(ShredTrace trace = {}) : trace_(std::move(trace)) {}
    OpResult Trash(const std::string& path) override;
    OpResult DeletePermanently(const std::string& path) override;
    OpResult CopyIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo) override;
    OpResult Shred(const std::string& path) override;

private:
    ShredTrace trace_;
};

// The free forms the class above calls.
OpResult TrashFile(const std::string& path);
OpResult DeleteFilePermanently(const std::string& path);
OpResult CopyFileIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo);
OpResult ShredFile(const std::string& path, const ShredTrace& trace = {});

// The name the copy takes on its n-th try: n = 1 gives the name itself,
// n = 2 "name (2).ext". The extension is the part from the last dot; a name
// whose only dot leads it (".profile") has none.
std::string NumberedName(const std::string& name, int n);

} // namespace platform
