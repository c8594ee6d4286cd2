"""Thumbnails of camera-size photos: bin/zubphoto --fit 256x256 against
vipsthumbnail and ImageMagick's convert -thumbnail, each with the same
number of processes, interleaved, in one run: files per second (the median
of several runs) and the PSNR of each tool's results against a Lanczos
reduction of the same photo to the same size (Pillow's). The photos are
made here, in a temporary folder: 12, 16 and 24 megapixels of shading
under fine detail and noise, the kind of content a thumbnail aliases.
Every result is a JPEG of quality 90, the photos' own.

/usr/bin/python3 fit.py [photos] [processes] [runs]   (default: 12, the
processors, 3), under a display, the package found through TCLLIBPATH.
"""

import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy
from PIL import Image

SIZES = [(4000, 3000), (4896, 3264), (6000, 4000)]
BOX = 256
QUALITY = 90
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_photo(path: str, width: int, height: int, seed: int) -> None:
    """Soft colour fields, a fine pattern whose frequency drifts across the
    photo (grass, fabric) and sensor-like noise."""
    generator = numpy.random.default_rng(seed)
    fields = Image.fromarray(generator.integers(40, 216, (6, 8, 3), dtype=numpy.uint8))
    base = numpy.asarray(fields.resize((width, height), Image.BICUBIC), dtype=numpy.float32)
    y, x = numpy.mgrid[0:height, 0:width].astype(numpy.float32)
    pattern = 30 * numpy.sin(x * (0.3 + 1.2 * x / width) + y * (0.2 + 0.9 * y / height))
    noise = generator.normal(0, 6, (height, width)).astype(numpy.float32)
    pixels = base + (pattern + noise)[:, :, None]
    Image.fromarray(numpy.clip(pixels, 0, 255).astype(numpy.uint8)).save(path, quality=QUALITY)


def shares(files: list[str], processes: int) -> list[list[str]]:
    return [files[start::processes] for start in range(processes)]


def run_all(commands: list[list[str]], environment: dict[str, str]) -> None:
    running = [subprocess.Popen(command, env=environment) for command in commands]
    for process in running:
        if process.wait() != 0:
            raise SystemExit(f"failed: {process.args}")


def zubphoto(files: list[str], out: str, processes: int) -> None:
    subprocess.run([os.path.join(ROOT, "bin", "zubphoto"), "--fit", f"{BOX}x{BOX}",
                    "--jobs", str(processes), *files, out + "/"], check=True)


def vipsthumbnail(files: list[str], out: str, processes: int) -> None:
    run_all([["vipsthumbnail", "--size", f"{BOX}x{BOX}", "-o",
              os.path.join(out, f"%s.jpg[Q={QUALITY}]"), *share]
             for share in shares(files, processes) if share], dict(os.environ))


def convert(files: list[str], out: str, processes: int) -> None:
    program = shutil.which("mogrify-im6.q16") or "mogrify"
    run_all([[program, "-path", out, "-thumbnail", f"{BOX}x{BOX}", "-quality", str(QUALITY),
              *share] for share in shares(files, processes) if share], dict(os.environ))


def psnr(result_path: str, source: Image.Image) -> float:
    result = Image.open(result_path).convert("RGB")
    reference = source.resize(result.size, Image.LANCZOS)
    error = numpy.asarray(result, dtype=numpy.float64) - numpy.asarray(reference, dtype=numpy.float64)
    return 10 * math.log10(255 ** 2 / numpy.mean(error ** 2))


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 12
    processes = int(sys.argv[2]) if len(sys.argv) > 2 else os.cpu_count() or 1
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    tools = {"zubphoto --fit": zubphoto, "vipsthumbnail": vipsthumbnail,
             "convert -thumbnail": convert}
    with tempfile.TemporaryDirectory() as scratch:
        photos = os.path.join(scratch, "photos")
        os.mkdir(photos)
        files = []
        for index in range(count):
            width, height = SIZES[index % len(SIZES)]
            files.append(os.path.join(photos, f"photo{index:02}.jpg"))
            make_photo(files[-1], width, height, index)
        seconds: dict[str, list[float]] = {name: [] for name in tools}
        for _ in range(runs):
            for name, tool in tools.items():
                out = os.path.join(scratch, name.split()[0])
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                start = time.perf_counter()
                tool(files, out, processes)
                seconds[name].append(time.perf_counter() - start)
        scores: dict[str, list[float]] = {name: [] for name in tools}
        for path in files:
            source = Image.open(path).convert("RGB")
            for name in tools:
                out = os.path.join(scratch, name.split()[0])
                scores[name].append(psnr(os.path.join(out, os.path.basename(path)), source))
        megapixels = sum(w * h for w, h in (SIZES[i % len(SIZES)] for i in range(count))) / 1e6
        print(f"{count} photos, {megapixels:.0f} megapixels in all, --fit {BOX}x{BOX},"
              f" {processes} processes, median of {runs} runs")
        baseline = count / statistics.median(seconds["vipsthumbnail"])
        for name in tools:
            rate = count / statistics.median(seconds[name])
            print(f"  {name:<20} {rate:7.2f} files/s  {rate / baseline:5.2f} x vipsthumbnail"
                  f"  PSNR vs Lanczos: mean {statistics.mean(scores[name]):5.2f} dB,"
                  f" min {min(scores[name]):5.2f} dB")


if __name__ == "__main__":
    main()
