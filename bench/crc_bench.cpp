// Hashing throughput against plain reading, in the same run:
//   crc_bench [FILE|-] [SIZE_MIB]
// Without FILE (or with "-") a file of SIZE_MIB (default 1024) is written to
// the temp folder and removed afterwards.
//
// Part 1, in memory: the two CRC-32 routines on offer (ISA-L's
// crc32_gzip_refl and libdeflate's libdeflate_crc32) and XXH3 128-bit, fed in
// pieces of the sizes the engine feeds: whole small files (up to 16 KiB) and
// 256 KiB blocks. Part 2, on the cached file: plain reading (one read() loop)
// against reading with each CRC and XXH3 on one thread, and against what a
// search does with a file of that size (two readers from 8 MiB on).
#include "search/Crc32.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <isa-l/crc.h>
#include <libdeflate.h>
#include <string>
#include <unistd.h>
#include <vector>
#include <xxh_x86dispatch.h> // XXH3 on the widest vector unit, as the engine
#include <xxhash.h>

using quelvo::FileDigestOf;

namespace {

double Seconds(const std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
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

using CrcFn = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

std::uint32_t IsalCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return crc32_gzip_refl(crc, data, size);
}

std::uint32_t DeflateCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

std::uint32_t NoCrc(std::uint32_t crc, const unsigned char*, std::size_t) {
    return crc;
}

struct Routine {
    const char* name;
    CrcFn crc;
};

constexpr Routine kRoutines[] = {{"ISA-L", IsalCrc}, {"libdeflate", DeflateCrc}};

// Reads the whole file in 256 KiB blocks, as the checksum routine does, and
// feeds each block to crc (and to XXH3 when withKey).
std::uint64_t ReadWith(const std::string& path, CrcFn crc, bool withKey) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    static std::vector<unsigned char> buf(256 * 1024);
    XXH3_state_t* state = XXH3_createState();
    XXH3_128bits_reset(state);
    std::uint64_t total = 0;
    std::uint32_t sum = 0;
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) {
        sum = crc(sum, buf.data(), static_cast<std::size_t>(n));
        if (withKey)
            XXH3_128bits_update_dispatch(state, buf.data(), static_cast<std::size_t>(n));
        total += static_cast<std::uint64_t>(n);
    }
    ::close(fd);
    volatile std::uint64_t sink = XXH3_128bits_digest(state).low64 ^ sum;
    (void)sink;
    XXH3_freeState(state);
    return total;
}

// Both routines must agree before either is timed.
void CheckAgree(const std::vector<unsigned char>& data) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{255}, std::size_t{4097},
                             std::size_t{256 * 1024}, data.size()}) {
        if (IsalCrc(0, data.data(), size) != DeflateCrc(0, data.data(), size)) {
            std::fprintf(stderr, "the CRC routines disagree on %zu bytes\n", size);
            std::exit(1);
        }
    }
}

void InMemory() {
    constexpr std::size_t kTotal = std::size_t{256} << 20; // bytes fed per timing
    std::vector<unsigned char> data(std::size_t{4} << 20);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    CheckAgree(data);
    std::printf("in memory, MiB/s (pieces of each size, %zu MiB fed per figure)\n", kTotal >> 20);
    std::printf("%10s %12s %12s %12s %10s\n", "piece", "ISA-L", "libdeflate", "XXH3-128",
                "ISA-L/ld");
    for (std::size_t piece : {std::size_t{64}, std::size_t{512}, std::size_t{4096},
                              std::size_t{16384}, std::size_t{256 * 1024}}) {
        double rate[2];
        for (int r = 0; r < 2; ++r) {
            volatile std::uint32_t sink = 0;
            const double t = Best(5, [&] {
                std::uint32_t crc = 0;
                for (std::size_t fed = 0; fed < kTotal; fed += piece)
                    crc = kRoutines[r].crc(0, data.data() + fed % (data.size() - piece), piece);
                sink = crc;
            });
            (void)sink;
            rate[r] = static_cast<double>(kTotal >> 20) / t;
        }
        volatile std::uint64_t keySink = 0;
        const double tk = Best(5, [&] {
            std::uint64_t k = 0;
            for (std::size_t fed = 0; fed < kTotal; fed += piece)
                k ^= XXH3_128bits_dispatch(data.data() + fed % (data.size() - piece), piece).low64;
            keySink = k;
        });
        (void)keySink;
        std::printf("%10zu %12.0f %12.0f %12.0f %10.2f\n", piece, rate[0], rate[1],
                    static_cast<double>(kTotal >> 20) / tk, rate[1] / rate[0]);
    }
}

} // namespace

int main(int argc, char** argv) {
    InMemory();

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
    const std::uint64_t bytes = ReadWith(path, NoCrc, false); // warm the page cache
    const double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);
    const double read = Best(5, [&] { ReadWith(path, NoCrc, false); });
    std::printf("\nfile: %s (%.0f MiB, cached), MiB/s and time against plain reading\n",
                path.c_str(), mb);
    std::printf("%-32s %8.3f s %8.0f MiB/s\n", "plain read", read, mb / read);
    for (const Routine& r : kRoutines) {
        const double crcOnly = Best(5, [&] { ReadWith(path, r.crc, false); });
        const double both = Best(5, [&] { ReadWith(path, r.crc, true); });
        std::printf("read + %-25s %8.3f s %8.0f MiB/s  %.2fx\n",
                    (std::string(r.name) + " CRC").c_str(), crcOnly, mb / crcOnly, crcOnly / read);
        std::printf("read + %-25s %8.3f s %8.0f MiB/s  %.2fx\n",
                    (std::string(r.name) + " CRC + XXH3").c_str(), both, mb / both, both / read);
    }
    std::string text;
    const double hash = Best(5, [&] {
        const auto digest = FileDigestOf(path);
        if (!digest) {
            std::fprintf(stderr, "%s: cannot be hashed\n", path.c_str());
            std::exit(1);
        }
        text = digest->CrcText;
    });
    std::printf("%-32s %8.3f s %8.0f MiB/s  %.2fx  (%s)\n", "the engine's digest", hash, mb / hash,
                hash / read, text.c_str());
    std::printf("ratio hash/read (the engine's digest): %.2f\n", hash / read);
    if (made)
        std::filesystem::remove(path);
    return 0;
}
