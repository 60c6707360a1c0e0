#!/usr/bin/env python3
"""Prints the benchmark figures of one run as tables of medians and ratios to the raw limit of
the same run, checks them against the engine's goals, and plots the size sweep.

usage: report.py RESULTS.json PLOT.png [--markdown]
"""
import json
import os
import subprocess
import sys
import tempfile


def load(path):
    with open(path) as f:
        data = json.load(f)
    times, counters = {}, {}
    for run in data["benchmarks"]:
        if run.get("error_occurred"):
            print(f"warning: {run['name']}: {run.get('error_message')}", file=sys.stderr)
            continue
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        name = run.get("run_name", run["name"]).removesuffix("/real_time")
        assert run["time_unit"] == "us"
        times[name] = run["real_time"]
        if "peak_over_size" in run:
            counters[name] = run["peak_over_size"]
    return times, counters


def us(value):
    if value is None:
        return "-"
    if value >= 10000:
        return f"{value / 1000:,.1f} ms"
    return f"{value:,.1f} µs" if value < 100 else f"{value:,.0f} µs"


def quotient(value, limit):
    return value / limit if value is not None and limit else None


def ratio(value, limit):
    if value is None or not limit:
        return "-"
    return f"{value / limit:.2f}x" if value / limit < 10 else f"{value / limit:,.0f}x"


