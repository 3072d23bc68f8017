#!/usr/bin/env python3
"""The progress bar of `report` and `map` as a person at a terminal sees it.

The command runs on a pseudo-terminal of 40 and of 80 columns, reading a
volume made by mkfs.fat and mtools through a disk made slow (every pread
waits, slow_read.so preloaded), so that the walk takes a few seconds: a bar
is drawn, no line of it is longer than the terminal is wide, and it is
erased at the end. With stderr not a terminal, nothing of it appears.

Arguments: the fatextents command, the slow_read library, a scratch directory.
"""
import fcntl
import os
import pty
import select
import struct
import subprocess
import sys
import termios

TOOL, SHIM, SCRATCH = sys.argv[1:4]
ENV = dict(os.environ, LD_PRELOAD=SHIM, SLOW_READ_MS="40", MTOOLS_SKIP_CHECK="1",
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what)


def make_volume(path):
    """A FAT16 volume of 40 directories: 20 nested, 20 side by side."""
    if os.path.exists(path):
        os.remove(path)
    subprocess.run(["mkfs.fat", "-F", "16", "-C", path, "16384"], check=True,
                   stdout=subprocess.DEVNULL)
    nested = ["::/n00"]
    for i in range(1, 20):
        nested.append(nested[-1] + "/n%02d" % i)
    side = ["::/s%02d" % i for i in range(20)]
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    subprocess.run(["mmd", "-i", path] + nested + side, check=True, env=env)


def run_on_terminal(args, columns):
    """Runs the command with stderr on a pseudo-terminal of that width."""
    main, replica = pty.openpty()
    fcntl.ioctl(replica, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    with open(os.path.join(SCRATCH, "stdout"), "wb") as out:
        child = subprocess.Popen([TOOL] + args, stdin=subprocess.DEVNULL, stdout=out,
                                 stderr=replica, env=ENV)
    os.close(replica)
    seen = b""
    while True:
        ready, _, _ = select.select([main], [], [], 120)
        if not ready:
            break
        try:
            chunk = os.read(main, 4096)
        except OSError:  # EIO: the command is gone and the replica with it
            break
        if not chunk:
            break
        seen += chunk
    status = child.wait()
    os.close(main)
    return status, seen


def main():
    os.makedirs(SCRATCH, exist_ok=True)
    volume = os.path.join(SCRATCH, "slow.img")
    make_volume(volume)
    commands = {
        "report": ["report", volume],
        "map": ["map", volume, os.path.join(SCRATCH, "map.svg")],
    }
    for name, args in commands.items():
        for columns in (40, 80):
            what = "%s on %d columns" % (name, columns)
            status, seen = run_on_terminal(args, columns)
            check(status == 0, "%s: exit status %d" % (what, status))
            draws = [d.replace(b"\x1b[K", b"") for d in seen.split(b"\r")[1:]]
            bars = [d for d in draws if b"[" in d]
            check(len(bars) >= 2, "%s: %d bars drawn: %r" % (what, len(bars), seen[:300]))
            for draw in draws:
                check(len(draw) <= columns - 1 and b"\n" not in draw,
                      "%s: a line of %d characters: %r" % (what, len(draw), draw))
            check(seen.endswith(b"\r\x1b[K"), "%s: not erased at the end: %r" % (what, seen[-80:]))
            check(seen.replace(b"\r", b"").replace(b"\x1b[K", b"").strip(b"#. []%0123456789:ofKiBMreadng") == b"",
                  "%s: something besides the bar: %r" % (what, seen[:300]))
        # stderr a pipe: nothing of the bar.
        piped = subprocess.run([TOOL] + args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=ENV)
        check(piped.returncode == 0, "%s with stderr a pipe: exit status %d" % (name, piped.returncode))
        check(piped.stderr == b"", "%s with stderr a pipe wrote %r" % (name, piped.stderr[:200]))
    if failures:
        sys.exit(1)
    print("progress bar: fits 40 and 80 columns, erased at the end, silent on a pipe")


main()
