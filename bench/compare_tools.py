#!/usr/bin/env python3
"""Times `fatextents report` and `fatextents files` on one image, whole process
against whole process, against the floor under them, and (with --others)
against mshowfat and The Sleuth Kit.

- The fatextents runs and the floors are run in turns: every repeat runs each
  of them once, in an order shuffled afresh (seeded), so that a busy moment
  of the machine touches them alike. Each is run once untimed first, so that
  the image is in the page cache. Output goes to /dev/null.
  - report, files: unpinned; on one CPU (taskset -c CPU0) and on two
    (taskset -c CPU0,CPU1); and each of those again single-threaded
    (FATEXTENTS_THREADS=1), the build's own walk on one thread. files is
    left out, with a note, when the command has no such subcommand.
  - the floors (fatextents_read_floor, from the plan fatextents_walk_floor
    wrote): the FAT and every directory run once, into page-aligned memory;
    with the FAT in huge pages as the report takes it (the floor the targets
    are set against), also on one CPU; and into buffers 16 bytes past a page
    boundary, as malloc hands out large blocks (higher: named as such).
  - files --json and files --csv unpinned, each held against report in the
    same repeat ("over_report": the spread of the per-repeat ratios).
  - `fatextents --version`, for the cost of starting the process.
- mshowfat: one run over every file of FILE_LIST ("::/..." paths). When the
  list does not fit one command line it is split into as few runs as fit,
  and their times are added (the count of runs is printed).
- The Sleuth Kit: `fls -r -p -F -u IMAGE`, then `istat IMAGE INODE` for each
  file it lists, one process per file as a user would. istat runs for a
  sample of files spread evenly over the list (all of them with --tsk-all),
  and its mean time is multiplied by the number of files.

Prints one JSON object on stdout: for each timed run its median, quartiles,
least and most, in seconds ("report": {"median": ..., "p25": ..., ...}).
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

ARG_BYTES = 1_500_000  # well under ARG_MAX (2 MiB) with the environment


def timed(args, env=None):
    start = time.perf_counter()
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    elapsed = time.perf_counter() - start
    # report and files exit 1 on damage found: a figure all the same.
    if result.returncode not in (0, 1):
        sys.exit(f"compare_tools: {' '.join(args[:4])} ... failed ({result.returncode}): "
                 f"{result.stderr.decode(errors='replace')[:300]}")
    return elapsed


def spread(values):
    ordered = sorted(values)
    q = statistics.quantiles(ordered, n=4) if len(ordered) > 1 else [ordered[0]] * 3
    return {"median": statistics.median(ordered), "p25": q[0], "p75": q[2],
            "min": ordered[0], "max": ordered[-1], "runs": len(ordered)}


def chunks(paths):
    out, current, size = [], [], 0
    for p in paths:
        if current and size + len(p) + 9 > ARG_BYTES:
            out.append(current)
            current, size = [], 0
        current.append(p)
        size += len(p) + 9
    if current:
        out.append(current)
    return out


def has_files_command(tool):
    """Whether the command's --help lists a files subcommand."""
    result = subprocess.run([tool, "--help"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    text = result.stdout.decode(errors="replace")
    listed = text.partition("Subcommands:")[2].splitlines()
    return any(line.split()[:1] == ["files"] for line in listed)


def fatextents_runs(a):
    """The runs timed in turns: name -> (args, environment)."""
    base = dict(os.environ)
    base.pop("FATEXTENTS_THREADS", None)
    single = dict(base, FATEXTENTS_THREADS="1")
    cpus = a.cpus.split(",")
    one = ["taskset", "-c", cpus[0]]
    two = ["taskset", "-c", ",".join(cpus[:2])]
    runs = {"startup": ([a.fatextents, "--version"], base)}
    commands = ["report"]
    if has_files_command(a.fatextents):
        commands.append("files")
    for command in commands:
        args = [a.fatextents, command, a.image]
        runs[command] = (args, base)
        runs[f"{command}_single"] = (args, single)
        runs[f"{command}_1cpu"] = (one + args, base)
        runs[f"{command}_1cpu_single"] = (one + args, single)
        if len(cpus) > 1:
            runs[f"{command}_2cpu"] = (two + args, base)
            runs[f"{command}_2cpu_single"] = (two + args, single)
    if "files" in commands:
        # The other forms of files, held against report as text is.
        runs["files_json"] = ([a.fatextents, "files", "--json", a.image], base)
        runs["files_csv"] = ([a.fatextents, "files", "--csv", a.image], base)
    if a.read_floor and a.plan:
        runs["floor"] = ([a.read_floor, a.image, a.plan], base)
        runs["floor_huge"] = ([a.read_floor, a.image, a.plan, "--huge-pages"], base)
        runs["floor_huge_1cpu"] = (one + [a.read_floor, a.image, a.plan, "--huge-pages"], base)
        runs["floor_misaligned"] = ([a.read_floor, a.image, a.plan, "--misaligned"], base)
    return runs, "files" in commands


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--fatextents", help="the fatextents command; its rows are skipped without")
    parser.add_argument("--image", required=True)
    parser.add_argument("--files", required=True, help="file list, one ::/ path a line")
    parser.add_argument("--repeats", type=int, default=21)
    parser.add_argument("--cpus", default="0,1", help="the CPUs of the one- and two-CPU runs")
    parser.add_argument("--read-floor", help="fatextents_read_floor, for the floor as a process")
    parser.add_argument("--plan", help="what it reads (fatextents_walk_floor's third argument)")
    parser.add_argument("--others", action="store_true", help="mshowfat and The Sleuth Kit too")
    parser.add_argument("--istat-sample", type=int, default=300)
    parser.add_argument("--tsk-all", action="store_true")
    a = parser.parse_args()

    with open(a.files, encoding="utf-8") as f:
        paths = [line.rstrip("\n") for line in f if line.strip()]
    cpus = a.cpus.split(",")
    result = {"image": os.path.basename(a.image), "files": len(paths), "one_cpu": cpus[0],
              "two_cpus": ",".join(cpus[:2])}

    if a.fatextents and os.access(a.fatextents, os.X_OK):
        runs, with_files = fatextents_runs(a)
        result["files_command"] = with_files
        for args, env in runs.values():
            timed(args, env)
        times = {key: [] for key in runs}
        order = list(runs)
        rng = random.Random(14)
        for _ in range(a.repeats):
            rng.shuffle(order)
            for key in order:
                args, env = runs[key]
                times[key].append(timed(args, env))
        result["timed"] = {key: spread(values) for key, values in times.items()}
        # Each form of files over report in the same repeat: the ratio's
        # spread over the repeats, beside the ratio of the medians.
        result["over_report"] = {
            key: spread([t / r for t, r in zip(times[key], times["report"])])
            for key in ("files", "files_json", "files_csv") if key in times}

    if not a.others:
        print(json.dumps(result))
        return

    runs = chunks(paths)
    mshowfat = [["mshowfat", "-i", a.image] + chunk for chunk in runs]
    for args in mshowfat:
        timed(args)
    result["mshowfat_runs"] = len(runs)
    result["mshowfat_s"] = statistics.median(
        sum(timed(args) for args in mshowfat) for _ in range(3))

    fls = ["fls", "-r", "-p", "-F", "-u", a.image]
    listing = subprocess.run(fls, stdout=subprocess.PIPE, check=True).stdout.decode(errors="replace")
    inodes = []
    for line in listing.splitlines():
        head, _, name = line.partition("\t")
        if "(Volume Label Entry)" in name or not head.startswith("r/r "):
            continue
        inodes.append(head[4:].rstrip(":"))
    result["fls_s"] = statistics.median(timed(fls) for _ in range(3))
    result["tsk_files"] = len(inodes)
    if a.tsk_all or a.istat_sample >= len(inodes):
        sample = inodes
    else:
        step = len(inodes) / a.istat_sample
        sample = [inodes[int(i * step)] for i in range(a.istat_sample)]
    timed(["istat", a.image, sample[0]])
    istat_total = sum(timed(["istat", a.image, inode]) for inode in sample)
    result["istat_sampled"] = len(sample)
    result["istat_mean_s"] = istat_total / len(sample)
    result["tsk_s"] = result["fls_s"] + result["istat_mean_s"] * len(inodes)
    print(json.dumps(result))


if __name__ == "__main__":
    main()
