#pragma once
#include "platform/FileOperations.h"

#include <set>
#include <string>
#include <vector>

namespace platform {

// File operations for tests: records every call, fails the paths in Locked
// (as a file in use would), throws for the paths in Unopenable under Shred,
// and hands everything else to Real, or pretends success when Real is null.
class FakeFileOperations final : public FileOperations {
public:
    explicit FakeFileOperations(FileOperations* real = nullptr) : real_(real) {}

    std::set<std::string> Locked;
    std::set<std::string> Unopenable;
    std::vector<std::string>
        Calls; // "trash path", "delete path", "copy path > folder", "shred path"

    OpResult Trash(const FileAt& file) override {
        Calls.push_back("trash " + file.Path);
        if (Locked.count(file.Path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->Trash(file) : OpResult::Success();
    }
    OpResult DeletePermanently(const FileAt& file) override {
        Calls.push_back("delete " + file.Path);
        if (Locked.count(file.Path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->DeletePermanently(file) : OpResult::Success();
    }
    OpResult CopyIntoFolder(const FileAt& file, const std::string& folder,
                            std::string* copiedTo) override {
        Calls.push_back("copy " + file.Path + " > " + folder);
        if (Locked.count(file.Path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->CopyIntoFolder(file, folder, copiedTo) : OpResult::Success();
    }
    OpResult Shred(const FileAt& file) override {
        Calls.push_back("shred " + file.Path);
        if (Unopenable.count(file.Path))
            throw FileOperationError("Cannot open file \"" + file.Path + "\". Permission denied");
        if (Locked.count(file.Path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->Shred(file) : OpResult::Success();
    }

private:
    FileOperations* real_;
};

} // namespace platform
