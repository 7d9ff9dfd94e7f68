#pragma once
#include "cli/FindOptions.h"

#include <string>
#include <vector>

// quelvo-find: the duplicate search on the command line. args are the
// arguments after the program's name; what the program would print goes to
// io.out and io.err. Returns the exit status: 0 done (with or without
// duplicates), 1 an error, 2 bad usage. Ctrl+C (SIGINT, SIGTERM) stops the
// run while it goes; the handlers before are back when it returns.
int RunQuelvoFind(const std::vector<std::string>& args, const CommandStreams& io = {});
