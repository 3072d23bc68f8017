#!/usr/bin/env python3
"""Counts the system calls of one request with strace: a process that makes
one request (fatextents_peak_memory IMAGE 1) and one that makes eleven, the
difference divided by ten, so that starting the process and opening the
volume are left out.

Usage: syscalls.py PEAK_MEMORY_PROGRAM IMAGE...
Prints a JSON list on stdout: [{"image", "per_request", "by_call": {...}}].
"""
import json
import os
import subprocess
import sys
import tempfile


def counts(program, image, requests):
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as out:
        subprocess.run(["strace", "-f", "-c", "-o", out.name, program, image, str(requests)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        calls = {}
        for line in out.read().splitlines():
            fields = line.split()
            # % time, seconds, usecs/call, calls, [errors,] syscall
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                calls[fields[-1]] = int(fields[3])
        return calls


def main():
    program, images = sys.argv[1], sys.argv[2:]
    result = []
    for image in images:
        one = counts(program, image, 1)
        eleven = counts(program, image, 11)
        by_call = {}
        for name in sorted(set(one) | set(eleven)):
            per = (eleven.get(name, 0) - one.get(name, 0)) / 10
            if per > 0:
                by_call[name] = per
        result.append({"image": os.path.basename(image),
                       "per_request": sum(by_call.values()), "by_call": by_call})
    print(json.dumps(result))


if __name__ == "__main__":
    main()
