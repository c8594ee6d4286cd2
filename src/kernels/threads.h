// Threads and processor facts for the kernels that run on several
// threads: how many processors this process may use, running a function
// on threads of a kernel's own, waiting on another thread's progress, and
// pushing lines out of the caches.

#ifndef ZUBPHOTO_THREADS_H
#define ZUBPHOTO_THREADS_H

#include <atomic>
#include <cstddef>

namespace zub {

// The processors this process may run on.
int availableProcessors();

// Runs work(context, slot) on up to threads threads, slots 0 to threads -
// 1, the caller's thread taking slot 0, and returns once all have
// returned. A thread that cannot be started is simply not there, so work
// must take its share from what is left (a shared counter) rather than
// from its slot; the slot tells only which of the threads' own memory it
// may use.
void runOnThreads(int threads, void (*work)(void *context, int slot), void *context);

// Waits until finished reaches at least count: a short spin, then yielding.
void waitUntilAtLeast(const std::atomic<int> &finished, int count);

// Whether the processor can push lines out of every cache without waiting
// for each (CLFLUSHOPT), and the push itself of the lines of bytes from
// start: a hint only, the bytes stay as they are.
bool canEvictLines();
void flushLines(const unsigned char *start, std::ptrdiff_t bytes);

}  // namespace zub

#endif
