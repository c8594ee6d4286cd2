// Many JPEG files decoded at once: threads each read a file and decode it
// with libjpeg into memory of its own, while the caller's thread takes the
// results in order. The threads touch nothing but libjpeg, the C library
// and the record of the file they hold.

#include "jpeg_codec.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <pthread.h>

namespace zubjpeg {

namespace {

struct Job {
    DecodedFile result;
    unsigned char *pixels;  // from malloc, until delivered
    std::size_t rowBytes;
    bool done;
};

// The whole file in a buffer from malloc, or null with errno set.
unsigned char *readWhole(const char *path, std::size_t *size)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file) {
        return nullptr;
    }
    std::size_t capacity = std::size_t{1} << 20;
    std::size_t used = 0;
    unsigned char *data = static_cast<unsigned char *>(std::malloc(capacity));
    while (data) {
        used += std::fread(data + used, 1, capacity - used, file);
        if (used < capacity) {
            break;
        }
        capacity *= 2;
        unsigned char *larger = static_cast<unsigned char *>(std::realloc(data, capacity));
        if (!larger) {
            std::free(data);
        }
        data = larger;
    }
    int error = data ? 0 : ENOMEM;
    if (data && std::ferror(file)) {
        error = errno ? errno : EIO;
        std::free(data);
        data = nullptr;
    }
    std::fclose(file);
    errno = error;
    *size = used;
    return data;
}

// A file's pixels in memory of the job's own, the whole image at once.
Verdict wholeSized(void *context, int width, int height, int pixelSize, char *message)
{
    Job *job = static_cast<Job *>(context);
    const std::size_t bytes = static_cast<std::size_t>(width) * height * pixelSize;
    job->pixels = static_cast<unsigned char *>(std::malloc(bytes ? bytes : 1));
    if (!job->pixels) {
        std::snprintf(message, MESSAGE_BYTES, "memory ran out");
        return Verdict::NoMemory;
    }
    job->result.pixelSize = pixelSize;
    job->rowBytes = static_cast<std::size_t>(width) * pixelSize;
    return Verdict::Done;
}

void noSegment(void *, int, const unsigned char *, unsigned) {}

Verdict wholeRows(void *context, int firstRow, int count, const unsigned char *pixels, int pitch,
                  char *)
{
    Job *job = static_cast<Job *>(context);
    for (int row = 0; row < count; ++row) {
        std::memcpy(job->pixels + (firstRow + row) * job->rowBytes, pixels + row * pitch,
                    job->rowBytes);
    }
    return Verdict::Done;
}

void decodeOne(const FileBatch &batch, int index, Job *job)
{
    std::size_t size = 0;
    unsigned char *data = readWhole(batch.paths[index], &size);
    if (!data) {
        job->result.readError = errno;
        job->result.outcome = zubcodec::outcomeOf(Verdict::Unreadable, "%s",
                                                  std::strerror(job->result.readError));
        return;
    }
    const RowSink sink{job, wholeSized, noSegment, wholeRows};
    const Reading reading{batch.denominators[index], false, batch.allowDamaged};
    job->result.outcome = decode(data, size, reading, sink);
    std::free(data);
    if (job->result.outcome.verdict != Verdict::Done) {
        std::free(job->pixels);
        job->pixels = nullptr;
    }
    job->result.pixels = job->pixels;
}

// The most threads one batch starts.
constexpr int MOST_THREADS = 64;

struct Shared {
    const FileBatch *batch;
    Job *jobs;
    std::mutex lock;
    std::condition_variable changed;
    int next;       // the first file no thread has taken
    int delivered;  // the files handed over
    int ahead;      // how many files past those handed over may be taken
    bool stopping;
};

void *work(void *context)
{
    Shared *shared = static_cast<Shared *>(context);
    for (;;) {
        int index;
        {
            std::unique_lock<std::mutex> hold(shared->lock);
            shared->changed.wait(hold, [shared] {
                return shared->stopping || shared->next >= shared->batch->count
                       || shared->next < shared->delivered + shared->ahead;
            });
            if (shared->stopping || shared->next >= shared->batch->count) {
                return nullptr;
            }
            index = shared->next++;
        }
        decodeOne(*shared->batch, index, &shared->jobs[index]);
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->jobs[index].done = true;
        }
        shared->changed.notify_all();
    }
}

// Hands the files over in order, each once it is decoded (here, when no
// thread runs); false when deliver stopped.
bool deliverAll(const FileBatch &batch, Shared *shared, bool threaded)
{
    for (int index = 0; index < batch.count; ++index) {
        Job &job = shared->jobs[index];
        if (!threaded) {
            decodeOne(batch, index, &job);
        } else {
            std::unique_lock<std::mutex> hold(shared->lock);
            shared->changed.wait(hold, [&job] { return job.done; });
        }
        const bool more = batch.deliver(batch.context, index, job.result);
        std::free(job.pixels);
        job.pixels = nullptr;
        {
            std::lock_guard<std::mutex> hold(shared->lock);
            shared->delivered = index + 1;
            shared->stopping = !more;
        }
        shared->changed.notify_all();
        if (!more) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool decodeFiles(const FileBatch &batch)
{
    if (batch.count <= 0) {
        return true;
    }
    Job *jobs = static_cast<Job *>(std::calloc(static_cast<std::size_t>(batch.count), sizeof(Job)));
    if (!jobs) {
        return false;
    }
    int wanted = batch.threads < batch.count ? batch.threads : batch.count;
    wanted = wanted < MOST_THREADS ? wanted : MOST_THREADS;
    Shared shared{&batch, jobs, {}, {}, 0, 0, 2 * (wanted > 1 ? wanted : 1), false};
    pthread_t threads[MOST_THREADS];
    int started = 0;
    // Fewer threads than wanted, or none, when the system has no more: the
    // caller's thread then decodes the files itself.
    while (wanted > 1 && started < wanted
           && pthread_create(&threads[started], nullptr, work, &shared) == 0) {
        ++started;
    }
    const bool whole = deliverAll(batch, &shared, started > 0);
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.stopping = true;
    }
    shared.changed.notify_all();
    for (int n = 0; n < started; ++n) {
        pthread_join(threads[n], nullptr);
    }
    for (int index = 0; index < batch.count; ++index) {
        std::free(jobs[index].pixels);
    }
    std::free(jobs);
    return whole;
}

}  // namespace zubjpeg
