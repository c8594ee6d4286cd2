#!/usr/bin/env python3
"""One small file per call, as a shell loop or xargs -n1 runs the tool.

    bench/per_call.py [RUNS]

Times `zubphoto in.png out.png -rotate 90` on a 64 x 48 PNG photo against
ImageMagick's `convert` doing the same, each run a process of its own:
the tool with no DISPLAY and its display not shared (a virtual display
started and ended by every call), with no DISPLAY and the display shared
(the first call starts it, the others find it), and with DISPLAY already
set. Beside them, where a call's time goes: tclsh's start, Tk with all its
library scripts and with them loaded only when needed, Img whole and only
its PNG part, the ZUBPhoto package, and Xvfb's start.

RUNS (default 31) calls of each, interleaved in a new random order every
round, a tenth of a second apart; medians, with the quartiles as the
spread. The shared display lives
in a runtime folder of the benchmark's own and is ended with it; the
DISPLAY case has an Xvfb of the benchmark's own. CONVERT names ImageMagick's
program (default: magick, else /usr/bin/convert, else convert on PATH).
BENCH_BASELINE, the top of another checkout (one made by git archive, say),
times its tool beside this one's in the same rounds, in the three ways,
finding the package where this one does.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOOL = os.path.join(ROOT, "bin", "zubphoto")
PROGRAMS = os.path.join(ROOT, "share", "zubphoto", "programs.tcl")


SETTLE_SECONDS = 0.1


def convert_program() -> list[str]:
    if os.environ.get("CONVERT"):
        return [os.environ["CONVERT"]]
    if shutil.which("magick"):
        return ["magick"]
    if os.path.exists("/usr/bin/convert"):
        return ["/usr/bin/convert"]
    return ["convert"]


# In a session of its own, as a desktop's X server and the shared display
# are: where the kernel groups the scheduling of sessions, a server in the
# benchmark's own would share its slice. Without -noreset an X server
# resets when its last client leaves, as a desktop's, which always has
# clients, never does: every call would find a server still resetting, and
# pay 8-12 ms for it.
def start_xvfb() -> tuple[subprocess.Popen, str]:
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-extension", "GLX",
         "-screen", "0", "1280x1024x24"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
        start_new_session=True)
    number = server.stdout.readline().decode().strip()
    return server, ":" + number


def xvfb_start() -> None:
    server, _ = start_xvfb()
    server.kill()
    server.wait()


def tcl_script(folder: str, name: str, body: str) -> str:
    path = os.path.join(folder, name + ".tcl")
    with open(path, "w") as script:
        script.write(body + "\nexit\n")
    return path


def main() -> None:
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 31
    folder = tempfile.mkdtemp(prefix="zubphoto-per-call-")
    runtime = os.path.join(folder, "runtime")
    os.mkdir(runtime, 0o700)
    source = os.path.join(folder, "in.png")
    convert = convert_program()
    # A photo's colours (a reduction of the shipped sample): a drawing of
    # few would take optipng's second trial, for a palette.
    subprocess.run(convert + [os.path.join(ROOT, "samples", "sample.png"), "-resize", "64x48!",
                              source], check=True)
    server, display = start_xvfb()

    base = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    base["XDG_RUNTIME_DIR"] = runtime
    base.setdefault("TCLLIBPATH", os.environ.get("ZUBPHOTO_BUILD_DIR", os.path.join(ROOT, "build")))
    with_display = dict(base, DISPLAY=display, XCOMPOSEFILE="/dev/null")
    private = dict(base, ZUBPHOTO_SHARED_DISPLAY="0")
    shared = dict(base, ZUBPHOTO_SHARED_DISPLAY="1")
    out = os.path.join(folder, "out.png")
    rotate = [source, out, "-rotate", "90"]

    def tclsh(name: str, body: str) -> tuple[list[str], dict]:
        return ["tclsh", tcl_script(folder, name, body)], with_display

    cases = {
        "convert": (convert + [source, "-rotate", "90", out], base),
        "zubphoto, no DISPLAY, not shared": ([TOOL] + rotate, private),
        "zubphoto, no DISPLAY, shared": ([TOOL] + rotate, shared),
        "zubphoto, DISPLAY set": ([TOOL] + rotate, with_display),
        "tclsh start": tclsh("start", ""),
        "tclsh + package require Tk": tclsh("tk", "package require Tk"),
        "tclsh + Tk, scripts when needed": tclsh(
            "tkcore", f"source {PROGRAMS}; zubphoto::programs::loadTk"),
        "  + Img (every format)": tclsh(
            "img", f"source {PROGRAMS}; zubphoto::programs::loadTk; package require Img"),
        "  + img::png": tclsh(
            "imgpng", f"source {PROGRAMS}; zubphoto::programs::loadTk; package require img::png"),
        "  + ZUBPhoto": tclsh(
            "zub", f"source {PROGRAMS}; zubphoto::programs::loadTk; package require ZUBPhoto"),
        "Xvfb start": (None, None),
    }
    baseline_root = os.environ.get("BENCH_BASELINE")
    if baseline_root:
        other = [os.path.join(baseline_root, "bin", "zubphoto")] + rotate
        cases["baseline, no DISPLAY, not shared"] = (other, private)
        cases["baseline, no DISPLAY, shared"] = (other, shared)
        cases["baseline, DISPLAY set"] = (other, with_display)
    times: dict[str, list[float]] = {name: [] for name in cases}
    try:
        for _ in range(runs):
            order = list(cases)
            random.shuffle(order)
            for name in order:
                command, env = cases[name]
                start = time.perf_counter()
                if command is None:
                    xvfb_start()
                else:
                    subprocess.run(command, env=env, check=True, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL)
                times[name].append((time.perf_counter() - start) * 1000)
                # What a call leaves running (a private Xvfb ending after
                # its last client) ends before the next call is timed, as
                # it would in a loop of one kind of call.
                time.sleep(SETTLE_SECONDS)
    finally:
        server.kill()
        server.wait()
        # The shared display of the benchmark's runtime folder ends with it.
        state = os.path.join(runtime, "zubphoto", "display")
        if os.path.exists(state):
            with open(state) as lines:
                words = lines.read().split()
            if len(words) >= 2:
                try:
                    os.kill(int(words[1]), 15)
                except (ProcessLookupError, ValueError):
                    pass
        shutil.rmtree(folder, ignore_errors=True)

    baseline = statistics.median(times["convert"])
    print(f"One 64 x 48 PNG per call, -rotate 90: {runs} calls each, interleaved; "
          f"median (quartiles) in ms, and the median over convert's ({' '.join(convert)})")
    for name, values in times.items():
        quartiles = statistics.quantiles(values, n=4)
        median = statistics.median(values)
        print(f"  {name:<34} {median:7.1f}  ({quartiles[0]:6.1f} - {quartiles[2]:6.1f})"
              f"  {median / baseline:5.2f}x")


if __name__ == "__main__":
    main()
