/*
 * Each replacement updates its counter first and then hands the call to the C library; nothing
 * here resets a counter.
 */
#include "cli/ResourceCount.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

namespace clitest {

std::atomic<int> threadsStarted{0};
std::atomic<bool> watchingMemory{false};
std::atomic<std::size_t> largestAllocation{0};

} // namespace clitest

// The program's own definition comes before the C library's for every
// caller, the C++ library's std::thread included.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT skips this definition, which would otherwise call itself.
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    // Counted before the call, so a start that fails counts too.
    clitest::threadsStarted.fetch_add(1);
    return real(thread, attr, start, arg);
}

void* operator new(std::size_t size) {
    if (clitest::watchingMemory.load(std::memory_order_relaxed)) {
        std::size_t seen = clitest::largestAllocation.load(std::memory_order_relaxed);
        // A failed exchange reloads seen, so the loop ends once the record is at least size: 40
        // leaves 100 standing, 300 replaces it.
        while (size > seen && !clitest::largestAllocation.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
