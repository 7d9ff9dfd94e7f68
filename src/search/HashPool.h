#pragma once
#include "search/Crc32.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One file to read. The identity and size are those the walk saw: a file
// that was replaced or changed since then is not hashed, because its digest
// would describe other bytes than the record it is stored in.
struct HashJob {
    std::size_t Index = 0; // the caller's reference (a store position)
    std::string Path;
    std::uint64_t Size = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool PrefixOnly = false; // only the first PrefixBytes, to rule out most non-twins
};

struct HashResult {
    std::size_t Index = 0;
    bool PrefixOnly = false;
    bool Ok = false;          // false: the file could not be hashed (see Warning)
    std::uint64_t Prefix = 0; // PrefixOnly: hash of the first PrefixBytes
    FileDigest Digest;        // otherwise: CRC text, content key
    std::string Warning;      // for the user, when !Ok
    std::exception_ptr Error; // a read error: ends the run
};

// How much of a file the prefix step reads.
inline constexpr std::uint64_t PrefixBytes = 16 * 1024;

// The hash of a file's first PrefixBytes, checked against the identity the
// walk saw. Throws ReadError on a failed read.
HashResult PrefixHashOf(const HashJob& job);
// The whole file's digest, checked against the identity and size the walk saw.
HashResult FullHashOf(const HashJob& job, const ChecksumHooks& hooks);

// Hashes jobs on a few worker threads while the owner's thread collects the
// results and stays free to service its user. Only the owner touches its own
// data; workers see nothing but their copies of the jobs.
class HashPool {
public:
    HashPool(std::vector<HashJob> jobs, unsigned threads);
    ~HashPool(); // cancels and joins
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // Moves finished results into out, waiting up to timeout for the first.
    // False once every result has been handed out.
    bool Collect(std::vector<HashResult>& out, std::chrono::milliseconds timeout);
    // Workers drop what they are doing (even inside a large file) and stop.
    void Cancel();

private:
    void Work();

    std::vector<HashJob> jobs_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<HashResult> done_;
    std::size_t delivered_ = 0;
    std::vector<std::thread> threads_;
};
