// Black and white by Floyd-Steinberg error diffusion in whole sixteenths.
//
// The levels are diffused in the output itself, so the photo is fetched once
// and put once, and ends exactly as if it had first been put back gray.

#include "kernels.h"
#include "pixel_access.h"
#include "threads.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include <pthread.h>

namespace zub {

// The levels are the gray levels of src or, for one-byte pixels, each
// pixel's byte. Row by row from the top, each row from the left, level v
// becomes 255 when it is 128 or more, else 0, and its error e = (v - that) /
// 16, toward zero, spreads 3e below-left, 5e below, e below-right and then
// 7e to the right, each sum clamped to 0..255.
void plain::ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    const int w = src.width;
    const int h = src.height;
    if (w <= 0 || h <= 0) {
        return;
    }
    const auto level = [&](int x, int y) -> unsigned char & {
        return levels[static_cast<std::ptrdiff_t>(y) * w + x];
    };
    if (src.pixelSize >= 2) {
        plain::grayBlock(src, levels);
    } else {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                level(x, y) = *pixelAt(src, x, y);
            }
        }
    }
    const auto spread = [&](int x, int y, int share) {
        level(x, y) = static_cast<unsigned char>(std::clamp(level(x, y) + share, 0, 255));
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int value = level(x, y);
            const int result = value >= 128 ? 255 : 0;
            level(x, y) = static_cast<unsigned char>(result);
            const int error = (value - result) / 16;
            if (y + 1 < h) {
                if (x > 0) {
                    spread(x - 1, y + 1, 3 * error);
                }
                spread(x, y + 1, 5 * error);
                if (x + 1 < w) {
                    spread(x + 1, y + 1, error);
                }
            }
            if (x + 1 < w) {
                spread(x + 1, y, 7 * error);
            }
        }
    }
}

