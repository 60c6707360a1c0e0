#!/usr/bin/env python3
"""Prints the figures of one benchmark run: for each case the median of each side, the median of
the per-pair ratios with their spread, the goal and whether it was met; then peak memory, the
system calls of one change, the peers and the size sweep, and plots the sweep.

usage: report.py RESULTS.json [PLOT.png] [--markdown] [--check]

--markdown prints the same tables as the README's "Benchmarks" section takes them.
--check    exits 1 when a case failed, or when a measuring process found glibc's mmap threshold
           raised before its first timed call (missed goals never fail it).
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

WINE_CACHED_READ_L = "1.33x"

# The rows of the goals table: label, case (without its way), goal (a ratio; None for none),
# the ways it is measured, and a note. Each case is one pair of sides timed call by call.
ROWS = [
    ("read S (39 lines, key in the 3rd section)", "read-S", None, ("fresh", "long-lived"), ""),
    ("read S against the floor (open and read, no scan)", "floor-S", 1.2, ("fresh", "long-lived"), ""),
    ("read L (1 MiB, key on the last line)", "read-L", 1.1, ("fresh", "long-lived"),
     f"Wine's cached read of L: {WINE_CACHED_READ_L} (quoted from the peer measurements, not measured here)"),
    ("read L, every header \"[Section<n>]\", asked as SECTION1999 / key19", "read-prefix", 1.1,
     ("fresh", "long-lived"), ""),
    ("read L against the floor (open and read, no scan)", "floor-L", None, ("fresh", "long-lived"), ""),
    ("read, key in the first section: 64 MiB file against 4 KiB (ours/ours)", "read-first-64m", 2.0,
     ("fresh", "long-lived"), ""),
    ("read, 1 MiB of one-key sections, key in the last", "read-tiny", 3.0, ("fresh", "long-lived"), ""),
    ("durable write S", "write-S", 1.1, ("fresh", "long-lived"), ""),
    ("durable write L", "write-L", 1.15, ("fresh", "long-lived"), ""),
    ("durable write S beside 100,000 files", "write-dir100k", 1.2, ("fresh", "long-lived"), ""),
    ("durable write of 4 MiB, key on the last line", "sweep-write-4194304", 1.15, ("long-lived",), ""),
    ("durable write of 16 MiB, key on the last line", "sweep-write-16777216", 1.15, ("long-lived",), ""),
    ("durable write of 64 MiB, key on the last line", "sweep-write-67108864", 1.15, ("long-lived",), ""),
    ("whole process: `talverin get` S / raw C get", "read-S", 1.05, ("fresh",), ""),
    ("whole process: `talverin set` S / raw C set", "write-S", 1.15, ("fresh",), ""),
    ("whole process: `talverin change … 0` S / raw C change", "change-S", 1.2, ("fresh",), ""),
    ("`CHANGESETTING` mode 0 from a C host / raw change", "change-S", 1.15, ("fresh-library", "long-lived"),
     "fresh: the C driver loads the library and calls it once"),
    ("`change … 0` with DISPLAY on Xvfb / without", "beep-S", 1.1, ("fresh",), "the beep on a display (ours/ours)"),
]
MEMORY_GOAL_MIB = 2.0
CONTENTION_GOAL = 0.95
SYSCALL_GOAL = 34


def quartiles(values):
    if len(values) == 1:
        return values[0], values[0], values[0]
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


class Case:
    def __init__(self, data):
        self.name = data["name"]
        self.a, self.b = data.get("a", "A"), data.get("b", "B")
        self.error = data.get("error")
        self.threshold = data.get("mmap_threshold_default")
        self.raw = data
        ta, tb = data.get("times_a", []), data.get("times_b", [])
        self.ok = not self.error and ta and tb
        if self.ok:
            self.ta, self.tb = ta, tb
            self.ma, self.mb = statistics.median(ta), statistics.median(tb)
            self.ratios = [x / y for x, y in zip(ta, tb) if y > 0]
            self.q1, self.ratio, self.q3 = quartiles(self.ratios)
            self.low, self.high = min(self.ratios), max(self.ratios)


def us(value):
    if value is None:
        return "-"
    if value >= 10000:
        return f"{value / 1000:,.1f} ms"
    return f"{value:,.1f} µs" if value < 100 else f"{value:,.0f} µs"


def number(value):
    return f"{value:.2f}" if value < 10 else f"{value:,.0f}"


def x(value):
    return number(value) + "x"


def mib(kib):
    return f"{kib / 1024:,.1f} MiB"


class Report:
    def __init__(self, results, markdown):
        self.meta = results
        self.cases = {c["name"]: Case(c) for c in results["cases"]}
        self.md = markdown
        self.verdicts = []

    def get(self, name):
        return self.cases.get(name)

    def table(self, title, header, rows):
        print()
        print(f"**{title}**" if self.md else title)
        if self.md:
            print()
            print("| " + " | ".join(header) + " |")
            print("|" + "---|" * len(header))
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            widths = [max(len(str(cell)) for cell in column) for column in zip(header, *rows)]
            for row in [header] + rows:
                print("  ".join(str(cell).ljust(w) for cell, w in zip(row, widths)).rstrip())

    def cell(self, case, goal):
        """The figure of one case: 'A / B = ratio (IQR)', and met or missed."""
        if case is None:
            return "not run", None
        if not case.ok:
            return case.error or "no figures", None
        text = f"{us(case.ma)} / {us(case.mb)} = **{x(case.ratio)}**" if self.md else \
            f"{us(case.ma)} / {us(case.mb)} = {x(case.ratio)}"
        text += f" (IQR {number(case.q1)}–{number(case.q3)}"
        text += ")" if self.md else f", min–max {number(case.low)}–{number(case.high)})"
        if case.threshold == "no":
            text += " [mmap threshold was raised before timing!]"
        return text, (None if goal is None else case.ratio <= goal)

    def goals(self):
        rows = []
        for label, base, goal, ways, note in ROWS:
            cells, verdicts = [], []
            for way in ("fresh", "long-lived"):
                chosen = [w for w in ways if w.startswith(way.split("-")[0])]
                if not chosen:
                    cells.append("")
                    continue
                case = self.get(f"{base}/{chosen[0]}")
                text, met = self.cell(case, goal)
                cells.append(text)
                if met is not None:
                    verdicts.append(f"{way}: {'met' if met else 'MISSED'}")
                    self.verdicts.append((f"{label}, {way}", met))
            goal_text = "—" if goal is None else f"≤ {goal:g}x"
            verdict = ", ".join(verdicts) if verdicts else ("—" if goal is None else "not measured")
            if note:
                verdict += f"; {note}"
            rows.append([label, goal_text] + cells + [verdict])
        self.table("Ours against the raw limit, paired call by call (median ours / median raw = median of the "
                   "per-pair ratios, with its interquartile range)",
                   ["case", "goal", "fresh process per call", "long-lived process", "verdict"], rows)

    def memory(self):
        rows = []
        for name, label, goal in (("memory-read-64m/fresh", "`talverin get` of a 64 MiB file, key on its last line, "
                                   "above the same process reading a missing file", MEMORY_GOAL_MIB),
                                  ("memory-write-64m/fresh", "`talverin set` of a 64 MiB file, above the same "
                                   "process writing S", MEMORY_GOAL_MIB)):
            case = self.get(name)
            if case is None:
                continue
            if not case.ok:
                rows.append([label, "—" if goal is None else f"≤ {goal:g} MiB", case.error or "no figures", ""])
                continue
            extra = statistics.median([a - b for a, b in zip(case.ta, case.tb)])
            met = None if goal is None else extra / 1024 <= goal
            if met is not None:
                self.verdicts.append((label, met))
            rows.append([label, "—" if goal is None else f"≤ {goal:g} MiB",
                         f"{mib(case.ma)} against {mib(case.mb)}: +{mib(extra)}",
                         "—" if met is None else ("met" if met else "MISSED")])
        if rows:
            self.table("Peak memory (ru_maxrss of a fresh process, median)", ["case", "goal", "peak", "verdict"], rows)

    def contention(self):
        rows = []
        for way, goal in (("4-cpus", CONTENTION_GOAL), ("1-cpu", None)):
            case = self.get(f"contend-16/{way}")
            if case is None:
                continue
            writers = case.raw.get("writers", 16)
            cpus = "four CPUs" if way == "4-cpus" else "one CPU"
            label = f"{writers} writers on one file for a second, on {cpus}, ours / raw flock writers"
            goal_text = "—" if goal is None else f"≥ {goal:g}x"
            if not case.ok:
                rows.append([label, goal_text, case.error or "no figures", "", ""])
                continue
            met = None if goal is None else case.ratio >= goal
            if met is not None:
                self.verdicts.append((label, met))
            worst_a, worst_b = max(case.raw["worst_ms_a"]), max(case.raw["worst_ms_b"])
            rows.append([label, goal_text,
                         f"{case.ma:,.0f} / {case.mb:,.0f} = {x(case.ratio)} (min–max {number(case.low)}–"
                         f"{number(case.high)})",
                         f"{worst_a:,.0f} ms / {worst_b:,.0f} ms", "—" if met is None else ("met" if met else "MISSED")])
        if rows:
            self.table("Writers at once (rounds by turns; the ratio of changes per second, higher is better)",
                       ["case", "goal", "changes per second", "longest change (all rounds)", "verdict"], rows)

    @staticmethod
    def strace_table(text):
        calls = {}
        for line in text.splitlines():
            fields = line.split()
            if len(fields) < 5 or not re.match(r"^[\d.]+$", fields[0]) or fields[-1] == "total":
                continue
            count = int(fields[3])
            errors = int(fields[4]) if len(fields) == 6 else 0
            calls[fields[-1]] = (count, errors)
        return calls

    def syscalls(self):
        case = self.get("syscalls-change-S")
        if case is None:
            return
        print()
        title = "System calls of one mode \"0\" change of S"
        print(f"**{title}**" if self.md else title)
        print()
        if case.error:
            print(f"{'- ' if self.md else '  '}{case.error}")
            return
        call = self.strace_table(case.raw["strace-library-call"])
        load = self.strace_table(case.raw["strace-library-load-only"])
        host = self.strace_table(case.raw["strace-host-change"])
        raw = self.strace_table(case.raw["strace-raw-change"])
        diff = {}
        for name in set(call) | set(load):
            count = call.get(name, (0, 0))[0] - load.get(name, (0, 0))[0]
            errors = call.get(name, (0, 0))[1] - load.get(name, (0, 0))[1]
            if count or errors:
                diff[name] = (count, errors)
        total = sum(count for count, _ in diff.values())
        raw_total = sum(count for count, _ in raw.values())
        listing = ", ".join(f"{name} {count}" + (f" ({errors} failed)" if errors else "")
                            for name, (count, errors) in sorted(diff.items(), key=lambda item: (-item[1][0], item[0])))
        verdict = "met" if total <= SYSCALL_GOAL else \
            f"{total - SYSCALL_GOAL} beyond {SYSCALL_GOAL}: the list shows which are the reliability checks"
        # Past the bare count, only a reader can tell the reliability checks' calls from the rest.
        self.verdicts.append((f"system calls of one change: {total} (goal ≤ {SYSCALL_GOAL} + the reliability "
                              "checks' calls)", True if total <= SYSCALL_GOAL else None))
        bullet = "- " if self.md else "  "
        print(f"{bullet}the call itself (`strace -f -c` of the C driver calling `CHANGESETTING`, less the same "
              f"driver only loading the library): **{total}** system calls; goal ≤ {SYSCALL_GOAL} plus the "
              f"reliability checks' calls: {verdict}")
        print(f"{bullet}by call: {listing}")
        print(f"{bullet}whole processes for scale: `talverin change … 0` {sum(c for c, _ in host.values())}, "
              f"the raw C change {raw_total} (its own work and the start of a C process)")

    def peers(self):
        rows = []
        for workload in ("S", "L"):
            raw = self.get(f"read-{workload}/long-lived")
            row = [f"read {workload}", us(raw.mb) if raw and raw.ok else "-"]
            for name in (f"read-{workload}/long-lived", f"peer-inih-read-{workload}/long-lived",
                         f"peer-simpleini-read-{workload}/long-lived"):
                case = self.get(name)
                row.append(f"{us(case.ma)} ({x(case.ratio)})" if case and case.ok else "-")
            rows.append(row)
        for workload in ("S", "L"):
            ours = self.get(f"write-{workload}/long-lived")
            simple = self.get(f"peer-simpleini-write-{workload}/long-lived")
            rows.append([f"durable write {workload}", us(ours.mb) if ours and ours.ok else "-",
                         f"{us(ours.ma)} ({x(ours.ratio)})" if ours and ours.ok else "-", "—",
                         f"{us(simple.ma)} ({x(simple.ratio)}), not durable" if simple and simple.ok else "-"])
        crudini = self.get("peer-crudini-write-S/fresh")
        change = self.get("write-S/fresh")
        if crudini and crudini.ok and change and change.ok:
            rows.append(["whole process, one change to S", us(crudini.mb) + " (raw C set)",
                         f"`talverin set` {us(change.ma)} ({x(change.ratio)})", "—",
                         f"crudini {us(crudini.ma)} ({x(crudini.ratio)}), not durable"])
        self.table("Beside the INI libraries a user might reach for (long-lived process unless said; median per "
                   "call and median per-pair ratio to the raw limit)",
                   ["median per call", "raw limit", "ours", "inih", "SimpleIni"], rows)

    def sweep_sizes(self):
        return sorted({int(m.group(1)) for name in self.cases for m in [re.match(r"sweep-read-(\d+)/", name)] if m})

    def sweep(self):
        sizes = self.sweep_sizes()
        if not sizes:
            return
        rows = []
        for size in sizes:
            label = f"{size / 1024:,.0f} KiB" if size < 1 << 20 else f"{size >> 20} MiB"
            row = [label]
            for name in (f"sweep-read-{size}/fresh", f"sweep-read-{size}/long-lived", f"sweep-write-{size}/long-lived",
                         f"sweep-inih-{size}/long-lived", f"sweep-simpleini-{size}/long-lived"):
                case = self.get(name)
                row.append(f"{us(case.ma)} ({x(case.ratio)})" if case and case.ok else "-")
            rows.append(row)
        self.table("Size sweep, key on the last line (median per call, and the median per-pair ratio to the raw "
                   "limit)", ["size", "read ours, fresh", "read ours, long-lived", "durable write ours, long-lived",
                              "read inih", "read SimpleIni"], rows)

    def plot(self, path):
        sizes = self.sweep_sizes()
        if not sizes:
            return
        series = [("sweep-read-{}/fresh", "ma", "read, ours, fresh process"),
                  ("sweep-read-{}/fresh", "mb", "read, raw C process"),
                  ("sweep-read-{}/long-lived", "ma", "read, ours, long-lived"),
                  ("sweep-read-{}/long-lived", "mb", "read, raw limit, long-lived"),
                  ("sweep-inih-{}/long-lived", "ma", "read, inih"),
                  ("sweep-simpleini-{}/long-lived", "ma", "read, SimpleIni"),
                  ("sweep-write-{}/long-lived", "ma", "durable write, ours"),
                  ("sweep-write-{}/long-lived", "mb", "durable write, raw limit")]
        with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as data:
            for size in sizes:
                values = []
                for pattern, side, _ in series:
                    case = self.get(pattern.format(size))
                    values.append(str(getattr(case, side)) if case and case.ok else "NaN")
                data.write(" ".join([str(size)] + values) + "\n")
        plots = ", ".join(f"'{data.name}' using 1:{i + 2} with linespoints title '{title}'"
                          for i, (_, _, title) in enumerate(series))
        script = f"""
