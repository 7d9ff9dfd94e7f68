// Hashing throughput against plain reading of the same cached file, in the
// same run: crc_bench [FILE|-] [SIZE_MIB]. Without FILE (or with "-") a file
// of SIZE_MIB (default 1024) is written to the temp folder and removed
// afterwards. Plain reading is one read() loop; hashing is what a search
// does with a file of that size (two threads from 8 MiB on).
#include "search/Crc32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using quelvo::FileDigestOf;

namespace {

double Seconds(const std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The same loop as the checksum routine, minus the arithmetic.
std::uint64_t PlainRead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buf(256 * 1024);
    std::uint64_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0)
        total += static_cast<std::uint64_t>(n);
    ::close(fd);
    return total;
}

template <class F> double Best(int runs, F f) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    std::string path;
    bool made = false;
    const std::uint64_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
    if (argc > 1 && std::string(argv[1]) != "-") {
        path = argv[1];
    } else {
        path = (std::filesystem::temp_directory_path() / "quelvo-crc-bench.bin").string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) {
            std::perror(path.c_str());
            return 1;
        }
        std::vector<unsigned char> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
        for (std::uint64_t i = 0; i < mib; ++i)
            std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
        made = true;
    }
    const std::uint64_t bytes = PlainRead(path); // warm the page cache
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    const double read = Best(5, [&] { PlainRead(path); });
    std::string text;
    const double hash = Best(5, [&] {
        const auto digest = FileDigestOf(path);
        if (!digest) {
            std::fprintf(stderr, "%s: cannot be hashed\n", path.c_str());
            std::exit(1);
        }
        text = digest->CrcText;
    });
    std::printf("file: %s (%.0f MiB, cached)\n", path.c_str(), mb);
    std::printf("plain read : %8.3f s  %8.0f MiB/s\n", read, mb / read);
    std::printf("CRC + XXH3 : %8.3f s  %8.0f MiB/s  (%s)\n", hash, mb / hash, text.c_str());
    std::printf("ratio hash/read: %.2f\n", hash / read);
    if (made)
        std::filesystem::remove(path);
    return 0;
}
