"""Two builds of the kernel benchmark, run in turns on the same machine: the
median time of each benchmark in each, and new / old. For checking that a
change keeps (or gains) speed, where figures from separate runs would mostly
show the machine's own drift.

/usr/bin/python3 compare.py OLD_BENCHMARK NEW_BENCHMARK [rounds] [filter]
"""

import json
import statistics
import subprocess
import sys


MILLISECONDS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def run(benchmark: str, pattern: str) -> dict[str, float]:
    """One run of every benchmark matching pattern: name -> real time in ms."""
    output = subprocess.run(
        [benchmark, f"--benchmark_filter={pattern}", "--benchmark_min_time=0.1",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    return {entry["name"]: entry["real_time"] * MILLISECONDS[entry["time_unit"]]
            for entry in json.loads(output)["benchmarks"]}


def main() -> None:
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    pattern = sys.argv[4] if len(sys.argv) > 4 else "."
    times: dict[str, dict[str, list[float]]] = {old: {}, new: {}}
    for _ in range(rounds):
        for benchmark in (old, new):
            for name, time in run(benchmark, pattern).items():
                times[benchmark].setdefault(name, []).append(time)
    print(f"median of {rounds} interleaved runs; times in ms")
    print(f"{'benchmark':<44} {'old':>9} {'new':>9} {'new/old':>8}")
    for name, old_times in times[old].items():
        if name not in times[new]:
            continue
        before = statistics.median(old_times)
        after = statistics.median(times[new][name])
        print(f"{name:<44} {before:9.3f} {after:9.3f} {after / before:8.3f}")


if __name__ == "__main__":
    main()
