/*
 * Runs a kernel's work on POSIX threads of its own and joins them before returning, with the
 * caller working as slot 0. Threads that depend on each other's progress share an atomic counter,
 * on which waitUntilAtLeast waits. flushLines may run only where canEvictLines has returned true.
 */
#include "threads.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include <pthread.h>
#include <sched.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#endif

namespace zub {

int availableProcessors()
{
#ifdef __linux__
    // The affinity mask counts what this process is allowed, not what the machine has: bound to 2
    // of 16 processors, it gives 2.
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
#endif
    // hardware_concurrency may return 0 when the number is unknown, hence the floor of 1.
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

namespace {

constexpr int MOST_THREADS = 64;

struct ThreadStart {
    void (*work)(void *context, int slot);
    void *context;
    int slot;
};

void *runStarted(void *argument)
{
    const ThreadStart *start = static_cast<const ThreadStart *>(argument);
    start->work(start->context, start->slot);
    return nullptr;
}

}  // namespace

void runOnThreads(int threads, void (*work)(void *context, int slot), void *context)
{
    // Zero or a negative number still runs the work once, on the caller; the upper bound keeps
    // slot and count inside the two arrays.
    threads = std::clamp(threads, 1, MOST_THREADS);
    // The threads hold pointers into this frame's array, so every started one must be joined
    // before the function returns.
    ThreadStart starts[MOST_THREADS];
    pthread_t started[MOST_THREADS];
    int count = 0;
    for (int slot = 1; slot < threads; ++slot) {
        starts[count] = ThreadStart{work, context, slot};
        // Stopping at the first failure keeps the slots in use contiguous, from 0 to count.
        if (pthread_create(&started[count], nullptr, runStarted, &starts[count]) != 0) {
            break;
        }
        ++count;
    }
    work(context, 0);
    for (int i = 0; i < count; ++i) {
        pthread_join(started[i], nullptr);
    }
}

void waitUntilAtLeast(const std::atomic<int> &finished, int count)
{
    // The acquire load pairs with a release store to the counter: what the other thread wrote
    // before it is then visible here.
    for (int spins = 0; finished.load(std::memory_order_acquire) < count; ++spins) {
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target("clflushopt")]] void flushLines(const unsigned char *start, std::ptrdiff_t bytes)
{
    constexpr std::uintptr_t LINE = 64;
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(start) + bytes;
    // Rounding start down takes in a partly covered first line: address 100 with 60 bytes flushes
    // the lines at 64 and 128.
    for (std::uintptr_t line = reinterpret_cast<std::uintptr_t>(start) & ~(LINE - 1); line < end;
         line += LINE) {
        __builtin_ia32_clflushopt(reinterpret_cast<void *>(line));
    }
}

bool canEvictLines()
{
    // CLFLUSHOPT is bit 23 of EBX in leaf 7; asked once, as the question
    // costs a trap to the hypervisor on a virtual machine.
    static const bool can = [] {
        unsigned eax = 0;
        unsigned ebx = 0;
        unsigned ecx = 0;
        unsigned edx = 0;
        // The call returns 0 when the processor has no leaf 7, and ebx is then not consulted.
        return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && ((ebx >> 23) & 1u) != 0;
    }();
    return can;
}
#else
void flushLines(const unsigned char *, std::ptrdiff_t) {}

bool canEvictLines()
{
    return false;
}
#endif

}  // namespace zub
