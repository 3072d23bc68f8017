#!/usr/bin/env python3
"""Prints the one table of bench/run.sh from the results in RESULTS_DIR:
bench.json (Google Benchmark, aggregates), syscalls.json, peak.json,
walk-NAME.json and tools-NAME.json (compare_tools.py, one per tree image),
map-NAME.json (map_bench.py).
Every row that has no results is left out, so that a run with fewer
benchmarks (or benchmarks named otherwise) still prints the rest."""
import glob
import json
import os
import re
import sys


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (FileNotFoundError, json.JSONDecodeError):
        return None


def us(seconds):
    return f"{seconds * 1e6:,.0f} us" if seconds < 0.01 else f"{seconds * 1e3:,.2f} ms"


def fmt_ratio(value):
    """A ratio; one far below 1 also as a fraction ("0.0042, 1/238")."""
    return f"{value:.2f}" if value >= 0.1 else f"{value:.4f} (1/{1 / value:,.0f})"


def secs(seconds):
    if seconds < 1:
        return f"{seconds * 1e3:,.2f} ms"
    return f"{seconds:,.3f} s" if seconds < 100 else f"{seconds:,.0f} s"


def with_spread(t):
    """A median with its quartiles: "10.8 ms [10.5-11.2]"."""
    return f"{secs(t['median'])} [{t['p25'] * 1e3:,.2f}-{t['p75'] * 1e3:,.2f}]"


def cluster_key(label):
    """Orders "2^16", "FAT16/2^16", "2^20/known" ... by their power of two."""
    m = re.search(r"2\^(\d+)", label)
    return (int(m.group(1)) if m else 99, label)


def request_rows(medians, bench):
    """The request rows. A request and a page-aligned read of its FAT run back
    to back in every iteration of a paired row; its ratio is the median over
    the repetitions, with their spread (min to max). A label without a paired
    row gets the ratio of the two medians, marked as such."""
    rows = []

    def seconds_of(name):
        b = medians[name]
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        return b["real_time"] * scale

    stats = {}
    for b in (bench or {}).get("benchmarks", []):
        if b.get("run_type") == "iteration" and "ratio" in b:
            stats.setdefault(b["run_name"].removesuffix("/manual_time"), []).append(b["ratio"])

    def ratio_of(name):
        m = medians.get(name)
        if m is None:
            return None, ""
        values = stats.get(name, [])
        spread = f" ({min(values):.2f}-{max(values):.2f})" if len(values) > 1 else ""
        return m["ratio"], spread

    def label_key(label):
        return (cluster_key(label)[0], not label.startswith("fat16-"))

    # The targets: a FAT16 volume of ~2^16 clusters within 4 x its FAT read,
    # FAT32 at 2^20 within 1.1 x.
    targets = {"fat16-2^16": 4.0, "2^20": 1.1}
    labels = sorted({n.split("/", 1)[1] for n in medians
                     if n.startswith("request/") and f"fat_read/{n.split('/', 1)[1]}" in medians},
                    key=label_key)
    for label in labels:
        floor = seconds_of(f"fat_read/{label}")
        fat_kib = medians[f"fat_read/{label}"].get("fat_bytes", 0) / 2**10
        size = f"{fat_kib / 1024:g} MiB" if fat_kib >= 1024 else f"{fat_kib:g} KiB"
        kind = "FAT16, " + label.removeprefix("fat16-") if label.startswith("fat16-") else label
        target = targets.get(label)
        for name, what in ((f"request/{label}", f"request, {kind} clusters ({size} FAT)"),
                           (f"request_known_cluster/{label}", "  same, first cluster known")):
            if name not in medians:
                continue
            figure = seconds_of(name)
            ratio, spread = ratio_of("paired_" + name)
            if ratio is None:
                ratio, spread = figure / floor, " (unpaired)"
            own_target = target if name.startswith("request/") else None
            met = ""
            if own_target is not None:
                met = "yes" if ratio <= own_target else \
                    f"NO, {(ratio / own_target - 1) * 100:.1f}% above"
            rows.append((what, us(figure), f"aligned read of the FAT {us(floor)}",
                         f"{ratio:.2f}{spread}",
                         f"<= {own_target:g}" if own_target is not None else "", met))
        misaligned = f"fat_read_misaligned/{label}"
        if misaligned in medians:
            rows.append(("  the FAT read 16 bytes past a page (misaligned floor)",
                         us(seconds_of(misaligned)), f"aligned {us(floor)}",
                         f"{seconds_of(misaligned) / floor:.2f}", "", ""))
    return rows


