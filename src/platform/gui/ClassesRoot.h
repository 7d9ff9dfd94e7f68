#pragma once
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// A failure the operating system reported while a key was read. Code 0 means
// the system gave no error code.
class OsError : public std::runtime_error {
public:
    OsError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }

private:
    int code_;
};

// The standard error box's text for an OsError.
std::string OsErrorText(const OsError& error);

// One opened key of the classes root. Value names are compared without
// regard to case; the empty name is the key's default value.
class ClassesKey {
public:
    virtual ~ClassesKey() = default;
    virtual bool ValueExists(const std::string& value) const = 0;
    // The value as text; empty when it does not exist. Throws OsError when
    // the value exists but cannot be read as text.
    virtual std::string ReadString(const std::string& value) const = 0;
};

// The registry of file types the set-up windows read: a flat list of keys
// (".mp3", "audio/mpeg", ...) with named text values. Read only.
class ClassesRoot {
public:
    virtual ~ClassesRoot() = default;
    // The name of the subkey at index; false past the end or on failure.
    virtual bool EnumKey(std::size_t index, std::string& name) const = 0;
    // Opens an existing key directly under the root (never creates one);
    // nullptr when there is none.
    virtual std::unique_ptr<ClassesKey> OpenKey(const std::string& name) const = 0;
};

} // namespace platform