set terminal pngcairo size 900,560 font 'Liberation Sans,10'
set output '{path}'
set title 'Cost per call against file size (median of paired calls, one CPU)'
set logscale xy
set xlabel 'file size (bytes)'
set ylabel 'time per call (µs)'
set key top left
set grid
plot {plots}
"""
        try:
            subprocess.run(["gnuplot"], input=script, text=True, check=True)
            print(f"\nplot: {path}", file=sys.stderr)
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"\nno plot: {error}", file=sys.stderr)
        finally:
            os.unlink(data.name)

    def header(self):
        m = self.meta
        print(f"Run of {m['date']} on {m['cpu']} (Linux {m['kernel']}), pinned to "
              f"{m['cpus_allowed']} CPU{'s' if m['cpus_allowed'] != 1 else ''}; {m['pairs']} pairs per case "
              f"({m['heavy_pairs']} on files of 16 MiB and more).")
        thresholds = {c.threshold for c in self.cases.values() if c.threshold}
        if "no" in thresholds:
            print("WARNING: in some long-lived cases glibc's mmap threshold had been raised before the first "
                  "timed call.")
        elif thresholds == {"yes"}:
            print("Every measuring process still had glibc's default mmap threshold at its first timed call.")
        if m.get("glibc_tunables"):
            print(f"WARNING: GLIBC_TUNABLES was set: {m['glibc_tunables']}")
        failed = [c for c in self.cases.values() if c.error and not c.error.startswith("skipped")]
        for case in failed:
            print(f"FAILED: {case.name}: {case.error}")

    def summary(self):
        met = sum(1 for _, ok in self.verdicts if ok is True)
        judged = sum(1 for _, ok in self.verdicts if ok is not None)
        left = len(self.verdicts) - judged
        count = f"{met} of {judged} goals met" + (f"; {left} for the reader to judge" if left else "")
        print()
        if self.md:
            # The table's verdict column has each goal already.
            print(f"**Goals:** {count}.")
            return
        print("Goals")
        for text, ok in self.verdicts:
            print(f"  {'met' if ok else 'MISSED' if ok is False else 'judge'}: {text}")
        print(f"  {count}")


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not arguments:
        print(__doc__, file=sys.stderr)
        return 2
    with open(arguments[0]) as f:
        results = json.load(f)
    report = Report(results, "--markdown" in sys.argv)
    report.header()
    report.goals()
    report.memory()
    report.contention()
    report.syscalls()
    report.peers()
    report.sweep()
    report.summary()
    if len(arguments) > 1:
        report.plot(arguments[1])
    if "--check" in sys.argv:
        failed = [c for c in report.cases.values() if c.error and not c.error.startswith("skipped")]
        raised = [c for c in report.cases.values() if c.threshold == "no"]
        return 1 if failed or raised else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
