"""The resampler against Pillow's Image.resize(..., LANCZOS) on the same
sizes, in the same run: rounds that alternate the kernel benchmark
(bench/kernels.cpp, BM_resample: the fast form on its threads and on one,
and the plain form) with Pillow on an opaque RGB image of random bytes;
medians of the rounds, in milliseconds, and Pillow's time over each form's.

    python3 bench/resample.py BUILD_DIR [ROUNDS]
"""

import json
import random
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

SIZES = [((6000, 4000), (800, 533)), ((1500, 1000), (256, 171)), ((800, 533), (2400, 1600))]
FORMS = {0: "fast, its threads", 1: "fast, 1 thread", 2: "plain"}


def kernel_times(build):
    with tempfile.NamedTemporaryFile(suffix=".json") as report:
        subprocess.run([f"{build}/bench/zubphoto_kernel_bench", "--benchmark_filter=BM_resample",
                        "--benchmark_min_time=0.2", f"--benchmark_out={report.name}",
                        "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)
        entries = json.load(open(report.name))["benchmarks"]
    times = {}
    for entry in entries:
        words = dict(part.split(":") for part in entry["name"].split("/")[1:] if ":" in part)
        key = ((int(words["width"]), int(words["height"])),
               (int(words["toWidth"]), int(words["toHeight"])), int(words["form"]))
        times[key] = entry["real_time"]
    return times


def pillow_time(source, size):
    best = []
    for _ in range(3):
        start = time.perf_counter()
        source.resize(size, Image.Resampling.LANCZOS)
        best.append((time.perf_counter() - start) * 1000)
    return min(best)


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rng = random.Random(1)
    images = {source: Image.frombytes("RGB", source, rng.randbytes(source[0] * source[1] * 3))
              for source, _ in SIZES}
    kernels = {}
    pillow = {}
    for _ in range(rounds):
        for key, value in kernel_times(build).items():
            kernels.setdefault(key, []).append(value)
        for source, size in SIZES:
            pillow.setdefault((source, size), []).append(pillow_time(images[source], size))
    print(f"Lanczos-3, medians of {rounds} interleaved rounds, ms (Pillow / ours after each)")
    for source, size in SIZES:
        theirs = statistics.median(pillow[(source, size)])
        line = f"  {source[0]}x{source[1]} -> {size[0]}x{size[1]}: Pillow {theirs:7.2f}"
        for form, name in FORMS.items():
            ours = statistics.median(kernels[(source, size, form)])
            line += f" | {name} {ours:7.2f} (x{theirs / ours:.1f})"
        print(line)


if __name__ == "__main__":
    main()
