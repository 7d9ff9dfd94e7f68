// quelvo-find: the duplicate search on the command line.
#include "cli/FindCommand.h"
#include "platform/FileOperations.h"

#include <malloc.h>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The hashing threads' 256 KiB read buffers come and go: a fixed mmap
    // threshold gives each back to the system when it goes, instead of
    // letting glibc raise the threshold and keep them in every thread's
    // arena (about 3 MiB of peak memory on a large tree).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    platform::IgnoreRelativeBaseFolders();
    return RunQuelvoFind(std::vector<std::string>(argv + 1, argv + argc));
}