class Report:
    def __init__(self, times, counters, markdown):
        self.t, self.c, self.md = times, counters, markdown
        self.goals = []

    def table(self, title, header, rows):
        print()
        print(f"### {title}" if self.md else title)
        if self.md:
            print("| " + " | ".join(header) + " |")
            print("|" + "---|" * len(header))
            for row in rows:
                print("| " + " | ".join(row) + " |")
        else:
            widths = [max(len(str(x)) for x in column) for column in zip(header, *rows)]
            for row in [header] + rows:
                print("  ".join(str(x).ljust(w) for x, w in zip(row, widths)))

    def goal(self, text, value, limit, at_least=False):
        met = value is not None and (value >= limit if at_least else value <= limit)
        self.goals.append((text, value, met))

    def service(self):
        for kind, peers, title in (
                ("read", [("ours", "ours"), ("inih", "inih"), ("simpleini", "SimpleIni")],
                 "Reads (median per call; ratio to the raw read of the same run)"),
                ("write", [("ours", "ours"), ("ours-unchanged", "ours, same value"),
                           ("raw-not-durable", "raw, not durable"), ("simpleini-not-durable", "SimpleIni, not durable")],
                 "Writes (median per call; ratio to the durable raw write of the same run)")):
            rows = []
            for workload in ("S", "L"):
                raw = self.t.get(f"{kind}/{workload}/raw")
                row = [workload, us(raw)]
                for who, _ in peers:
                    value = self.t.get(f"{kind}/{workload}/{who}")
                    row.append(f"{us(value)} ({ratio(value, raw)})")
                rows.append(row)
                ours = self.t.get(f"{kind}/{workload}/ours")
                if kind == "read":
                    self.goal(f"read {workload}: at most 1.3x the raw read", quotient(ours, raw), 1.3)
                else:
                    self.goal(f"durable write {workload}: at most 1.2x the durable raw write", quotient(ours, raw), 1.2)
                    self.goal(f"write of the same value {workload}: no more than a read (1.1x allowed for noise)",
                              quotient(self.t.get(f"write/{workload}/ours-unchanged"), self.t.get(f"read/{workload}/ours")),
                              1.1)
            self.table(title, ["file", "raw limit"] + [label for _, label in peers], rows)

    def change(self):
        rows = []
        for mode in ("0", "3"):
            for workload in ("S", "L"):
                raw = self.t.get(f"change{mode}/{workload}/raw")
                ours = self.t.get(f"change{mode}/{workload}/ours")
                rows.append([f"mode {mode}, {workload}", us(raw), us(ours), ratio(ours, raw)])
                if mode == "0":
                    self.goal(f"CHANGESETTING mode 0 {workload}: at most 1.3x three raw reads and a durable raw write",
                              quotient(ours, raw), 1.3)
        self.table("A whole CHANGESETTING (raw limit: its three reads and one durable write)",
                   ["case", "raw limit", "ours", "ratio"], rows)

    def processes(self):
        raw = self.t.get("process/S/raw")
        rows = []
        for who, label in (("raw", "raw C process"), ("talverin-set", "talverin set"),
                           ("talverin-change0", "talverin change ... 0"), ("crudini", "crudini --set")):
            value = self.t.get(f"process/S/{who}")
            rows.append([label, us(value), ratio(value, raw)])
        self.table("Whole processes on S (one durable change each)", ["process", "median", "ratio to raw"], rows)
        change, crudini = self.t.get("process/S/talverin-change0"), self.t.get("process/S/crudini")
        self.goal("talverin change ... 0 at least 10x faster than crudini --set (crudini's time over ours)",
                  quotient(crudini, change), 10, at_least=True)

    def sweep(self, plot):
        sizes = sorted({int(n.split("/")[1]) for n in self.t if n.startswith("sweep-read/")})
        rows = []
        for size in sizes:
            row = [f"{size / 1024:,.0f} KiB" if size < 1 << 20 else f"{size >> 20} MiB"]
            raw = self.t.get(f"sweep-read/{size}/raw")
            for who in ("raw", "ours", "inih", "simpleini"):
                value = self.t.get(f"sweep-read/{size}/{who}")
                row.append(us(value) if who == "raw" else f"{us(value)} ({ratio(value, raw)})")
            raw_write = self.t.get(f"sweep-write/{size}/raw")
            ours_write = self.t.get(f"sweep-write/{size}/ours")
            row += [us(raw_write), f"{us(ours_write)} ({ratio(ours_write, raw_write)})"]
            rows.append(row)
        self.table("Size sweep (median per call)",
                   ["size", "read raw", "read ours", "read inih", "read SimpleIni", "write raw", "write ours"], rows)
        # Linear: past what the caches hold, the cost of a byte grows for the raw limit too (fresh
        # pages, memory bandwidth). Ours must grow no faster than the raw limit's: no quadratic step.
        measured = [s for s in sizes if self.t.get(f"sweep-read/{s}/ours") and self.t.get(f"sweep-read/{s}/raw")]
        if measured:
            first = measured[0]
            def growth(who, size):
                return (self.t[f"sweep-read/{size}/{who}"] / size) / (self.t[f"sweep-read/{first}/{who}"] / first)
            worst = max(growth("ours", s) / growth("raw", s) for s in measured)
            self.goal("read cost linear in size across the sweep (cost per byte grows at most 1.3x as fast as the raw limit's)",
                      worst, 1.3)
        for name, value in sorted(self.c.items()):
            self.goal(f"peak memory of {name.split('/')[2]} on {int(name.split('/')[1]) >> 20} MiB: at most 2x the file",
                      value, 2.0)
        if plot and sizes:
            self.plot(sizes, plot)

    def plot(self, sizes, path):
        series = [("sweep-read/{}/raw", "read, raw limit"), ("sweep-read/{}/ours", "read, ours"),
                  ("sweep-read/{}/inih", "read, inih"), ("sweep-read/{}/simpleini", "read, SimpleIni"),
                  ("sweep-write/{}/raw", "durable write, raw limit"), ("sweep-write/{}/ours", "durable write, ours")]
        with tempfile.NamedTemporaryFile("w", suffix=".dat", delete=False) as data:
            for size in sizes:
                values = [self.t.get(pattern.format(size)) for pattern, _ in series]
                data.write(" ".join([str(size)] + ["NaN" if v is None else str(v) for v in values]) + "\n")
        plots = ", ".join(f"'{data.name}' using 1:{i + 2} with linespoints title '{title}'"
                          for i, (_, title) in enumerate(series))
        script = f"""
set terminal pngcairo size 900,560 font 'Liberation Sans,10'
set output '{path}'
set title 'Cost per call against file size (median, one CPU)'
set logscale xy
set xlabel 'file size (bytes)'
set ylabel 'time per call (µs)'
set key top left
set grid
plot {plots}
"""
        try:
            subprocess.run(["gnuplot"], input=script, text=True, check=True)
            print(f"\nplot: {path}")
        except (OSError, subprocess.CalledProcessError) as error:
            print(f"\nno plot: {error}", file=sys.stderr)
        finally:
            os.unlink(data.name)

    def summary(self):
        print()
        print("### Goals" if self.md else "Goals")
        failed = 0
        for text, value, met in self.goals:
            shown = "-" if value is None else f"{value:.2f}"
            print(f"{'- ' if self.md else '  '}{'met' if met else 'NOT MET'}: {text}: {shown}")
            failed += not met
        return failed


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    times, counters = load(sys.argv[1])
    report = Report(times, counters, "--markdown" in sys.argv)
    report.service()
    report.change()
    report.processes()
    plot = next((a for a in sys.argv[2:] if not a.startswith("--")), None)
    report.sweep(plot)
    report.summary()
    return 0


if __name__ == "__main__":
    sys.exit(main())
