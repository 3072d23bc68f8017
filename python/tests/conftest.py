"""Images made at test time by mkfs.fat, mtools and sfdisk, in pytest's
temporary directories."""

import os
import pathlib
import subprocess
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))

ENVIRONMENT = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def run(*args, **kwargs):
    """Runs a command of the oracles' tools, failing the test when it fails."""
    result = subprocess.run(
        list(args), env=ENVIRONMENT, stdin=subprocess.DEVNULL, capture_output=True, **kwargs
    )
    assert result.returncode == 0, (args, result.stdout, result.stderr)
    return result.stdout.decode("utf-8", "replace")


def make_volume(directory, fat_bits=16, size_kib=16384, serial="1234ABCD", label="PYTEST"):
    """A mkfs.fat image with a few files and directories written by mtools."""
    image = directory / f"fat{fat_bits}.img"
    run("mkfs.fat", "-C", "-F", str(fat_bits), "-s", "1", "-i", serial, "-n", label, str(image),
        str(size_kib))
    payload = directory / "payload"
    for name, size in [("/small.txt", 10), ("/Long File Name.bin", 3000), ("/Café.txt", 700)]:
        payload.write_bytes(b"x" * size)
        run("mcopy", "-i", str(image), str(payload), "::" + name)
    run("mmd", "-i", str(image), "::/Sub Dir")
    for i in range(20):
        payload.write_bytes(b"y" * (100 * i + 1))
        run("mcopy", "-i", str(image), str(payload), f"::/Sub Dir/entry {i}.dat")
    payload.write_bytes(b"")
    run("mcopy", "-i", str(image), str(payload), "::/Sub Dir/empty")
    return image


@pytest.fixture
def fat16(tmp_path):
    return make_volume(tmp_path, 16, 16384)


@pytest.fixture
def fat32(tmp_path):
    return make_volume(tmp_path, 32, 40000, serial="0BADF00D")
