#!/usr/bin/env python3
"""Icons per second of the Python binding beside the C++ library's own, on one core, in one
sitting:

    /usr/bin/python3 bench/python_rates.py [BUILD] [--core N] [--values 10000] [--passes 5]

BUILD (default build) is a build with the benchmarks and the binding, e.g. after
`cmake --build build --target bench_library quiltmark_python`. The script pins itself to one
core (the last it may use, or --core) and runs there, in turn: bench_library's Generate + ToSVG
and Generate + ToPNG on new values at 200 px (the C++ rate), then quiltmark.svg and
quiltmark.png (and a Generator's) over --values distinct values at 200 px, --passes times; more
values than the generator's cache holds, so every call makes its icon anew, as in C++. Rates are
of CPU time, the median pass; values that the default complexity limit refuses (about 0.4 %)
count as calls on both sides.

Then, unless --leak-calls is 0, the leak check: --leak-calls calls (default 1,000,000) of each
of quiltmark.svg at 200 px, quiltmark.png at 64 px, a refused call (size 0, which raises), a
Generator and an Icon made for one call, and svg with options that change from call to call,
each on a new value, with the resident set size read every tenth of the way. After the first
tenth (the warm-up: caches and allocator pools filling) it must stay within 5 MB; the script
exits 1 when it does not.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
from pathlib import Path

SIZE = 200


def cpp_rates(build, repetitions):
    exe = Path(build, "bench", "bench_library")
    if not exe.exists():
        sys.exit(f"{exe} is missing: cmake --build {build} --target bench_library")
    out = subprocess.run(
        [str(exe), "--benchmark_filter=^BM_Generate(SVG|PNG)_NewInput$",
         f"--benchmark_repetitions={repetitions}", "--benchmark_report_aggregates_only=true",
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    rates = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            seconds = b["cpu_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}[b["time_unit"]]
            rates["svg" if "SVG" in b["name"] else "png"] = 1 / seconds
    return rates


def python_rate(call, values, passes, refused):
    times = []
    for _ in range(passes):
        start = time.process_time()
        for v in values:
            try:
                call(v, SIZE)
            except refused:
                pass
        times.append(time.process_time() - start)
    return len(values) / statistics.median(times)


LEAK_LIMIT = 5 << 20  # bytes


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def leak_check(name, call, calls, refused):
    """The RSS at each tenth of `calls` calls; True when it stays within LEAK_LIMIT after the
    first tenth."""
    step = max(1, calls // 10)
    samples = []
    for i in range(calls):
        try:
            call(f"leak-{name}-{i}", i)
        except refused:
            pass
        if (i + 1) % step == 0:
            samples.append(rss())
    after = samples[1:] or samples
    spread = max(after) - min(after)
    ok = spread <= LEAK_LIMIT
    print(f"{name:<16}{calls:>10} calls  RSS MB at each tenth: "
          + " ".join(f"{s / 2**20:.1f}" for s in samples)
          + f"  spread after warm-up {spread / 2**20:.2f} MB  {'ok' if ok else 'LEAK'}")
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--core", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--values", type=int, default=10000)
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--leak-calls", type=int, default=1_000_000)
    args = parser.parse_args()

    os.sched_setaffinity(0, {args.core})  # the benchmark program inherits it
    sys.path.insert(0, str(Path(args.build, "bindings", "python").resolve()))
    import quiltmark

    print(f"core {args.core}; {args.values} distinct values at {SIZE} px; quiltmark {quiltmark.__version__} "
          f"from {Path(quiltmark.__file__).parent}")
    cpp = cpp_rates(args.build, args.passes)
    values = [f"bench-user-{i}" for i in range(args.values)]
    refused = quiltmark.ComplexityLimitExceededError
    generator = quiltmark.Generator()
    rows = [
        ("svg", "quiltmark.svg", python_rate(quiltmark.svg, values, args.passes, refused)),
        ("svg", "Generator.svg", python_rate(generator.svg, values, args.passes, refused)),
        ("png", "quiltmark.png", python_rate(quiltmark.png, values, args.passes, refused)),
        ("png", "Generator.png", python_rate(generator.png, values, args.passes, refused)),
    ]
    print(f"{'call':<16}{'icons/s':>12}{'C++ icons/s':>14}{'ratio':>8}")
    for fmt, name, rate in rows:
        print(f"{name:<16}{rate:>12.0f}{cpp[fmt]:>14.0f}{rate / cpp[fmt]:>8.2f}")

    if args.leak_calls > 0:
        checks = [
            ("svg 200 px", lambda v, i: quiltmark.svg(v, SIZE), refused),
            ("png 64 px", lambda v, i: quiltmark.png(v, 64), refused),
            ("refused call", lambda v, i: quiltmark.svg(v, 0), quiltmark.InvalidSizeError),
            # A Generator and an Icon made and dropped each call, options and all.
            ("Generator, Icon", lambda v, i: quiltmark.Generator(cache_size=16, padding=0.1).icon(v, 32).svg(),
             refused),
            # More configurations than the module's functions keep a generator for, in turn.
            ("svg, new options", lambda v, i: quiltmark.svg(v, 32, hue_restrictions=[i % 360]),
             refused),
        ]
        results = [leak_check(name, call, args.leak_calls, err) for name, call, err in checks]
        if not all(results):
            sys.exit(1)


if __name__ == "__main__":
    main()
