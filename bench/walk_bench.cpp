// The walk alone, without hashing: how long FileScanner takes over a tree
// with a given number of reader threads. Run it warm, several times:
//   walk_bench TREE [READERS] [ROUNDS]
#include "search/FileScanner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class Counting : public quelvo::ScanEvents {
public:
    void BeginScanDir(const std::string&) override { ++folders; }
    void FindFile(const std::string&, const quelvo::ScannedFile&) override { ++files; }
    void Progress() override { ++entries; }
    void Aborted() override {}
    unsigned long folders = 0, files = 0, entries = 0;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: walk_bench TREE [READERS] [ROUNDS]\n");
        return 2;
    }
    const unsigned readers = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 0;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    for (int round = 0; round < rounds; ++round) {
        quelvo::FileScanner scanner;
        Counting events;
        scanner.SetEvents(&events);
        scanner.SetReaders(readers);
        scanner.SetRootDirectory(argv[1]);
        const auto start = std::chrono::steady_clock::now();
        scanner.Search();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        std::printf("readers %u: %.1f ms, %lu folders, %lu files, %lu entries\n", readers,
                    took.count(), events.folders, events.files, events.entries);
    }
    return 0;
}
