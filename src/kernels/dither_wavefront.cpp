// Black and white on several threads: the wavefront of groups of rows,
// and the caller's thread handing bands of final rows over meanwhile.

#include "dither_rows.h"
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include <pthread.h>

namespace zub {
namespace dither {
namespace {

// The wavefront: groups of rows on several threads, each group a stretch
// of columns behind the group above. Group g (rows kg to kg + k - 1, for
// groups of k rows) takes from the group above only row kg, which that
// group finishes two columns behind the column it has reached in its last
// row; column x of row kg may be read once the group above has finished
// column x + 2 of its last row.
// Threads take groups in order from a counter, so the group a thread waits
// for has always been taken by a running thread, however many threads
// could be started.

// Columns a group does between two reports of its progress, and how far
// ahead of a stretch the group above must be before the stretch starts (3
// or more; the rest keeps the two threads off each other's cache lines).
// A group trails the one above by one to two stretches, so the stretch
// bounds how many groups are under way at once across a row; each report
// costs the two threads an exchange of a cache line.
constexpr int WAVEFRONT_STRETCH = 512;
constexpr int WAVEFRONT_LEAD = 64;
// Below these, starting threads costs more than they win.
constexpr long long WAVEFRONT_MIN_PIXELS = 1 << 20;
constexpr int WAVEFRONT_MIN_WIDTH = 2048;
constexpr int WAVEFRONT_MAX_THREADS = 8;
struct alignas(64) GroupProgress {
    // Columns of the group's last row that are final.
    std::atomic<int> finished{0};
};

struct Wavefront {
    const PixelBlock *src;
    unsigned char *levels;
    int groups;
    GroupProgress *progress;
    // Whether the threads started for the wavefront push the source rows
    // they have levelled out of their caches.
    bool evictSource;
    std::atomic<int> nextGroup{0};
};

// Group g: its first row is levelled by the group above, its other rows
// and the row below it by the group itself, a stretch at a time just
// before the stretch reads them, so that the group below can start as soon
// as the group is a little ahead, and the levels are still in the cache
// when they are read.
void diffuseGroupInWavefront(Wavefront *wave, int group, bool evictSource)
{
    const PixelBlock &src = *wave->src;
    const int width = src.width;
    const int y = GROUP_ROWS * group;
    unsigned char *rows[GROUP_ROWS + 1];
    groupRows<GROUP_ROWS>(src, wave->levels, y, rows);
    const int leveledRows = std::min(y + GROUP_ROWS + 1, src.height) - (y + 1);
    std::atomic<int> &finished = wave->progress[group].finished;
    GroupCarry<GROUP_ROWS> carry{};
    for (int from = 0; from < width;) {
        const int end = std::min(from + WAVEFRONT_STRETCH, width);
        // The stretch reads one column past its end in the rows below.
        const int leveledEnd = std::min(end + 1, width);
        for (int row = 1; row <= leveledRows; ++row) {
            levelColumns(src, y + row, from == 0 ? 0 : from + 1, leveledEnd, rows[row],
                         evictSource);
        }
        if (group > 0) {
            waitUntilAtLeast(wave->progress[group - 1].finished,
                              std::min(end + WAVEFRONT_LEAD, width));
        }
        diffuseRowGroup(rows, width, &carry, from, end);
        finished.store(end == width ? width : end - GROUP_LAG * (GROUP_ROWS - 1),
                       std::memory_order_release);
        from = end;
    }
}

// Takes the next group no thread has taken yet, or -1 when none is left.
int takeGroup(Wavefront *wave)
{
    const int group = wave->nextGroup.fetch_add(1, std::memory_order_relaxed);
    return group < wave->groups ? group : -1;
}

void diffuseGroupsInWavefront(Wavefront *wave, bool evictSource)
{
    for (int group = takeGroup(wave); group >= 0; group = takeGroup(wave)) {
        diffuseGroupInWavefront(wave, group, evictSource);
    }
}

void *diffuseOnStartedThread(void *argument)
{
    Wavefront *wave = static_cast<Wavefront *>(argument);
    diffuseGroupsInWavefront(wave, wave->evictSource);
    return nullptr;
}

// The bands of finished groups that the caller's thread hands over, in
// order.
struct Handover {
    const FinishedRows *rows;
    int bandGroups;
    // Groups handed over, and whether rows still takes more.
    int handedGroups;
    bool taking;
};

// Hands over the bands that are finished, in order; with wait, also waits
// for each of them until every band is handed over or rows declines.
void handOverBands(Wavefront *wave, Handover *handover, bool wait)
{
    const int width = wave->src->width;
    while (handover->taking && handover->handedGroups < wave->groups) {
        const int first = handover->handedGroups;
        const int end = std::min(first + handover->bandGroups, wave->groups);
        std::atomic<int> &finished = wave->progress[end - 1].finished;
        if (wait) {
            waitUntilAtLeast(finished, width);
        } else if (finished.load(std::memory_order_acquire) < width) {
            return;
        }
        handover->taking = handover->rows->take(handover->rows->context, GROUP_ROWS * first,
                                                GROUP_ROWS * end);
        handover->handedGroups = end;
    }
}

// The caller's thread: takes groups like the other threads and, between
// them, hands over the rows of the groups finished so far in bands, so that
// no processor waits while the bands are taken; once every group is taken,
// it hands over the bands left as they finish. Groups finish in order,
// since each waits at its end for the group above to finish.
void diffuseAndHandOver(Wavefront *wave, const FinishedRows &rows)
{
    Handover handover{&rows, std::max(1, rows.bandRows / GROUP_ROWS), 0, true};
    for (int group = takeGroup(wave); group >= 0; group = takeGroup(wave)) {
        // What this thread reads stays in its caches: it writes it itself.
        diffuseGroupInWavefront(wave, group, false);
        handOverBands(wave, &handover, false);
    }
    handOverBands(wave, &handover, true);
}

}  // namespace

bool ditherInWavefront(const PixelBlock &src, unsigned char *levels, int threads,
                       const FinishedRows *rows, SourceLines lines)
{
    const int groups = src.height / GROUP_ROWS;
    threads = std::min(threads, groups);
    std::unique_ptr<GroupProgress[]> progress;
    if (threads > 1 && src.width >= 4) {
        progress.reset(new (std::nothrow) GroupProgress[groups]);
    }
    if (!progress) {
        return false;
    }
    Wavefront wave{&src, levels, groups, progress.get(),
                   lines == SourceLines::Evicted && canEvictLines()};
    levelRow(src, 0, levels);
    // Threads that cannot be started are simply not there: the others,
    // and the caller's own, take their groups.
    pthread_t helpers[WAVEFRONT_MAX_THREADS];
    int started = 0;
    while (started + 1 < std::min(threads, WAVEFRONT_MAX_THREADS)
           && pthread_create(&helpers[started], nullptr, diffuseOnStartedThread, &wave) == 0) {
        ++started;
    }
    // Rows are handed over only while another thread makes them.
    if (rows && started > 0 && (!rows->start || rows->start(rows->context))) {
        diffuseAndHandOver(&wave, *rows);
    } else {
        diffuseGroupsInWavefront(&wave, false);
    }
    for (int i = 0; i < started; ++i) {
        pthread_join(helpers[i], nullptr);
    }
    ditherLastRows(src, levels, GROUP_ROWS * groups);
    return true;
}

}  // namespace dither

int fast::ditherThreads(int width, int height)
{
    if (width < dither::WAVEFRONT_MIN_WIDTH
        || static_cast<long long>(width) * height < dither::WAVEFRONT_MIN_PIXELS) {
        return 1;
    }
    return std::min(availableProcessors(), dither::WAVEFRONT_MAX_THREADS);
}

}  // namespace zub
