// The weights of a resampling: the filters, each result pixel's taps, and
// the precision at which they are quantised.

#include "resample.h"
#include "threads.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

namespace zub {

double filterSupport(Filter filter)
{
    switch (filter) {
    case Filter::Lanczos3:
        return 3.0;
    case Filter::CatmullRom:
        return 2.0;
    case Filter::Triangle:
        return 1.0;
    case Filter::Box:
        break;
    }
    return 0.5;
}

namespace {

double sinc(double x)
{
    if (x == 0.0) {
        return 1.0;
    }
    const double angle = M_PI * x;
    return std::sin(angle) / angle;
}

}  // namespace

double filterValue(Filter filter, double x)
{
    const double distance = std::fabs(x);
    switch (filter) {
    case Filter::Lanczos3:
        return distance < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    case Filter::CatmullRom: {
        constexpr double a = -0.5;
        if (distance < 1.0) {
            return ((a + 2.0) * distance - (a + 3.0)) * distance * distance + 1.0;
        }
        if (distance < 2.0) {
            return (((distance - 5.0) * distance + 8.0) * distance - 4.0) * a;
        }
        return 0.0;
    }
    case Filter::Triangle:
        return distance < 1.0 ? 1.0 - distance : 0.0;
    case Filter::Box:
        break;
    }
    return x > -0.5 && x <= 0.5 ? 1.0 : 0.0;
}

namespace {

// An axis's weights before quantisation: each result pixel's window and
// its weights divided by their sum.
struct ExactWeights {
    std::unique_ptr<Taps[]> taps;
    std::unique_ptr<double[]> weights;
    long long total;
};

// Whether source pixel j lies in the box of result pixel i: its centre
// within (centre - support, centre + support], in whole numbers (scaled by
// 2 × out), so that at every ratio each source pixel of a reduction falls
// into exactly one box and each result pixel of an enlargement has exactly
// one source pixel.
bool inBox(long long in, long long out, long long i, long long j)
{
    const long long centre = (2 * i + 1) * in;
    const long long support = std::max(in, out);
    const long long at = (2 * j + 1) * out;
    return at > centre - support && at <= centre + support;
}

bool exactWeights(int in, int out, Filter filter, ExactWeights *exact)
{
    const double scale = static_cast<double>(in) / out;
    const double widening = std::max(scale, 1.0);
    const double support = filterSupport(filter) * widening;
    exact->taps.reset(new (std::nothrow) Taps[out]);
    if (!exact->taps) {
        return false;
    }
    // A window of a pixel more on each side than the support reaches: the
    // filter itself tells which taps weigh something.
    long long total = 0;
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        const int first = std::max(0, static_cast<int>(std::floor(centre - support - 0.5)));
        const int end = std::min(in, static_cast<int>(std::ceil(centre + support + 0.5)));
        exact->taps[i] = Taps{first, end - first, static_cast<int>(total)};
        total += end - first;
        if (total > INT_MAX) {
            return false;
        }
    }
    exact->total = total;
    exact->weights.reset(new (std::nothrow) double[static_cast<std::size_t>(total)]);
    if (!exact->weights) {
        return false;
    }
    for (int i = 0; i < out; ++i) {
        const Taps &taps = exact->taps[i];
        const double centre = (i + 0.5) * scale;
        double *weights = &exact->weights[taps.offset];
        double sum = 0.0;
        for (int k = 0; k < taps.count; ++k) {
            const int j = taps.first + k;
            weights[k] = filter == Filter::Box
                             ? (inBox(in, out, i, j) ? 1.0 : 0.0)
                             : filterValue(filter, (j + 0.5 - centre) / widening);
            sum += weights[k];
        }
        for (int k = 0; k < taps.count; ++k) {
            weights[k] /= sum;
        }
    }
    return true;
}

// What a quantised table must keep to: the largest weight in 16 bits, and
// the largest sum of |weight| × bound, which the row pass's 32-bit sums
// must hold with room for the rounding.
struct Quantised {
    long long largestWeight;
    long long largestAbsoluteSum;
    long long largestPositiveSum;
    long long largestNegativeSum;
};

// Quantises every result pixel's weights to sum to 2^bits, dropping
// weights of 0 at either end of its taps.
Quantised quantise(const ExactWeights &exact, int out, int bits, AxisWeights *axis)
{
    Quantised bounds{0, 0, 0, 0};
    const long long unit = 1ll << bits;
    axis->mostTaps = 0;
    for (int i = 0; i < out; ++i) {
        const Taps &window = exact.taps[i];
        const double *weights = &exact.weights[window.offset];
        std::int16_t *quantised = &axis->weights[window.offset];
        long long sum = 0;
        int largest = 0;
        long long largestValue = LLONG_MIN;
        for (int k = 0; k < window.count; ++k) {
            const long long value = std::llround(weights[k] * static_cast<double>(unit));
            sum += value;
            if (value > largestValue) {
                largestValue = value;
                largest = k;
            }
        }
        // The remainder goes to the largest weight.
        const long long largestFinal = largestValue + (unit - sum);
        int first = 0;
        int end = window.count;
        long long positive = 0;
        long long negative = 0;
        long long most = 0;
        for (int k = 0; k < window.count; ++k) {
            const long long value = k == largest
                                        ? largestFinal
                                        : std::llround(weights[k] * static_cast<double>(unit));
            most = std::max(most, std::llabs(value));
            (value > 0 ? positive : negative) += std::llabs(value);
            quantised[k] = static_cast<std::int16_t>(std::clamp<long long>(value, -32768, 32767));
        }
        while (first < end && quantised[first] == 0) {
            ++first;
        }
        while (end > first && quantised[end - 1] == 0) {
            --end;
        }
        axis->taps[i] = Taps{window.first + first, end - first, window.offset + first};
        axis->mostTaps = std::max(axis->mostTaps, end - first);
        bounds.largestWeight = std::max(bounds.largestWeight, most);
        bounds.largestAbsoluteSum = std::max(bounds.largestAbsoluteSum, positive + negative);
        bounds.largestPositiveSum = std::max(bounds.largestPositiveSum, positive);
        bounds.largestNegativeSum = std::max(bounds.largestNegativeSum, negative);
    }
    return bounds;
}

bool allocateAxis(int in, int out, long long total, AxisWeights *axis)
{
    axis->in = in;
    axis->out = out;
    axis->taps.reset(new (std::nothrow) Taps[out]);
    // One weight of margin, for reads of weights in pairs.
    axis->weights.reset(new (std::nothrow) std::int16_t[static_cast<std::size_t>(total) + 1]());
    return axis->taps && axis->weights;
}

// The largest magnitude of a column result: full colour times the largest
// sum of positive (or negative) weights, rounded up, and one for rounding.
long long columnBound(const Quantised &bounds, int bits)
{
    const long long unit = 1ll << bits;
    const long long most = std::max(bounds.largestPositiveSum, bounds.largestNegativeSum);
    return (COLUMN_FULL * most + unit - 1) / unit + 1;
}

// The columns' weights at the highest precision whose weights fit 16 bits.
bool columnWeights(int in, int out, Filter filter, AxisWeights *axis, long long *bound)
{
    ExactWeights exact;
    if (!exactWeights(in, out, filter, &exact) || !allocateAxis(in, out, exact.total, axis)) {
        return false;
    }
    for (int bits = MOST_WEIGHT_BITS; bits >= FEWEST_WEIGHT_BITS; --bits) {
        const Quantised bounds = quantise(exact, out, bits, axis);
        if (bounds.largestWeight <= 32767 && columnBound(bounds, bits) <= 32767) {
            axis->precision = bits;
            *bound = columnBound(bounds, bits);
            return true;
        }
    }
    return false;
}

// The rows' weights at the highest precision whose weights fit 16 bits and
// whose sums over column results of up to bound fit 32 bits.
bool rowWeights(int in, int out, Filter filter, long long bound, AxisWeights *axis)
{
    ExactWeights exact;
    if (!exactWeights(in, out, filter, &exact) || !allocateAxis(in, out, exact.total, axis)) {
        return false;
    }
    for (int bits = MOST_WEIGHT_BITS; bits >= FEWEST_WEIGHT_BITS; --bits) {
        const Quantised bounds = quantise(exact, out, bits, axis);
        const long long rounding = 1ll << (bits + COLUMN_FRACTION_BITS - 1);
        if (bounds.largestWeight <= 32767
                && bounds.largestAbsoluteSum * bound + rounding <= INT_MAX) {
            axis->precision = bits;
            return true;
        }
    }
    return false;
}

// Below this many multiply-adds a share, another thread costs more than
// it gains.
constexpr long long WORK_PER_THREAD = 1ll << 22;
constexpr int MOST_RESAMPLE_THREADS = 16;

}  // namespace

