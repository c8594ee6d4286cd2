"""Thumbnails of camera-size photos: bin/zubphoto --fit against
vipsthumbnail and ImageMagick's convert -thumbnail, each with the same
number of processes, interleaved, in one run: files per second (the median
of several runs, with their spread) and the PSNR of each tool's results
against a Lanczos reduction of the same photo to the same size (Pillow's).
The photos are made here, in a temporary folder: 12, 16 and 24 megapixels
of shading under fine detail and noise, the kind of content a thumbnail
aliases, as baseline JPEG, progressive JPEG or both. Every result is a
JPEG of quality 90, the photos' own.

With one process each tool is one process over all the files. With N,
zubphoto is one run with --jobs N (its own worker processes), and
vipsthumbnail and convert run one process per file, N at a time, under
GNU parallel.

/usr/bin/python3 fit.py [--box WxH] [--kinds baseline,progressive]
    [photos] [processes,...] [runs]
(defaults: 256x256, baseline, 12, the processors, 3), under a display, the
package found through TCLLIBPATH.
"""

import argparse
import math
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import numpy
from PIL import Image

SIZES = [(4000, 3000), (4896, 3264), (6000, 4000)]
QUALITY = 90
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_photo(path: str, width: int, height: int, seed: int, progressive: bool) -> None:
    """Soft colour fields, a fine pattern whose frequency drifts across the
    photo (grass, fabric) and sensor-like noise."""
    generator = numpy.random.default_rng(seed)
    fields = Image.fromarray(generator.integers(40, 216, (6, 8, 3), dtype=numpy.uint8))
    base = numpy.asarray(fields.resize((width, height), Image.BICUBIC), dtype=numpy.float32)
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    pattern = 30 * numpy.sin(x * (0.3 + 1.2 * x / width) + y * (0.2 + 0.9 * y / height))
    noise = generator.normal(0, 6, (height, width)).astype(numpy.float32)
    pixels = base + (pattern + noise)[:, :, None]
    Image.fromarray(numpy.clip(pixels, 0, 255).astype(numpy.uint8)).save(
        path, quality=QUALITY, progressive=progressive)


def run(command: list[str]) -> None:
    if subprocess.run(command).returncode != 0:
        raise SystemExit(f"fit.py: failed: {command}")


def in_parallel(processes: int, command: list[str], files: list[str]) -> None:
    """command, with {} for a file and {/} for its name, once per file,
    processes at a time, under GNU parallel (each word as it is)."""
    run(["parallel", "--will-cite", "--quote", "-j", str(processes), *command, ":::", *files])


def zubphoto(files: list[str], out: str, processes: int, box: str) -> None:
    run([os.path.join(ROOT, "bin", "zubphoto"), "--fit", box, "--jobs", str(processes),
         *files, out + "/"])


def vipsthumbnail(files: list[str], out: str, processes: int, box: str) -> None:
    result = os.path.join(out, f"%s.jpg[Q={QUALITY}]")
    if processes == 1:
        run(["vipsthumbnail", "--size", box, "-o", result, *files])
    else:
        in_parallel(processes, ["vipsthumbnail", "--size", box, "-o", result, "{}"], files)


def convert(files: list[str], out: str, processes: int, box: str) -> None:
    program = shutil.which("convert-im6.q16") or shutil.which("convert-im7") or "convert"
    mogrify = shutil.which("mogrify-im6.q16") or "mogrify"
    if processes == 1:
        run([mogrify, "-path", out, "-thumbnail", box, "-quality", str(QUALITY), *files])
    else:
        in_parallel(processes, [program, "{}", "-thumbnail", box, "-quality", str(QUALITY),
                                os.path.join(out, "{/}")], files)


def psnr(result_path: str, source: Image.Image) -> float:
    result = Image.open(result_path).convert("RGB")
    reference = source.resize(result.size, Image.LANCZOS)
    error = numpy.asarray(result, dtype=numpy.float64) - numpy.asarray(reference, dtype=numpy.float64)
    return 10 * math.log10(255 ** 2 / numpy.mean(error ** 2))


def main() -> None:
    parser = argparse.ArgumentParser(description="bin/zubphoto --fit against vipsthumbnail "
                                     "and convert -thumbnail")
    parser.add_argument("--box", default="256x256", help="the box of --fit (default: 256x256)")
    parser.add_argument("--kinds", default="baseline",
                        help="the photos' JPEG kinds: baseline, progressive or both, "
                        "comma-separated (default: baseline)")
    parser.add_argument("photos", nargs="?", type=int, default=12)
    parser.add_argument("processes", nargs="?", default=str(os.cpu_count() or 1),
                        help="process counts, comma-separated (default: the processors)")
    parser.add_argument("runs", nargs="?", type=int, default=3)
    arguments = parser.parse_args()
    kinds = arguments.kinds.split(",")
    if set(kinds) - {"baseline", "progressive"}:
        parser.error(f"bad kinds {arguments.kinds!r}: baseline, progressive or both")
    counts = [int(count) for count in arguments.processes.split(",")]
    tools = {"zubphoto --fit": zubphoto, "vipsthumbnail": vipsthumbnail,
             "convert -thumbnail": convert}
    count, runs, box = arguments.photos, arguments.runs, arguments.box
    megapixels = sum(w * h for w, h in (SIZES[i % len(SIZES)] for i in range(count))) / 1e6
    print(f"{count} photos, {megapixels:.0f} megapixels in all, to fit {box}; median of {runs}"
          f" interleaved runs, in files/s (spread); PSNR against Lanczos in dB")
    print(f"  {'kind':<11} {'N':>3} {'tool':<20} {'files/s':>8} {'spread':>13} "
          f"{'/ vips':>7} {'PSNR mean':>10} {'min':>6}")
    with tempfile.TemporaryDirectory() as scratch:
        for kind in kinds:
            photos = os.path.join(scratch, kind)
            os.mkdir(photos)
            files = []
            for index in range(count):
                width, height = SIZES[index % len(SIZES)]
                files.append(os.path.join(photos, f"photo{index:02}.jpg"))
                make_photo(files[-1], width, height, index, kind == "progressive")
            for processes in counts:
                seconds: dict[str, list[float]] = {name: [] for name in tools}
                for run in range(runs):
                    # Which goes first changes from run to run.
                    names = list(tools)[run % len(tools):] + list(tools)[:run % len(tools)]
                    for name in names:
                        out = os.path.join(scratch, name.split()[0])
                        shutil.rmtree(out, ignore_errors=True)
                        os.mkdir(out)
                        start = time.perf_counter()
                        tools[name](files, out, processes, box)
                        seconds[name].append(time.perf_counter() - start)
                baseline = count / statistics.median(seconds["vipsthumbnail"])
                scores: dict[str, list[float]] = {name: [] for name in tools}
                for path in files:
                    source = Image.open(path).convert("RGB")
                    for name in tools:
                        result = os.path.join(scratch, name.split()[0], os.path.basename(path))
                        scores[name].append(psnr(result, source))
                for name in tools:
                    rate = count / statistics.median(seconds[name])
                    spread = f"{count / max(seconds[name]):.2f}-{count / min(seconds[name]):.2f}"
                    print(f"  {kind:<11} {processes:>3} {name:<20} {rate:8.2f} {spread:>13} "
                          f"{rate / baseline:7.2f} {statistics.mean(scores[name]):10.2f} "
                          f"{min(scores[name]):6.2f}", flush=True)


if __name__ == "__main__":
    main()
