// Pixel kernels on square RGBA blocks of random bytes, in pixels per second
// of the source block.

#include "kernels.h"
#include "resample.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Times pixel kernels over a range of sizes and settings and reports a rate in source pixels. Each
// registration at the end names a function that lists argument sets; for each set, the benchmark
// function builds its buffers untimed, then hands a closure to timeKernel, which runs it in the
// measured loop. The blocks own both pixel buffers, while src merely points into source, so a
// resize of source must be followed by a new src, and result must keep its size once a destination
// block points into it.
struct Blocks {
    std::vector<unsigned char> source;
    std::vector<unsigned char> result;
    zub::PixelBlock src;
};

Blocks makeBlocks(int side, long long resultBytes)
{
    Blocks blocks;
    blocks.source.resize(static_cast<size_t>(side) * side * 4);
    // Seeding with the side gives the same bytes on every run, so results for one size stay
    // comparable.
    std::mt19937 random(side);
    for (unsigned char &byte : blocks.source) {
        byte = static_cast<unsigned char>(random());
    }
    // Filling the result with zeros writes to its memory before timing starts, so first-touch page
    // costs stay out of the first iteration.
    blocks.result.assign(static_cast<size_t>(resultBytes), 0);
    blocks.src = zub::PixelBlock{blocks.source.data(), side, side, side * 4, 4, {0, 1, 2, 3}};
    // Returning moves or elides the vectors, which keeps their heap buffers, so the pointer in src
    // stays valid. A copy of the struct would still point into the original's buffer.
    return blocks;
}

// Runs kernel over and over on the blocks, counting the source's pixels.
template <typename Kernel>
void timeKernel(benchmark::State &state, Blocks &blocks, Kernel kernel)
{
    for (auto _ : state) {
        kernel();
        // Passing the pointer out and then clobbering memory makes the compiler treat the written
        // pixels as read; without the pair it could drop stores that nothing uses.
        benchmark::DoNotOptimize(blocks.result.data());
        benchmark::ClobberMemory();
    }
    // The count follows the source even where the result differs in size: at 200 percent each
    // counted pixel stands for about four written. The cast keeps the product in 64 bits.
    state.SetItemsProcessed(state.iterations() * static_cast<long long>(blocks.src.width)
                            * blocks.src.height);
}

void BM_scale(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    const int percentX = static_cast<int>(state.range(1));
    const int percentY = static_cast<int>(state.range(2));
    // The result is sized from the same percentages that scaleBlock gets below; the two must agree
    // or the destination would not match the scaling.
    const zub::ResultSize size = zub::scaledSize(side, side, 4, percentX, percentY);
    const int width = static_cast<int>(size.width);
    const int height = static_cast<int>(size.height);
    Blocks blocks = makeBlocks(side, zub::bufferBytes(width, height, 4));
    const zub::PixelBlock dst = zub::sameLayoutBlock(blocks.src, blocks.result.data(), width, height);
    timeKernel(state, blocks, [&] { zub::scaleBlock(blocks.src, dst, percentX, percentY); });
}

void BM_rotate(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    const int degrees = static_cast<int>(state.range(1));
    // A square keeps its dimensions through a quarter turn, so one result size serves all the
    // angles.
    Blocks blocks = makeBlocks(side, zub::bufferBytes(side, side, 4));
    const zub::PixelBlock dst = zub::sameLayoutBlock(blocks.src, blocks.result.data(), side, side);
    timeKernel(state, blocks, [&] { zub::rotateBlock(blocks.src, dst, degrees); });
}

void BM_gray(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    Blocks blocks = makeBlocks(side, zub::bufferBytes(side, side, 1));
    timeKernel(state, blocks, [&] { zub::grayBlock(blocks.src, blocks.result.data()); });
}

void BM_bw(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    Blocks blocks = makeBlocks(side, zub::bufferBytes(side, side, 1));
    timeKernel(state, blocks, [&] { zub::ditherBlock(blocks.src, blocks.result.data()); });
}

// The fast form's wavefront on a given number of threads, at 24 MP (6000 x
// 4000) beside the square sides; one thread is the form without threads.
void BM_bwThreads(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    // This fills width x width pixels, and the resize then trims them to the height: 6000 x 6000
    // becomes 6000 x 4000, all still random. A height above the width would leave zero bytes in
    // the added rows.
    Blocks blocks = makeBlocks(width, zub::bufferBytes(width, height, 1));
    blocks.source.resize(static_cast<size_t>(width) * height * 4);
    blocks.src = zub::PixelBlock{blocks.source.data(), width, height, width * 4, 4, {0, 1, 2, 3}};
    timeKernel(state, blocks,
               [&] { zub::fast::ditherBlock(blocks.src, blocks.result.data(), threads); });
}