int resampleThreads(int sourceWidth, int sourceHeight, int width, int height, Filter filter)
{
    const double support = 2.0 * filterSupport(filter);
    const double columnTaps = support * std::max(1.0, static_cast<double>(sourceHeight) / height);
    const double rowTaps = support * std::max(1.0, static_cast<double>(sourceWidth) / width);
    const double work = static_cast<double>(height) * (sourceWidth * columnTaps + width * rowTaps);
    const int wanted = static_cast<int>(std::min<double>(work / WORK_PER_THREAD, height));
    return std::clamp(std::min(wanted, availableProcessors()), 1, MOST_RESAMPLE_THREADS);
}

std::unique_ptr<Resampling> makeResampling(int sourceWidth, int sourceHeight, int width,
                                           int height, Filter filter, int threads)
{
    std::unique_ptr<Resampling> resampling(new (std::nothrow) Resampling);
    if (!resampling || sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
        return nullptr;
    }
    long long bound = 0;
    if (!columnWeights(sourceHeight, height, filter, &resampling->columns, &bound)
            || !rowWeights(sourceWidth, width, filter, bound, &resampling->rows)) {
        return nullptr;
    }
    resampling->threads = std::max(1, threads);
    resampling->columnRowValues = 4ll * (sourceWidth + 1);
    resampling->columnRows.reset(new (std::nothrow) std::int32_t[static_cast<std::size_t>(
        resampling->columnRowValues * resampling->threads)]());
    if (!resampling->columnRows) {
        return nullptr;
    }
    return resampling;
}

}  // namespace zub
