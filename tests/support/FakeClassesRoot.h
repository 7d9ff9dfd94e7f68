#pragma once
#include "platform/gui/ClassesRoot.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// For tests: an in-memory classes root. Keys enumerate in the order they
// were added; a value may be marked unreadable, and enumeration may be made
// to fail at an index.
class FakeClassesRoot final : public ClassesRoot {
public:
    struct Value {
        std::string text;
        bool readable = true;
    };

    // Adds (or extends) a key; values are (name, text) pairs.
    FakeClassesRoot& Key(const std::string& name,
                         std::vector<std::pair<std::string, std::string>> values = {}) {
        auto& key = Find(name);
        for (auto& [valueName, text] : values)
            key.values[Lower(valueName)] = Value{text, true};
        return *this;
    }
    // A value that exists but cannot be read as text.
    FakeClassesRoot& BrokenValue(const std::string& key, const std::string& value) {
        Find(key).values[Lower(value)] = Value{{}, false};
        return *this;
    }
    // A key that enumerates but cannot be opened.
    FakeClassesRoot& Unopenable(const std::string& name) {
        Find(name).openable = false;
        return *this;
    }
    std::optional<std::size_t> failEnumAt;
    mutable std::size_t opened = 0;

    bool EnumKey(std::size_t index, std::string& name) const override {
        if (index >= keys_.size() || (failEnumAt && index >= *failEnumAt))
            return false;
        name = keys_[index].name;
        return true;
    }
    std::unique_ptr<ClassesKey> OpenKey(const std::string& name) const override {
        for (const auto& key : keys_)
            if (Lower(key.name) == Lower(name)) {
                if (!key.openable)
                    return nullptr;
                ++opened;
                return std::make_unique<OpenedKey>(key.values);
            }
        return nullptr;
    }

private:
    struct Entry {
        std::string name;
        std::map<std::string, Value> values;
        bool openable = true;
    };
    class OpenedKey final : public ClassesKey {
    public:
        explicit OpenedKey(std::map<std::string, Value> values) : values_(std::move(values)) {}
        bool ValueExists(const std::string& value) const override {
            return values_.count(Lower(value)) != 0;
        }
        std::string ReadString(const std::string& value) const override {
            auto it = values_.find(Lower(value));
            if (it == values_.end())
                return {};
            if (!it->second.readable)
                throw OsError(13, "The data is invalid.");
            return it->second.text;
        }

    private:
        std::map<std::string, Value> values_;
    };

    static std::string Lower(std::string s) {
        std::transform(s.begin(), s.end(), s.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return s;
    }
    Entry& Find(const std::string& name) {
        for (auto& key : keys_)
            if (key.name == name)
                return key;
        keys_.push_back(Entry{name, {}, true});
        return keys_.back();
    }

    std::vector<Entry> keys_;
};

} // namespace platform
