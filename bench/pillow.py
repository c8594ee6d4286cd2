"""Pillow's equivalents of the kernels, timed on the same RGBA blocks and set
beside the kernel times of a Google Benchmark JSON report.

/usr/bin/python3 pillow.py KERNEL_REPORT.json [runs]
"""

import json
import random
import statistics
import sys
import time

from PIL import Image

SIDES = (512, 2048, 4096)

try:
    Transpose = Image.Transpose
    Resampling = Image.Resampling
except AttributeError:  # Pillow before 9.1
    Transpose = Resampling = Image

# kernel benchmark name (by side) -> what Pillow does for the same result.
# Pillow's ROTATE_270 turns clockwise, as -rotate 90 does.
OPERATIONS = [
    ("rotate 90", "BM_rotate/side:{s}/degrees:90",
     lambda im: im.transpose(Transpose.ROTATE_270), "transpose(ROTATE_270)"),
    ("rotate 180", "BM_rotate/side:{s}/degrees:180",
     lambda im: im.transpose(Transpose.ROTATE_180), "transpose(ROTATE_180)"),
    ("rotate 270", "BM_rotate/side:{s}/degrees:270",
     lambda im: im.transpose(Transpose.ROTATE_90), "transpose(ROTATE_90)"),
    ("gray", "BM_gray/side:{s}", lambda im: im.convert("L"), "convert('L')"),
    ("bw", "BM_bw/side:{s}", lambda im: im.convert("1"), "convert('1')"),
    ("scale 50", "BM_scale/side:{s}/percentX:50/percentY:50",
     lambda im: im.reduce(2), "reduce(2)"),
    ("scale 75", "BM_scale/side:{s}/percentX:75/percentY:75",
     lambda im: im.resize((im.width * 3 // 4, im.height * 3 // 4), Resampling.NEAREST),
     "resize(75 %, NEAREST)"),
    ("scale 200", "BM_scale/side:{s}/percentX:200/percentY:200",
     lambda im: im.resize((im.width * 2, im.height * 2), Resampling.NEAREST),
     "resize(200 %, NEAREST)"),
]


def kernel_times(report_path):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
    with open(report_path) as report:
        entries = json.load(report)["benchmarks"]
    times = {}
    for entry in entries:
        if entry.get("run_type", "iteration") != "iteration":
            continue
        times[entry["name"]] = entry["real_time"] * scale[entry["time_unit"]]
    return times


def pillow_ms(operation, image, runs):
    samples = []
    for _ in range(runs):
        start = time.perf_counter()
        operation(image)
        samples.append((time.perf_counter() - start) * 1e3)
    return statistics.median(samples)


def main():
    kernels = kernel_times(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    print(f"Pillow {Image.__version__}: median of {runs} runs; kernel: Google Benchmark real time")
    print(f"{'side':>5} {'transform':<11} {'Pillow':<24} {'Pillow ms':>10} {'kernel ms':>10} {'kernel/Pillow':>14}")
    for side in SIDES:
        pixels = random.Random(side).randbytes(side * side * 4)
        image = Image.frombytes("RGBA", (side, side), pixels)
        for label, name, operation, pillow_name in OPERATIONS:
            pillow = pillow_ms(operation, image, runs)
            kernel = kernels.get(name.format(s=side))
            ratio = f"{kernel / pillow:14.2f}" if kernel else f"{'-':>14}"
            kernel_text = f"{kernel:10.2f}" if kernel else f"{'-':>10}"
            print(f"{side:>5} {label:<11} {pillow_name:<24} {pillow:10.2f} {kernel_text} {ratio}")


if __name__ == "__main__":
    main()
