#!/usr/bin/env python3
"""Alternates `korvutrace parse` of builds on one trace and prints, per build and mode, the median
wall and user+sys CPU time and the largest peak RSS, so builds are compared in one run under the
same load.

usage: bench/alternate.py [--gap=SECONDS] ROUNDS TRACE LABEL=KORVUTRACE... [-- MODE...]
  MODE  options of one parse, quoted (default: "-t 0" "-t 2" "-t 2 -a"), or a report's, after the
        word report ("report -o r.txt", "report --top 50 -o r.html")
  --gap a pause after every run: on a virtual machine that hands freed memory back to its host,
        a run right after another finds the memory the last one freed still in place, a run
        after a pause (as a user's next parse would) gets it anew from the host
The documents and reports go beside the trace and are removed before every run (fresh, as `cp`
writes one).
"""
import collections
import glob
import os
import statistics
import sys
import time


def main(argv):
    gap = 0.0
    if len(argv) > 1 and argv[1].startswith("--gap="):
        gap = float(argv[1].split("=", 1)[1])
        argv = argv[:1] + argv[2:]
    if len(argv) < 4:
        sys.exit(__doc__)
    rounds, trace, args = int(argv[1]), os.path.abspath(argv[2]), argv[3:]
    modes = [["-t", "0"], ["-t", "2"], ["-t", "2", "-a"]]
    if "--" in args:
        i = args.index("--")
        modes, args = [m.split() for m in args[i + 1:]], args[:i]
    tools = [a.split("=", 1) for a in args]
    folder, name = os.path.split(trace)
    stem = name.split(".")[0]  # documents are named from the first '.' of the trace name
    runs = collections.defaultdict(list)
    for _ in range(rounds):
        for label, tool in tools:
            for mode in modes:
                report = mode[:1] == ["report"]
                olds = glob.glob(os.path.join(folder, stem + "*.xml"))
                if report and "-o" in mode:
                    olds += glob.glob(os.path.join(folder, mode[mode.index("-o") + 1]))
                for old in olds:
                    os.remove(old)
                argv = [tool, *mode, name] if report else [tool, "parse", *mode, "-w", ".", name]
                start = time.perf_counter()
                pid = os.fork()
                if pid == 0:
                    os.chdir(folder)
                    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
                    os.execv(tool, argv)
                _, status, usage = os.wait4(pid, 0)
                wall = time.perf_counter() - start
                if status != 0:
                    sys.exit(f"{label} {' '.join(mode)} failed ({status})")
                runs[(label, " ".join(mode))].append((wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
                time.sleep(gap)
    for (label, mode), got in runs.items():
        wall = statistics.median(r[0] for r in got) * 1000
        cpu = statistics.median(r[1] for r in got) * 1000
        rss = max(r[2] for r in got) / 1024
        print(f"{label:14s} {mode:24s} wall {wall:7.0f} ms  cpu {cpu:7.0f} ms  peak RSS {rss:5.0f} MB")


if __name__ == "__main__":
    main(sys.argv)
