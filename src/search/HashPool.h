#pragma once
#include "search/Crc32.h"
#include "search/FileStamp.h"
#include "search/FolderTrail.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quelvo {

// One file to read, with the identity and size the walk saw. A file whose
// size is no longer that size is not hashed: its digest would describe other
// bytes than the record it is stored in. A large file is also checked for
// its identity as it is opened; small files are read in batches without
// that look, and the caller checks the few that turn out twins.
struct HashJob {
    std::size_t Index = 0;      // the caller's reference
    const char* Path = nullptr; // owned by the caller, unchanged while the pool runs
    std::uint64_t Size = 0;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    bool PrefixOnly = false; // only the first PrefixBytes, to rule out most non-twins
    // When set, Path is a name in this folder (which ends in a separator):
    // a long list then keeps each folder's path once.
    const char* Folder = nullptr;
    // When set, the full path is too long to open by: the file is opened by
    // its name in this trail's folder. Owned by the caller, like Path.
    const FolderTrail* Trail = nullptr;
    // Also wanted: the file's stamp as it was read (see HashResult::Stamped).
    bool WantStamp = false;
};

struct HashResult {
    std::size_t Index = 0;
    bool PrefixOnly = false;
    bool Ok = false;          // false: the file could not be hashed (see Warning)
    std::uint64_t Prefix = 0; // PrefixOnly: hash of the first PrefixBytes
    FileDigest Digest;        // otherwise: CRC text, content key
    std::string Warning;      // for the user, when !Ok
    std::exception_ptr Error; // what no file explains (no memory): ends the run
    // With WantStamp, where the read could tell: the stamp of the file whose
    // bytes were read, taken from the open file after reading them (a large
    // file read whole gives none).
    bool Stamped = false;
    FileStamp ReadStamp;
};

// Files up to this size are read whole at once: for them the system calls
// cost more than the bytes, and a prefix step would read them twice.
inline constexpr std::uint64_t SmallFileBytes = std::uint64_t{16} * 1024;
// How much of a larger file the prefix step reads: enough to tell most
// files of equal size apart, little enough to stay cheap.
inline constexpr std::uint64_t PrefixBytes = std::uint64_t{4} * 1024;

// A file that cannot be opened or read (a read error midway) gives a result
// that is not Ok, with the warning "Openen van <path> is mislukt: <reason>".

// The hash of a file's first PrefixBytes, checked against the size the walk
// saw.
HashResult PrefixHashOf(const HashJob& job);
// The whole file's digest, checked against the size the walk saw (and, for a
// file above SmallFileBytes, its identity). Files of up to SmallFileBytes are
// read in one call; the digest is the one the checksum routine gives.
HashResult FullHashOf(const HashJob& job, const ChecksumHooks& hooks);

// For tests: a read of a file whose full path this names fails with the
// errno it returns (0: the read goes as it would). Set while no pool runs.
void SetReadFaultForTesting(std::function<int(const std::string& path)> fault);

// Hashes jobs on a few worker threads while the owner's thread collects the
// results and stays free to service its user (or to go on walking). Only the
// owner touches its own data; workers see nothing but the jobs. The workers
// are all the threads that read: a large file's second reader is a worker
// with nothing else to do, and with none free the file's own worker reads it
// alone, so the pool's size is the number of threads reading at once.
class HashPool {
public:
    explicit HashPool(unsigned threads);
    ~HashPool(); // cancels and joins
    HashPool(const HashPool&) = delete;
    HashPool& operator=(const HashPool&) = delete;

    // More threads, for a pool that may use more processors from now on.
    // As many as the system grants: with none at all, Collect() does the
    // work on the owner's thread.
    void AddWorkers(unsigned count);
    unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }
    // More work; jobs may come while earlier ones are being hashed.
    void Add(std::vector<HashJob>& jobs); // takes them, leaves jobs empty
    // Moves finished results into out, waiting up to timeout for the first.
    void Collect(std::vector<HashResult>& out, std::chrono::milliseconds timeout);
    // Workers drop what they are doing (even inside a large file) and stop.
    void Cancel();

private:
    // owner: on the owner's thread, for want of workers; returns once no
    // job is left.
    void Work(bool owner);

    std::mutex mutex_;
    std::condition_variable jobsReady_;
    std::condition_variable resultsReady_;
    std::deque<HashJob> jobs_; // waiting; a deque gives back memory as it drains
    // Large files' second reader's shares, taken before jobs: their file's
    // worker is already reading.
    std::deque<std::shared_ptr<ReadShare>> shares_;
    std::atomic<bool> cancelled_{false};
    std::vector<HashResult> done_;
    std::vector<std::thread> threads_;
};

} // namespace quelvo