// The fast form: each row gets its levels just before the row above spreads
// its errors into it, each level becomes black or white once it is final,
// table lookups carry a level to the next pixel, and rows go in groups.
namespace {

// Every sum of a level (0 to 255) and a share of an error (-49 to 49).
constexpr int LOWEST_SUM = -49;
constexpr int HIGHEST_SUM = 255 + 49;

constexpr int SUMS = HIGHEST_SUM - LOWEST_SUM + 1;

// Tables instead of arithmetic, indexed by a sum before its clamp, which
// they take in: the chain that carries a pixel's sum to the next (seven
// sixteenths of its error, added to the next level) is then one lookup and
// one addition. Each pixel waits for the one before, so the length of that
// chain is the cost of the loop; sums and indices are as wide as a pointer,
// so that none is widened on it.
struct DitherTables {
    unsigned char clamped[SUMS];
    unsigned char blackOrWhite[SUMS];
    signed char error[SUMS];        // (level - black or white) / 16, toward zero
    signed char rightShare[SUMS];   // 7 × error
};

constexpr DitherTables makeDitherTables()
{
    DitherTables tables{};
    for (int sum = LOWEST_SUM; sum <= HIGHEST_SUM; ++sum) {
        const int level = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
        const int result = level >= 128 ? 255 : 0;
        const int error = (level - result) / 16;
        const int at = sum - LOWEST_SUM;
        tables.clamped[at] = static_cast<unsigned char>(level);
        tables.blackOrWhite[at] = static_cast<unsigned char>(result);
        tables.error[at] = static_cast<signed char>(error);
        tables.rightShare[at] = static_cast<signed char>(7 * error);
    }
    return tables;
}

constexpr DitherTables DITHER = makeDitherTables();

inline int clampLevel(std::ptrdiff_t sum)
{
    return DITHER.clamped[sum - LOWEST_SUM];
}

// The levels of columns from to end - 1 of row y (into the row out): gray
// or, for one-byte pixels, each pixel's byte; with evictSource, the source
// pixels read are then pushed out of the caches.
void levelColumns(const PixelBlock &src, int y, int from, int end, unsigned char *out,
                  bool evictSource = false)
{
    unsigned char *in = pixelAt(src, from, y);
    if (src.pixelSize >= 2) {
        PixelBlock part = src;
        part.pixels = in;
        part.width = end - from;
        part.height = 1;
        fast::grayBlock(part, out + from);
    } else {
        const unsigned char *pixel = in;
        for (int x = from; x < end; ++x, pixel += src.pixelSize) {
            out[x] = *pixel;
        }
    }
    if (evictSource) {
        flushLines(in, static_cast<std::ptrdiff_t>(end - from) * src.pixelSize);
    }
}

void levelRow(const PixelBlock &src, int y, unsigned char *out)
{
    levelColumns(src, y, 0, src.width, out);
}

// What the diffusion of a row carries from one pixel to the next: the sum
// of the pixel's level and its share from the left, not yet clamped, and
// the levels below it and below-left of it, whose shares from the pixel are
// still to come.
struct Carry {
    std::ptrdiff_t sum;
    std::ptrdiff_t below;
    std::ptrdiff_t belowLeft;
};

template <bool HasBelow, bool HasLeft, bool HasRight>
inline void diffusePixel(unsigned char *row, unsigned char *below, std::ptrdiff_t x,
                         Carry *carry)
{
    const std::ptrdiff_t at = carry->sum - LOWEST_SUM;
    row[x] = DITHER.blackOrWhite[at];
    const std::ptrdiff_t error = DITHER.error[at];
    if (HasBelow) {
        if (HasLeft) {
            below[x - 1] = static_cast<unsigned char>(clampLevel(carry->belowLeft + 3 * error));
        }
        carry->belowLeft = clampLevel(carry->below + 5 * error);
        if (HasRight) {
            carry->below = clampLevel(static_cast<std::ptrdiff_t>(below[x + 1]) + error);
        }
    }
    if (HasRight) {
        carry->sum = static_cast<std::ptrdiff_t>(row[x + 1]) + DITHER.rightShare[at];
    }
}

// Turns the levels of row into black and white, spreading the errors right
// and into below.
template <bool HasBelow>
void diffuseRow(unsigned char *row, unsigned char *below, int width)
{
    Carry carry{row[0], HasBelow ? below[0] : 0, 0};
    if (width == 1) {
        diffusePixel<HasBelow, false, false>(row, below, 0, &carry);
    } else {
        diffusePixel<HasBelow, false, true>(row, below, 0, &carry);
        for (std::ptrdiff_t x = 1; x + 1 < width; ++x) {
            diffusePixel<HasBelow, true, true>(row, below, x, &carry);
        }
        diffusePixel<HasBelow, true, false>(row, below, width - 1, &carry);
    }
    if (HasBelow) {
        below[width - 1] = static_cast<unsigned char>(carry.belowLeft);
    }
}

// Row k of a group at column c, with the flags of where c lies; at the
// first column the row takes its carry, at the last it finishes below.
template <bool HasBelow>
inline void diffuseGroupPixel(unsigned char *row, unsigned char *below, int width,
                              std::ptrdiff_t c, Carry *carry)
{
    if (c == 0) {
        *carry = Carry{row[0], HasBelow ? below[0] : 0, 0};
        diffusePixel<HasBelow, false, true>(row, below, 0, carry);
    } else if (c + 1 < width) {
        diffusePixel<HasBelow, true, true>(row, below, c, carry);
    } else {
        diffusePixel<HasBelow, true, false>(row, below, c, carry);
        if (HasBelow) {
            below[width - 1] = static_cast<unsigned char>(carry->belowLeft);
        }
    }
}

// How far each row of a group follows the row above it.
constexpr int GROUP_LAG = 2;

template <int Rows, bool HasBelow, int K = 0>
[[gnu::always_inline]] inline void diffuseGroupEdgeStep(unsigned char *const *rows, int width,
                                                        std::ptrdiff_t x, Carry *carries)
{
    const std::ptrdiff_t c = x - GROUP_LAG * K;
    if (c >= 0 && c < width) {
        diffuseGroupPixel<(K + 1 < Rows) || HasBelow>(rows[K], rows[K + 1], width, c,
                                                      &carries[K]);
    }
    if constexpr (K + 1 < Rows) {
        diffuseGroupEdgeStep<Rows, HasBelow, K + 1>(rows, width, x, carries);
    }
}

template <int Rows, bool HasBelow, int K = 0>
[[gnu::always_inline]] inline void diffuseGroupStep(unsigned char *const *rows, std::ptrdiff_t x,
                                                    Carry *carries)
{
    diffusePixel<(K + 1 < Rows) || HasBelow, true, true>(rows[K], rows[K + 1],
                                                         x - GROUP_LAG * K, &carries[K]);
    if constexpr (K + 1 < Rows) {
        diffuseGroupStep<Rows, HasBelow, K + 1>(rows, x, carries);
    }
}

// Where the diffusion of a group of rows has got to.
template <int Rows>
struct GroupCarry {
    Carry rows[Rows];
};

// Turns columns from to end - 1 of the first of Rows rows into black and
// white, and those 2k to the left of them in row k, spreading their errors
// as diffuseRow does into the row below each (rows[Rows], the row below
// the group, where HasBelow); at the end of the rows, finishes them all.
// Each row follows two pixels behind the one above: by then every share
// from that row that a pixel takes has arrived, in the same order as row
// by row, so the result is the same while the chains of dependent steps of
// the rows overlap. Needs a width of 2 or more.
template <int Rows, bool HasBelow>
void diffuseRowGroup(unsigned char *const *groupRows, int width, GroupCarry<Rows> *carry,
                     int from, int end)
{
    unsigned char *rows[Rows + 1];
    Carry carries[Rows];
    for (int k = 0; k < Rows; ++k) {
        rows[k] = groupRows[k];
        carries[k] = carry->rows[k];
    }
    rows[Rows] = HasBelow ? groupRows[Rows] : nullptr;
    const std::ptrdiff_t lastStep = end == width ? width - 1 + GROUP_LAG * (Rows - 1) : end - 1;
    // Steps where every row is away from both of its ends.
    const std::ptrdiff_t inner = std::max<std::ptrdiff_t>(from, GROUP_LAG * (Rows - 1) + 1);
    const std::ptrdiff_t innerEnd = std::min(end, width - 1);
    std::ptrdiff_t x = from;
    for (; x < inner && x <= lastStep; ++x) {
        diffuseGroupEdgeStep<Rows, HasBelow>(rows, width, x, carries);
    }
    for (; x < innerEnd; ++x) {
        diffuseGroupStep<Rows, HasBelow>(rows, x, carries);
    }
    for (; x <= lastStep; ++x) {
        diffuseGroupEdgeStep<Rows, HasBelow>(rows, width, x, carries);
    }
    for (int k = 0; k < Rows; ++k) {
        carry->rows[k] = carries[k];
    }
}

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
// Rows a group diffuses together. In one thread four chains of dependent
// steps keep the processor busy where two leave it waiting (a fifth of the
// time), and more run out of registers. In the wavefront, beside the
// interpreter's thread putting bands, groups of three take less time than
// pairs or fours: they keep enough groups under way across a row.
constexpr int ONE_THREAD_GROUP_ROWS = 4;
constexpr int GROUP_ROWS = 3;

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

// The rows of levels from row y on, as many as the group reads: its own
// and, where there is one, the row below it.
template <int Rows>
void groupRows(const PixelBlock &src, unsigned char *levels, int y, unsigned char *(&rows)[Rows + 1])
{
    for (int k = 0; k <= Rows; ++k) {
        rows[k] = y + k < src.height ? levels + static_cast<std::ptrdiff_t>(y + k) * src.width
                                     : nullptr;
    }
}

template <int Rows>
void diffuseRowGroup(unsigned char *const *rows, int width, GroupCarry<Rows> *carry, int from,
                     int end)
{
    if (rows[Rows]) {
        diffuseRowGroup<Rows, true>(rows, width, carry, from, end);
    } else {
        diffuseRowGroup<Rows, false>(rows, width, carry, from, end);
    }
}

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

// Rows from y on one by one, where row y has its levels and the rows below
// it have none yet.
void ditherLastRows(const PixelBlock &src, unsigned char *levels, int y)
{
    for (; y < src.height; ++y) {
        unsigned char *row = levels + static_cast<std::ptrdiff_t>(y) * src.width;
        if (y + 1 < src.height) {
            levelRow(src, y + 1, row + src.width);
            diffuseRow<true>(row, row + src.width, src.width);
        } else {
            diffuseRow<false>(row, nullptr, src.width);
        }
    }
}

// One thread, the caller's: the rows in groups where they are wide enough,
// the rest one by one.
void ditherInOneThread(const PixelBlock &src, unsigned char *levels)
{
    const int height = src.height;
    // Rows get their levels just before the rows above spread errors into them.
    int leveled = 0;
    auto levelRowsBefore = [&](int end) {
        for (; leveled < std::min(end, height); ++leveled) {
            levelRow(src, leveled, levels + static_cast<std::ptrdiff_t>(leveled) * src.width);
        }
    };
    int y = 0;
    if (src.width >= 4) {
        constexpr int Rows = ONE_THREAD_GROUP_ROWS;
        for (; y + Rows <= height; y += Rows) {
            levelRowsBefore(y + Rows + 1);
            GroupCarry<Rows> carry{};
            unsigned char *rows[Rows + 1];
            groupRows<Rows>(src, levels, y, rows);
            diffuseRowGroup(rows, src.width, &carry, 0, src.width);
        }
    }
    if (y < height) {
        levelRowsBefore(y + 1);
        ditherLastRows(src, levels, y);
    }
}

}  // namespace

int fast::ditherThreads(int width, int height)
{
    if (width < WAVEFRONT_MIN_WIDTH
        || static_cast<long long>(width) * height < WAVEFRONT_MIN_PIXELS) {
        return 1;
    }
    return std::min(availableProcessors(), WAVEFRONT_MAX_THREADS);
}

void fast::ditherBlock(const PixelBlock &src, unsigned char *levels)
{
    fast::ditherBlock(src, levels, fast::ditherThreads(src.width, src.height));
}

void fast::ditherBlock(const PixelBlock &src, unsigned char *levels, int threads,
                       const FinishedRows *rows, SourceLines lines)
{
    if (src.width <= 0 || src.height <= 0) {
        return;
    }
    const int groups = src.height / GROUP_ROWS;
    threads = std::min(threads, groups);
    std::unique_ptr<GroupProgress[]> progress;
    if (threads > 1 && src.width >= 4) {
        progress.reset(new (std::nothrow) GroupProgress[groups]);
    }
    if (!progress) {
        ditherInOneThread(src, levels);
        return;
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
}

}  // namespace zub