def tree_rows(tools, walk):
    rows = []
    files = tools["files"]
    timed = tools.get("timed")
    big = files > 100_000
    target = 2.0 if big else 1.5
    if walk:
        rows.append((f"read FAT + {walk['directory_runs']:,} directory runs "
                     f"({walk['directory_clusters']:,} clusters) in process",
                     us(walk["seconds"]), f"{walk['directories']:,} directories", "", "", ""))
    if not timed:
        rows.append((f"fatextents report, {files:,} files", "not built", "", "", "", ""))
        return rows
    floor = timed.get("floor_huge")
    for command in ("report", "files"):
        if command not in timed:
            rows.append((f"fatextents {command}, {files:,} files",
                         "skipped: not in this build", "", "", "", ""))
            continue
        own = timed[command]
        if floor:
            ratio = own["median"] / floor["median"]
            rows.append((f"fatextents {command}, {files:,} files, unpinned", with_spread(own),
                         f"floor (FAT in huge pages, aligned runs) {with_spread(floor)}",
                         f"{ratio:.2f}", f"<= {target:g}", "yes" if ratio <= target else "NO"))
        else:
            rows.append((f"fatextents {command}, {files:,} files, unpinned", with_spread(own),
                         "", "", "", ""))
        single = timed.get(f"{command}_single")
        if single:
            rows.append(("  same, single-threaded (FATEXTENTS_THREADS=1)", with_spread(single),
                         "", f"{own['median'] / single['median']:.2f}", "", ""))
        for cpus, label in (("1cpu", "one CPU"), ("2cpu", "two CPUs")):
            pinned = timed.get(f"{command}_{cpus}")
            pinned_single = timed.get(f"{command}_{cpus}_single")
            if not pinned or not pinned_single:
                continue
            ratio = pinned["median"] / pinned_single["median"]
            mask = tools["one_cpu"] if cpus == "1cpu" else tools["two_cpus"]
            rows.append((f"  on {label} (taskset -c {mask})",
                         with_spread(pinned),
                         f"single-threaded there {with_spread(pinned_single)}", f"{ratio:.2f}",
                         "<= 1", "yes" if ratio <= 1.0 else "NO"))
            if cpus == "1cpu" and timed.get("floor_huge_1cpu"):
                f1 = timed["floor_huge_1cpu"]
                rows.append((f"  on {label}, against the floor there", with_spread(pinned),
                             with_spread(f1), f"{pinned['median'] / f1['median']:.2f}", "", ""))
    report = timed.get("report")
    over = tools.get("over_report", {})
    for key, words in (("files", "files"), ("files_json", "files --json"),
                       ("files_csv", "files --csv")):
        if report and key in timed and key in over:
            ratio = timed[key]["median"] / report["median"]
            r = over[key]
            rows.append((f"fatextents {words} against report, same run", with_spread(timed[key]),
                         f"report {with_spread(report)}",
                         f"{ratio:.2f} (per run {r['p25']:.2f}-{r['p75']:.2f})", "<= 1.5",
                         "yes" if ratio <= 1.5 else "NO"))
    if report:
        for key, words in (("floor", "floor with the FAT in ordinary pages"),
                           ("floor_misaligned", "floor misaligned (buffers 16 bytes past a page)")):
            if key in timed:
                rows.append((f"  report against the {words}", with_spread(report),
                             with_spread(timed[key]),
                             f"{report['median'] / timed[key]['median']:.2f}", "", ""))
        if "startup" in timed:
            rows.append(("  of which starting the process (--version)",
                         with_spread(timed["startup"]), "", "", "", ""))
    if report and "mshowfat_s" in tools:
        r = report["median"]
        rows.append(("  report against mshowfat over the same files", secs(r),
                     f"mshowfat {secs(tools['mshowfat_s'])} ({tools['mshowfat_runs']} run(s))",
                     fmt_ratio(r / tools["mshowfat_s"]), "<= 1",
                     "yes" if r <= tools["mshowfat_s"] else "NO"))
        tsk_note = (f"fls {secs(tools['fls_s'])} + istat x {tools['tsk_files']:,}"
                    f" = {secs(tools['tsk_s'])}")
        if tools["istat_sampled"] < tools["tsk_files"]:
            tsk_note += f" (istat mean of {tools['istat_sampled']})"
        rows.append(("  report against The Sleuth Kit", secs(r), tsk_note,
                     fmt_ratio(r / tools["tsk_s"]), "", ""))
    return rows