void threadArguments(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"width", "height", "threads"});
    for (int threads : {1, 2, 4, 8}) {
        bench->Args({6000, 4000, threads});
    }
}

// Lanczos-3 resampling of an opaque width x height block of random bytes
// to toWidth x toHeight: the fast form on its own threads (threads 0: as
// many as it takes), on one, and the plain form, in pixels of the source
// per second. bench/resample.py times Pillow on the same sizes.
void BM_resample(benchmark::State &state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int toWidth = static_cast<int>(state.range(2));
    const int toHeight = static_cast<int>(state.range(3));
    const int form = static_cast<int>(state.range(4));
    // Side 1 makes the source a placeholder; the call is for the result buffer, and the source is
    // filled below with opaque pixels.
    Blocks blocks = makeBlocks(1, zub::bufferBytes(toWidth, toHeight, 4));
    blocks.source.resize(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(width);
    for (size_t i = 0; i < blocks.source.size(); ++i) {
        // Every fourth byte is alpha, set without drawing a random number, so each pixel uses
        // three draws.
        blocks.source[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>(random());
    }
    blocks.src = zub::PixelBlock{blocks.source.data(), width, height, width * 4, 4, {0, 1, 2, 3}};
    const int threads = form == 0 ? zub::resampleThreads(width, height, toWidth, toHeight,
                                                         zub::Filter::Lanczos3)
                                  : 1;
    // Built once outside the loop, so the figures cover applying the resampling, not preparing it.
    const std::unique_ptr<zub::Resampling> resampling = zub::makeResampling(
        width, height, toWidth, toHeight, zub::Filter::Lanczos3, threads);
    const zub::PixelBlock dst = zub::sameLayoutBlock(blocks.src, blocks.result.data(), toWidth,
                                                     toHeight);
    timeKernel(state, blocks, [&] {
        if (form == 2) {
            zub::plain::resampleRows(*resampling, blocks.src, dst, 0);
        } else {
            zub::fast::resampleRows(*resampling, blocks.src, dst, 0);
        }
    });
    // Shows the count that form 0 settled on, which its arguments do not reveal.
    state.counters["threads"] = threads;
}

void resampleArguments(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"width", "height", "toWidth", "toHeight", "form"});
    for (int form : {0, 1, 2}) {
        bench->Args({6000, 4000, 800, 533, form});
        bench->Args({1500, 1000, 256, 171, form});
        // The one enlargement, about threefold each way, writes some nine pixels for each source
        // pixel counted, so its rate does not compare directly with the reductions above.
        bench->Args({800, 533, 2400, 1600, form});
    }
}

// Not a kernel: a plain copy of the block, the memory system's own figure
// beside which the kernels' times per pixel at each side can be read.
void BM_copy(benchmark::State &state)
{
    const int side = static_cast<int>(state.range(0));
    Blocks blocks = makeBlocks(side, zub::bufferBytes(side, side, 4));
    timeKernel(state, blocks, [&] {
        std::memcpy(blocks.result.data(), blocks.source.data(), blocks.source.size());
    });
}

// At four bytes a pixel these sources take 1, 16 and 64 MiB.
const int SIDES[] = {512, 2048, 4096};

void scaleArguments(benchmark::internal::Benchmark *bench)
{
    // The names and the values in Args follow the order in which the benchmark reads state.range.
    bench->ArgNames({"side", "percentX", "percentY"});
    for (int side : SIDES) {
        for (int percent : {25, 50, 75, 200}) {
            bench->Args({side, percent, percent});
        }
        // One uneven case per side, halving only the width, brings each side to five runs.
        bench->Args({side, 50, 100});
    }
}

void rotateArguments(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"side", "degrees"});
    for (int side : SIDES) {
        for (int degrees : {90, 180, 270}) {
            bench->Args({side, degrees});
        }
    }
}

void sideArguments(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"side"});
    for (int side : SIDES) {
        bench->Arg(side);
    }
}

}  // namespace

BENCHMARK(BM_scale)->Apply(scaleArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rotate)->Apply(rotateArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_gray)->Apply(sideArguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_bw)->Apply(sideArguments)->Unit(benchmark::kMillisecond);
// Wall time is needed here, since the default CPU time counts the main thread alone and would miss
// work done on the others.
BENCHMARK(BM_bwThreads)->Apply(threadArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_resample)->Apply(resampleArguments)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy)->Apply(sideArguments)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
