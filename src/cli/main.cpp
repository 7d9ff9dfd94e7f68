// quelvo-find: the duplicate search on the command line.
#include "cli/FindCommand.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    return RunQuelvoFind(std::vector<std::string>(argv + 1, argv + argc));
}