def volume_walk_rows(v):
    """The whole-volume exports (volume_walk.py): the enumeration against the
    report on one CPU and against a request per path, the free runs against
    an aligned read of the FAT, the enumeration's peak memory."""
    rows = []
    n = v["entries_count"]
    ratio = v["entries_over_report"]
    rows.append((f"EnumerateFATEntries, {n:,} entries, counting callback, 1 CPU, process",
                 with_spread(v["entries"]), f"fatextents report, 1 CPU {with_spread(v['report'])}",
                 f"{ratio['median']:.2f} [{ratio['p25']:.2f}-{ratio['p75']:.2f}]", "<= 1.0",
                 "yes" if ratio["median"] <= 1.0 else "NO"))
    rows.append((f"EnumerateFATEntries, {n:,} entries, in process", with_spread(v["entries_in_process"]),
                 "", "", "", ""))
    paths = v["paths"]
    rows.append((f"GetFATFileExtents for every path, ~{paths['paths_about']:,} paths "
                 f"({paths['sampled']:,} timed)", secs(v["paths_all_seconds"]),
                 "EnumerateFATEntries in process",
                 fmt_ratio(v["entries_in_process"]["median"] / v["paths_all_seconds"]), "", ""))
    free = v["free"]
    ratio = free["free_median"] / free["read_median"]
    rows.append((f"GetFATFreeRuns, {free['free_runs']:,} runs, in process",
                 us(free["free_median"]),
                 f"aligned read of the FAT ({free['fat_bytes'] // 1024:,} KiB) {us(free['read_median'])}",
                 f"{ratio:.2f}", "<= 1.2", "yes" if ratio <= 1.2 else "NO"))
    if "read_and_or_median" in free:
        rows.append(("the same pieces read and each ORed in the cache (any look at every byte)",
                     us(free["read_and_or_median"]), "aligned read of the FAT",
                     f"{free['read_and_or_over_read']:.2f}", "", ""))
        rows.append(("GetFATFreeRuns against the pieces ORed, median per turn", "",
                     "the pieces ORed", f"{free['free_over_read_and_or_median']:.2f}", "", ""))
    above = v["peak_above_kib"]
    fat = v["fat_kib"]
    rows.append((f"EnumerateFATEntries peak memory, {n:,} entries", f"{above / 1024:.1f} MiB above the process",
                 f"FAT {fat / 1024:g} MiB", f"{above / fat:.2f} x FAT", "<= FAT + 8 MiB",
                 "yes" if above <= fat + 8192 else "NO"))
    return rows


def map_rows(m):
    """The map against the report on the same image (map_bench.py): whole
    processes in turns, pinned to the same CPUs."""
    ratio = m["map_over_report"]
    return [(f"map, {m['image']}, CPUs {m['cpus']} ({m['svg_bytes'] / 1e6:,.1f} MB of SVG)",
             with_spread(m["map"]), f"fatextents report {with_spread(m['report'])}",
             f"{ratio['median']:.2f} [{ratio['min']:.2f}-{ratio['max']:.2f}]", "<= 2.0",
             "yes" if ratio["median"] <= 2.0 else "NO")]


def main():
    results = sys.argv[1]
    rows = []  # (measure, figure, against, ratio, target, verdict)

    bench = load(os.path.join(results, "bench.json"))
    medians = {}
    if bench:
        for b in bench["benchmarks"]:
            if b.get("aggregate_name") == "median":
                medians[b["run_name"].removesuffix("/real_time").removesuffix("/manual_time")] = b
    rows += request_rows(medians, bench)

    for name, chain in (("contiguous", "contiguous chain"),
                        ("alternate", "fragmented: 1-cluster runs, forward"),
                        ("random", "fragmented: 1-cluster runs, random order")):
        key = f"BuildFileListOn/{name}"
        if key not in medians:
            continue
        b = medians[key]
        rate = b["clusters/s"]
        target = name == "contiguous"
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        rows.append((f"BuildFileList, 2^20 clusters, {chain}", f"{rate / 1e6:,.0f} M clusters/s",
                     f"{us(b['real_time'] * scale)} per list", "",
                     ">= 300 M/s" if target else "",
                     ("yes" if rate >= 300e6 else "NO") if target else ""))

    syscalls = load(os.path.join(results, "syscalls.json"))
    for entry in syscalls or []:
        detail = ", ".join(f"{name} {count:g}" for name, count in entry["by_call"].items())
        rows.append((f"system calls per request, {entry['image']}", f"{entry['per_request']:g}",
                     detail, "", "<= 10", "yes" if entry["per_request"] <= 10 else "NO"))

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

    for path in sorted(glob.glob(os.path.join(results, "tools-*.json")),
                       key=lambda p: (len(p), p)):
        tools = load(path)
        if not tools:
            continue
        name = os.path.basename(path)[len("tools-"):-len(".json")]
        rows += tree_rows(tools, load(os.path.join(results, f"walk-{name}.json")))

    for path in sorted(glob.glob(os.path.join(results, "volume-walk-*.json")),
                       key=lambda p: (len(p), p)):
        walked = load(path)
        if walked:
            rows += volume_walk_rows(walked)

    for path in sorted(glob.glob(os.path.join(results, "map-*.json"))):
        mapped = load(path)
        if mapped:
            rows += map_rows(mapped)

    for path in sorted(glob.glob(os.path.join(results, "free-command-*.json")),
                       key=lambda p: (len(p), p)):
        free = load(path)
        if not free:
            continue
        name = os.path.basename(path)[len("free-command-"):-len(".json")]
        ratio = free["free_median"] / free["read_median"]
        rows.append((f"fatextents free on {name}.img, in process, 1 CPU",
                     us(free["free_median"]),
                     f"aligned read of the FAT ({free['fat_bytes'] // 1024:,} KiB) "
                     f"{us(free['read_median'])}",
                     f"{ratio:.2f}", "<= 1.2", "yes" if ratio <= 1.2 else "NO"))

    header = ("measure", "figure (median [p25-p75] ms)", "against", "ratio", "target", "met")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print(f"fatextents benchmarks on {len(os.sched_getaffinity(0))} CPUs "
          f"({os.cpu_count()} in the machine)")
    line = "| " + " | ".join(h.ljust(w) for h, w in zip(header, widths)) + " |"
    print(line)
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print("| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |")


if __name__ == "__main__":
    main()
