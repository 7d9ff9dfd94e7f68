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

    OpResult Trash(const std::string& path) override {
        Calls.push_back("trash " + path);
        if (Locked.count(path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->Trash(path) : OpResult::Success();
    }
    OpResult DeletePermanently(const std::string& path) override {
        Calls.push_back("delete " + path);
        if (Locked.count(path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->DeletePermanently(path) : OpResult::Success();
    }
    OpResult CopyIntoFolder(const std::string& path, const std::string& folder,
                            std::string* copiedTo) override {
        Calls.push_back("copy " + path + " > " + folder);
        if (Locked.count(path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->CopyIntoFolder(path, folder, copiedTo) : OpResult::Success();
    }
    OpResult Shred(const std::string& path) override {
        Calls.push_back("shred " + path);
        if (Unopenable.count(path))
            throw FileOperationError("Cannot open file \"" + path + "\". Permission denied");
        if (Locked.count(path))
            return OpResult::Failure("Device or resource busy");
        return real_ ? real_->Shred(path) : OpResult::Success();
    }

private:
    FileOperations* real_;
};

} // namespace platform
