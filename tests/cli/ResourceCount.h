#pragma once
// Counters that a test program linking ResourceCount.cpp keeps of itself:
// it stands between every part of the program and the C library's thread
// start and allocator.
#include <atomic>
#include <cstddef>

namespace clitest {

// Threads started, by pthread_create (std::thread's too).
extern std::atomic<int> threadsStarted;
// While watchingMemory is set, the largest single allocation by new.
extern std::atomic<bool> watchingMemory;
extern std::atomic<std::size_t> largestAllocation;

} // namespace clitest
