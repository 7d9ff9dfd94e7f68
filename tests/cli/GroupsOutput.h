#pragma once
// Reading back quelvo-find's --format groups output.
#include <set>
#include <sstream>
#include <string>

namespace clitest {

using Groups = std::set<std::set<std::string>>;

// The groups of a --format groups output, as names below root; groups and
// files within them come in no fixed order.
inline Groups GroupsOf(const std::string& text, const std::string& root) {
    Groups groups;
    std::set<std::string> group;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            groups.insert(group);
            group.clear();
        } else {
            group.insert(line.substr(root.size() + 1));
        }
    }
    if (!group.empty())
        groups.insert(group);
    return groups;
}

} // namespace clitest
