#!/usr/bin/env python3
"""Prints the one table of bench/run.sh from the results in RESULTS_DIR:
bench.json (Google Benchmark, aggregates), peak.json, walk.json, tools.json."""
import json
import os
import sys


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def us(seconds):
    return f"{seconds * 1e6:,.0f} us" if seconds < 0.01 else f"{seconds * 1e3:,.1f} ms"


def fmt_ratio(value):
    """A ratio; one far below 1 also as a fraction ("0.0042, 1/238")."""
    return f"{value:.2f}" if value >= 0.1 else f"{value:.4f} (1/{1 / value:,.0f})"


def secs(seconds):
    if seconds < 1:
        return f"{seconds * 1e3:,.2f} ms"
    return f"{seconds:,.3f} s" if seconds < 100 else f"{seconds:,.0f} s"


def main():
    results = sys.argv[1]
    rows = []  # (measure, figure, against, ratio, target, verdict)

    bench = load(os.path.join(results, "bench.json"))
    medians = {}
    if bench:
        for b in bench["benchmarks"]:
            if b.get("aggregate_name") == "median":
                medians[b["run_name"].removesuffix("/real_time").removesuffix("/manual_time")] = b

    def seconds_of(name):
        b = medians[name]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        return b["real_time"] * scale

    # The request rows: the ratio is that of the paired rows, a request and
    # a page-aligned read of its FAT back to back in every iteration; its
    # median over the repetitions, and their spread (min to max).
    stats = {}
    if bench:
        for b in bench["benchmarks"]:
            if b.get("aggregate_name") in ("min", "max", "median", "stddev"):
                continue
            if b.get("run_type") == "iteration" and "ratio" in b:
                stats.setdefault(b["run_name"].removesuffix("/manual_time"), []).append(b["ratio"])

    def ratio_of(name):
        """The median ratio of a paired row, and its spread as text."""
        m = medians.get(name)
        if m is None:
            return None, ""
        values = stats.get(name, [])
        spread = f" ({min(values):.2f}-{max(values):.2f})" if len(values) > 1 else ""
        return m["ratio"], spread

    def label_key(label):
        bits = label.split("^")[1] if "^" in label else label
        return (int(bits), not label.startswith("fat16-"))

    targets = {"fat16-2^16": 4.0, "2^20": 1.1}
    labels = sorted({n.split("/", 1)[1] for n in medians if n.startswith("request/")},
                    key=label_key)
    for label in labels:
        request = seconds_of(f"request/{label}")
        known = seconds_of(f"request_known_cluster/{label}")
        floor = seconds_of(f"fat_read/{label}")
        fat_kib = medians[f"fat_read/{label}"]["fat_bytes"] / 2**10
        size = f"{fat_kib / 1024:g} MiB" if fat_kib >= 1024 else f"{fat_kib:g} KiB"
        kind = "FAT16, " + label.removeprefix("fat16-") if label.startswith("fat16-") else label
        target = targets.get(label)
        for name, what, figure in ((f"request/{label}", f"request, {kind} clusters ({size} FAT)",
                                    request),
                                   (f"request_known_cluster/{label}", "  same, first cluster known",
                                    known)):
            ratio, spread = ratio_of("paired_" + name)
            if ratio is None:
                ratio, spread = figure / floor, " (unpaired)"
            met = ""
            if target is not None and name.startswith("request/"):
                met = "yes" if ratio <= target else f"NO, {(ratio / target - 1) * 100:.1f}% above"
            rows.append((what, us(figure), f"aligned read of the FAT {us(floor)}",
                         f"{ratio:.2f}{spread}",
                         f"<= {target:g}" if target is not None and name.startswith("request/")
                         else "", met))
        misaligned = f"fat_read_misaligned/{label}"
        if misaligned in medians:
            rows.append(("  the FAT read 16 bytes past a page (misaligned floor)",
                         us(seconds_of(misaligned)), f"aligned {us(floor)}",
                         f"{seconds_of(misaligned) / floor:.2f}", "", ""))

    for name, chain in (("contiguous", "contiguous chain"),
                        ("alternate", "fragmented: 1-cluster runs, forward"),
                        ("random", "fragmented: 1-cluster runs, random order")):
        key = f"BuildFileListOn/{name}"
        if key not in medians:
            continue
        rate = medians[key]["clusters/s"]
        target = name == "contiguous"
        rows.append((f"BuildFileList, 2^20 clusters, {chain}", f"{rate / 1e6:,.0f} M clusters/s",
                     f"{us(seconds_of(key))} per list", "", ">= 300 M/s" if target else "",
                     ("yes" if rate >= 300e6 else "NO") if target else ""))

    peak = load(os.path.join(results, "peak.json"))
    if peak:
        growth = peak["hwm_after_all_kib"] - peak["hwm_before_open_kib"]
        rows.append((f"peak RSS, {peak['clusters']} clusters, {peak['requests']} requests",
                     f"{peak['hwm_after_all_kib'] / 1024:.1f} MiB",
                     f"{growth / 1024:.2f} MiB above the process before opening",
                     f"{growth / peak['fat_kib']:.2f} x FAT",
                     f"FAT {peak['fat_kib'] / 1024:g} MiB + a cluster",
                     "yes" if peak["hwm_after_all_kib"] == peak["hwm_after_one_kib"] and
                     growth <= peak["fat_kib"] + 1024 else "NO"))

    walk = load(os.path.join(results, "walk.json"))
    tools = load(os.path.join(results, "tools.json"))
    if tools:
        files = tools["files"]
        report = tools.get("report_s")
        if walk:
            floor = walk["seconds"]
            rows.append((f"read FAT + {walk['directory_clusters']} directory clusters once",
                         us(floor), f"{walk['directories']} directories", "", "", ""))
        if report is not None:
            # The floor three ways: the same reads as a process of their own,
            # the FAT into ordinary memory (the target's floor: a program that
            # only reads them); the same with the FAT in huge pages, as the
            # report takes it; and inside a process, buffers already touched
            # (stricter than any process can be).
            if "floor_process_s" in tools:
                floor = tools["floor_process_s"]
                rows.append((f"fatextents report, {files:,} files", secs(report),
                             f"a process that only reads them: {secs(floor)}",
                             f"{report / floor:.2f}", "<= 2",
                             "yes" if report <= 2 * floor else "NO"))
            if "floor_process_huge_s" in tools:
                floor = tools["floor_process_huge_s"]
                rows.append(("  stricter: the same, FAT in huge pages", secs(report),
                             f"{secs(floor)}", f"{report / floor:.2f}", "", ""))
            if walk:
                rows.append(("  stricter: the reads in process, buffers touched", secs(report),
                             f"{us(walk['seconds'])}", f"{report / walk['seconds']:.1f}", "", ""))
            if "startup_s" in tools:
                rows.append(("  of which starting the process (--version)", secs(tools["startup_s"]),
                             "", "", "", ""))
            rows.append(("  against mshowfat over the same files", secs(report),
                         f"mshowfat {secs(tools['mshowfat_s'])} ({tools['mshowfat_runs']} run(s))",
                         fmt_ratio(report / tools['mshowfat_s']), "<= 1",
                         "yes" if report <= tools["mshowfat_s"] else "NO"))
            tsk_note = (f"fls {secs(tools['fls_s'])} + istat x {tools['tsk_files']:,}"
                        f" = {secs(tools['tsk_s'])}")
            if tools["istat_sampled"] < tools["tsk_files"]:
                tsk_note += f" (istat mean of {tools['istat_sampled']})"
            rows.append(("  against The Sleuth Kit", secs(report), tsk_note,
                         fmt_ratio(report / tools['tsk_s']), "", ""))
        else:
            rows.append((f"fatextents report, {files:,} files", "not built", "", "", "", ""))
            rows.append((f"mshowfat over {files:,} files", secs(tools["mshowfat_s"]),
                         f"{tools['mshowfat_runs']} run(s)", "", "", ""))
            rows.append(("The Sleuth Kit, fls -r + istat per file", secs(tools["tsk_s"]),
                         f"istat mean of {tools['istat_sampled']}", "", "", ""))

    header = ("measure", "figure", "against", "ratio", "target", "met")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print(f"fatextents benchmarks on {os.cpu_count()} cores")
    line = "| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
