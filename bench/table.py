#!/usr/bin/env python3
"""Turns the JSON runs of the benchmark binaries into one Markdown table.

    bench/table.py --cores N --date YYYY-MM-DD RUN.json...

Each benchmark reports, per row of the table, "cost:<row>", "base:<row>", "ratio:<row>" and
"goal:<row>" with "tracks", and the memory benchmark "memory:<what>" (see bench/measured.hpp). With
repetitions, the median of each is taken. Rows measured at a queue size of their own, none of the
columns' (the host's real program), have a table of their own, and "doubled:<row>" with
"ends:<row>" tell in how many of a repetition's ends the source started the next track twice.
"""
import argparse
import json

COLUMNS = (1000, 10000, 100000)
LINEAR_GOAL = 11
MEMORY_GOAL = 1024  # bytes per track


def seconds_text(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if abs(seconds) >= scale:
            break
    value = seconds / scale
    return f"{value:.3g} {unit}" if abs(value) < 100 else f"{value:.0f} {unit}"


def chosen_runs(runs):
    """The median of each benchmark's repetitions, or its one run."""
    repeated = {run["run_name"] for run in runs if run.get("run_type") == "aggregate"}
    for run in runs:
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                yield run
        elif run["run_name"] not in repeated and not run.get("error_occurred"):
            yield run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cores", required=True)
    parser.add_argument("--date", required=True)
    parser.add_argument("runs", nargs="+")
    args = parser.parse_args()

    rows = {}  # row -> {"baseline": label, "goal": ratio, tracks: (cost, base, ratio)}
    memory = {}
    doubled = {}  # row -> (ends started twice, ends)
    errors = []
    context = None
    run_repetitions = []
    for path in args.runs:
        with open(path, encoding="utf-8") as file:
            report = json.load(file)
        context = context or report["context"]
        errors += [f"{run['name']}: {run.get('error_message', '')}"
                   for run in report["benchmarks"] if run.get("error_occurred")]
        run_repetitions += [run.get("repetitions", 1) for run in report["benchmarks"]]
        for run in chosen_runs(report["benchmarks"]):
            for key, value in run.items():
                if key.startswith("memory:"):
                    memory[key[len("memory:"):]] = value
                if key.startswith("doubled:"):
                    row = key[len("doubled:"):]
                    doubled[row] = (value, run.get("ends:" + row, 0))
                if not key.startswith("cost:"):
                    continue
                row = key[len("cost:"):]
                entry = rows.setdefault(row, {"baseline": run.get("label", ""),
                                              "goal": run.get("goal:" + row, 1.5)})
                entry[int(run["tracks"])] = (value, run["base:" + row], run["ratio:" + row])

    own_size = {row: entry for row, entry in rows.items()
                if not any(tracks in entry for tracks in COLUMNS)}
    header = ["operation", "baseline"]
    for tracks in COLUMNS:
        header += [f"{tracks:,}", "baseline", "×"]
    header += ["100k/10k", "goals"]
    if len(own_size) < len(rows):
        print("| " + " | ".join(header) + " |")
        print("|" + "---|" * len(header))
    missed = []
    for row, entry in rows.items():
        if row in own_size:
            continue
        cells = [row, entry["baseline"]]
        for tracks in COLUMNS:
            if tracks in entry:
                cost, base, ratio = entry[tracks]
                cells += [seconds_text(cost), seconds_text(base), f"{ratio:.2f}"]
            else:
                cells += ["", "", ""]
        misses = []
        largest = max(tracks for tracks in COLUMNS if tracks in entry)
        if entry[largest][2] > entry["goal"]:
            misses.append(f"× {entry[largest][2]:.2f} > {entry['goal']:g}")
        if 10000 in entry and 100000 in entry and entry[10000][0] > 0:
            linear = entry[100000][0] / entry[10000][0]
            # The baseline's own growth shows where the toolkit itself grows faster than the rows.
            base_linear = entry[100000][1] / entry[10000][1] if entry[10000][1] > 0 else 0
            cells.append(f"{linear:.1f} (baseline {base_linear:.1f})")
            if linear > LINEAR_GOAL:
                misses.append(f"100k/10k {linear:.1f} > {LINEAR_GOAL}")
        else:
            cells.append("")
        cells.append("missed: " + ", ".join(misses) if misses else "met")
        if misses:
            missed.append(f"{row} ({', '.join(misses)})")
        print("| " + " | ".join(cells) + " |")
    if len(own_size) < len(rows):
        print()

    if own_size:
        print("| operation | baseline | tracks | time | baseline | × | goals |")
        print("|---|---|---|---|---|---|---|")
        for row, entry in own_size.items():
            tracks = next(key for key in entry if isinstance(key, int))
            cost, base, ratio = entry[tracks]
            miss = f"× {ratio:.2f} > {entry['goal']:g}" if ratio > entry["goal"] else ""
            if miss:
                missed.append(f"{row} ({miss})")
            print(f"| {row} | {entry['baseline']} | {tracks} | {seconds_text(cost)} | "
                  f"{seconds_text(base)} | {ratio:.2f} | {'missed: ' + miss if miss else 'met'} |")
        print()
        for row, (count, ends) in doubled.items():
            print(f"{row}: the source raised \"media_started\" twice in {count:g} of {ends:g} "
                  f"ends (the median of the repetitions).")
        if doubled:
            print()

    if "per track" in memory:
        per_track = memory["per track"]
        verdict = "met" if per_track <= MEMORY_GOAL else "missed"
        line = (f"Resident memory per track (the dock bound to 100,000 tracks less bound to an "
                f"empty queue): {per_track:,.0f} B, goal ≤ 1 KiB {verdict}")
        if "per track, heap trimmed" in memory:
            line += (f"; {memory['per track, heap trimmed']:,.0f} B once the heap has handed "
                     f"back the pages only the binding's temporaries used")
        print(line + ".")
        if per_track > MEMORY_GOAL:
            missed.append(f"memory ({per_track:,.0f} B per track > 1 KiB)")
    print()
    cpus = context.get("num_cpus", "?") if context else "?"
    repetitions = max(run_repetitions) if run_repetitions else 1
    load = context.get("load_avg", []) if context else []
    load_text = ", ".join(f"{value:.1f}" for value in load)
    print(f"Measured on {args.date} with {args.cores} cores (of {cpus} on the machine); load "
          f"average at the start {load_text}. Times are medians of {repetitions} repetitions; × is "
          f"the operation's time over its baseline's, measured in turns in the same iterations "
          f"(the tick's: over the median tick with a queue of 100 in the same run).")
    print()
    print("Goals missed: " + ("; ".join(missed) if missed else "none") + ".")
    if errors:
        print()
        print("Benchmarks that failed: " + "; ".join(errors) + ".")
    return 1 if errors else 0


if __name__ == "__main__":
    raise SystemExit(main())
