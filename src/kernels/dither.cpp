// Black and white by Floyd-Steinberg error diffusion in whole sixteenths.
//
// The levels are diffused in the output itself, so the photo is fetched once
// and put once, and ends exactly as if it had first been put back gray.

#include "kernels.h"
#include "pixel_access.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <thread>

#include <pthread.h>
#include <sched.h>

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
// table lookups carry a level to the next pixel, and rows go two at a time.
namespace {

// Every sum of a level (0 to 255) and a share of an error (-49 to 49).
constexpr int LOWEST_SUM = -49;
constexpr int HIGHEST_SUM = 255 + 49;

// Tables instead of arithmetic on the chain that carries a level to the next
// pixel (its error, seven sixteenths of it, the clamp): each pixel waits for
// the one before, so the length of that chain is the cost of the loop.
struct DitherTables {
    signed char error[256];       // (level - black or white) / 16, toward zero
    short rightShare[256];        // 7 × error, offset into clamped
    unsigned char clamped[HIGHEST_SUM - LOWEST_SUM + 1];
};

constexpr DitherTables makeDitherTables()
{
    DitherTables tables{};
    for (int level = 0; level < 256; ++level) {
        const int error = (level - (level >= 128 ? 255 : 0)) / 16;
        tables.error[level] = static_cast<signed char>(error);
        tables.rightShare[level] = static_cast<short>(7 * error - LOWEST_SUM);
    }
    for (int sum = LOWEST_SUM; sum <= HIGHEST_SUM; ++sum) {
        tables.clamped[sum - LOWEST_SUM] =
            static_cast<unsigned char>(sum < 0 ? 0 : (sum > 255 ? 255 : sum));
    }
    return tables;
}

constexpr DitherTables DITHER = makeDitherTables();

inline int clampLevel(int sum)
{
    return DITHER.clamped[sum - LOWEST_SUM];
}

// The levels of columns from to end - 1 of row y (into the row out): gray
// or, for one-byte pixels, each pixel's byte.
void levelColumns(const PixelBlock &src, int y, int from, int end, unsigned char *out)
{
    if (src.pixelSize >= 2) {
        PixelBlock part = src;
        part.pixels = pixelAt(src, from, y);
        part.width = end - from;
        part.height = 1;
        fast::grayBlock(part, out + from);
        return;
    }
    const unsigned char *in = pixelAt(src, from, y);
    for (int x = from; x < end; ++x, in += src.pixelSize) {
        out[x] = *in;
    }
}

void levelRow(const PixelBlock &src, int y, unsigned char *out)
{
    levelColumns(src, y, 0, src.width, out);
}

// What the diffusion of a row carries from one pixel to the next: the level
// of the pixel itself, and the levels below it and below-left of it, whose
// shares from the pixel are still to come.
struct Carry {
    int level;
    int below;
    int belowLeft;
};

template <bool HasBelow, bool HasLeft, bool HasRight>
inline void diffusePixel(unsigned char *row, unsigned char *below, std::ptrdiff_t x,
                         Carry *carry)
{
    const int level = carry->level;
    row[x] = static_cast<unsigned char>(-(level >> 7) & 255);
    const int error = DITHER.error[level];
    if (HasBelow) {
        if (HasLeft) {
            below[x - 1] = static_cast<unsigned char>(clampLevel(carry->belowLeft + 3 * error));
        }
        carry->belowLeft = clampLevel(carry->below + 5 * error);
        if (HasRight) {
            carry->below = clampLevel(below[x + 1] + error);
        }
    }
    if (HasRight) {
        carry->level = DITHER.clamped[row[x + 1] + DITHER.rightShare[level]];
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

// Where the diffusion of two rows together has got to: what each of the
// two carries to its next pixel.
struct PairCarry {
    Carry upper;
    Carry lower;
};

// Turns columns from to end - 1 of row first into black and white, and
// those two to the left of them in row second, spreading their errors as
// diffuseRow does; at the end of the rows, finishes second too. The second
// row follows two pixels behind the first: by then every share from the
// first row that a pixel of the second takes has arrived, in the same order
// as row by row, so the result is the same while the two chains of
// dependent steps overlap. Needs a width of 4 or more, and a first stretch
// (from 0) of 3 columns or more.
template <bool HasThird>
void diffuseRowPair(unsigned char *first, unsigned char *second, unsigned char *third,
                    int width, PairCarry *carry, int from, int end)
{
    Carry upper = carry->upper;
    Carry lower = carry->lower;
    std::ptrdiff_t x = from;
    if (from == 0) {
        upper = Carry{first[0], second[0], 0};
        diffusePixel<true, false, true>(first, second, 0, &upper);
        diffusePixel<true, true, true>(first, second, 1, &upper);
        diffusePixel<true, true, true>(first, second, 2, &upper);
        lower = Carry{second[0], HasThird ? third[0] : 0, 0};
        diffusePixel<HasThird, false, true>(second, third, 0, &lower);
        x = 3;
    }
    const std::ptrdiff_t stop = std::min(end, width - 1);
    for (; x < stop; ++x) {
        diffusePixel<true, true, true>(first, second, x, &upper);
        diffusePixel<HasThird, true, true>(second, third, x - 2, &lower);
    }
    if (end == width) {
        diffusePixel<true, true, false>(first, second, width - 1, &upper);
        second[width - 1] = static_cast<unsigned char>(upper.belowLeft);
        for (x = width - 3; x + 1 < width; ++x) {
            diffusePixel<HasThird, true, true>(second, third, x, &lower);
        }
        diffusePixel<HasThird, true, false>(second, third, width - 1, &lower);
        if (HasThird) {
            third[width - 1] = static_cast<unsigned char>(lower.belowLeft);
        }
    }
    carry->upper = upper;
    carry->lower = lower;
}

void diffuseRowPair(unsigned char *first, int width, bool hasThird, PairCarry *carry,
                    int from, int end)
{
    unsigned char *second = first + width;
    if (hasThird) {
        diffuseRowPair<true>(first, second, second + width, width, carry, from, end);
    } else {
        diffuseRowPair<false>(first, second, nullptr, width, carry, from, end);
    }
}

// The wavefront: pairs of rows on several threads, each pair a stretch of
// columns behind the pair above. Pair p (rows 2p and 2p + 1) takes from the
// pair above only row 2p, which that pair finishes two columns behind the
// column it has reached in it; column x of row 2p may be read once the
// pair above has finished column x + 2 of its lower row. Threads take
// pairs in order from a counter, so the pair a thread waits for has always
// been taken by a running thread, however many threads could be started.

// Columns a pair does between two reports of its progress, and how far
// ahead of a stretch the pair above must be before the stretch starts (3
// or more; the rest keeps the two threads off each other's cache lines).
// A pair trails the one above by one to two stretches, so the stretch
// bounds how many pairs are under way at once across a row; each report
// costs the two threads an exchange of a cache line.
constexpr int WAVEFRONT_STRETCH = 512;
constexpr int WAVEFRONT_LEAD = 64;
// Below these, starting threads costs more than they win.
constexpr long long WAVEFRONT_MIN_PIXELS = 1 << 20;
constexpr int WAVEFRONT_MIN_WIDTH = 2048;
constexpr int WAVEFRONT_MAX_THREADS = 8;

struct alignas(64) PairProgress {
    // Columns of the pair's lower row that are final.
    std::atomic<int> finished{0};
};

struct Wavefront {
    const PixelBlock *src;
    unsigned char *levels;
    int pairs;
    PairProgress *progress;
    std::atomic<int> nextPair{0};
};

void waitUntilFinished(const std::atomic<int> &finished, int columns)
{
    for (int spins = 0; finished.load(std::memory_order_acquire) < columns; ++spins) {
        if (spins < 256) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            sched_yield();
        }
    }
}

// Pair p: its upper row is levelled by the pair above, its lower row and
// the row below it by the pair itself, a stretch at a time just before the
// stretch reads them, so that the pair below can start as soon as the
// pair is a little ahead, and the levels are still in the cache when they
// are read.
void diffusePairInWavefront(Wavefront *wave, int pair)
{
    const PixelBlock &src = *wave->src;
    const int width = src.width;
    const int y = 2 * pair;
    unsigned char *first = wave->levels + static_cast<std::ptrdiff_t>(y) * width;
    const int leveledRows = std::min(y + 3, src.height) - (y + 1);
    const bool hasThird = leveledRows == 2;
    std::atomic<int> &finished = wave->progress[pair].finished;
    PairCarry carry{};
    for (int from = 0; from < width;) {
        const int end = std::min(from + WAVEFRONT_STRETCH, width);
        // The stretch reads one column past its end in the rows below.
        const int leveledEnd = std::min(end + 1, width);
        for (int row = 1; row <= leveledRows; ++row) {
            levelColumns(src, y + row, from == 0 ? 0 : from + 1, leveledEnd,
                         first + static_cast<std::ptrdiff_t>(row) * width);
        }
        if (pair > 0) {
            waitUntilFinished(wave->progress[pair - 1].finished,
                              std::min(end + WAVEFRONT_LEAD, width));
        }
        diffuseRowPair(first, width, hasThird, &carry, from, end);
        finished.store(end == width ? width : end - 2, std::memory_order_release);
        from = end;
    }
}

// Takes the next pair no thread has taken yet, or -1 when none is left.
int takePair(Wavefront *wave)
{
    const int pair = wave->nextPair.fetch_add(1, std::memory_order_relaxed);
    return pair < wave->pairs ? pair : -1;
}

void *diffusePairsInWavefront(void *argument)
{
    Wavefront *wave = static_cast<Wavefront *>(argument);
    for (int pair = takePair(wave); pair >= 0; pair = takePair(wave)) {
        diffusePairInWavefront(wave, pair);
    }
    return nullptr;
}

// The bands of finished pairs that the caller's thread hands over, in order.
struct Handover {
    const FinishedRows *rows;
    int bandPairs;
    // Pairs handed over, and whether rows still takes more.
    int handedPairs;
    bool taking;
};

// Hands over the bands that are finished, in order; with wait, also waits
// for each of them until every band is handed over or rows declines.
void handOverBands(Wavefront *wave, Handover *handover, bool wait)
{
    const int width = wave->src->width;
    while (handover->taking && handover->handedPairs < wave->pairs) {
        const int first = handover->handedPairs;
        const int end = std::min(first + handover->bandPairs, wave->pairs);
        std::atomic<int> &finished = wave->progress[end - 1].finished;
        if (wait) {
            waitUntilFinished(finished, width);
        } else if (finished.load(std::memory_order_acquire) < width) {
            return;
        }
        handover->taking = handover->rows->take(handover->rows->context, 2 * first, 2 * end);
        handover->handedPairs = end;
    }
}

// The caller's thread: takes pairs like the other threads and, between
// them, hands over the rows of the pairs finished so far in bands, so that
// no processor waits while the bands are taken; once every pair is taken,
// it hands over the bands left as they finish. Pairs finish in order, since
// each waits at its end for the pair above to finish.
void diffuseAndHandOver(Wavefront *wave, const FinishedRows &rows)
{
    Handover handover{&rows, std::max(1, rows.bandRows / 2), 0, true};
    for (int pair = takePair(wave); pair >= 0; pair = takePair(wave)) {
        diffusePairInWavefront(wave, pair);
        handOverBands(wave, &handover, false);
    }
    handOverBands(wave, &handover, true);
}

int availableProcessors()
{
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return CPU_COUNT(&set);
    }
#endif
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// One thread, the caller's: the rows two at a time where they are wide
// enough, otherwise one by one.
void ditherInOneThread(const PixelBlock &src, unsigned char *levels)
{
    const std::ptrdiff_t rowBytes = src.width;
    const int height = src.height;
    // Rows get their levels just before the rows above spread errors into them.
    int leveled = 0;
    auto levelRowsBefore = [&](int end) {
        for (; leveled < std::min(end, height); ++leveled) {
            levelRow(src, leveled, levels + leveled * rowBytes);
        }
    };
    int y = 0;
    if (src.width >= 4) {
        for (; y + 1 < height; y += 2) {
            levelRowsBefore(y + 3);
            PairCarry carry{};
            diffuseRowPair(levels + y * rowBytes, src.width, y + 2 < height, &carry, 0,
                           src.width);
        }
    }
    for (; y < height; ++y) {
        levelRowsBefore(y + 2);
        unsigned char *row = levels + y * rowBytes;
        if (y + 1 < height) {
            diffuseRow<true>(row, row + rowBytes, src.width);
        } else {
            diffuseRow<false>(row, nullptr, src.width);
        }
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
                       const FinishedRows *rows)
{
    if (src.width <= 0 || src.height <= 0) {
        return;
    }
    const int pairs = src.height / 2;
    threads = std::min(threads, pairs);
    std::unique_ptr<PairProgress[]> progress;
    if (threads > 1 && src.width >= 4) {
        progress.reset(new (std::nothrow) PairProgress[pairs]);
    }
    if (!progress) {
        ditherInOneThread(src, levels);
        return;
    }
    Wavefront wave{&src, levels, pairs, progress.get()};
    levelRow(src, 0, levels);
    // Threads that cannot be started are simply not there: the others,
    // and the caller's own, take their pairs.
    pthread_t helpers[WAVEFRONT_MAX_THREADS];
    int started = 0;
    while (started + 1 < std::min(threads, WAVEFRONT_MAX_THREADS)
           && pthread_create(&helpers[started], nullptr, diffusePairsInWavefront, &wave) == 0) {
        ++started;
    }
    // Rows are handed over only while another thread makes them.
    if (rows && started > 0) {
        diffuseAndHandOver(&wave, *rows);
    } else {
        diffusePairsInWavefront(&wave);
    }
    for (int i = 0; i < started; ++i) {
        pthread_join(helpers[i], nullptr);
    }
    if (src.height % 2 != 0) {
        unsigned char *last = levels + static_cast<std::ptrdiff_t>(src.height - 1) * src.width;
        diffuseRow<false>(last, nullptr, src.width);
    }
}

}  // namespace zub
