#pragma once
#include <string>

namespace clitest {

// What a run of quelvo-find gave: its exit status and what it wrote.
struct Result {
    int exit = -1;
    std::string out, err;
};

} // namespace clitest
