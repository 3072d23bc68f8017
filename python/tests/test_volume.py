"""The Python Volume over the C library, checked against mtools and fsck.fat."""

import os
import re
import subprocess
import sys

import pytest

import fatextents
from conftest import ENVIRONMENT, make_volume, run


def mshowfat_runs(image, path):
    """The runs mtools' mshowfat prints for a path ("<5-7> <9>")."""
    text = run("mshowfat", "-i", str(image), "::" + path)
    runs = []
    for first, last in re.findall(r"<(\d+)(?:-(\d+))?>", text):
        runs.append(fatextents.Run(int(first), int(last or first) - int(first) + 1))
    return runs


def mdir_free_bytes(image):
    text = run("mdir", "-i", str(image), "::/")
    return int(re.search(r"([\d ]+) bytes free", text).group(1).replace(" ", ""))


@pytest.mark.parametrize("fixture", ["fat16", "fat32"])
def test_entries_have_the_runs_of_their_short_paths_and_of_mshowfat(fixture, request):
    image = request.getfixturevalue(fixture)
    with fatextents.Volume.open_image(image) as volume:
        entries = list(volume.entries())
        long_paths = [e.long_path for e in entries]
        assert "V:\\Sub Dir\\entry 19.dat" in long_paths
        assert "V:\\Café.txt" in long_paths
        assert long_paths.index("V:\\Sub Dir") < long_paths.index("V:\\Sub Dir\\entry 0.dat")
        for entry in entries:
            assert entry.damage == 0, entry
            assert volume.runs(entry.short_path) == entry.runs, entry
            if entry.first_cluster != 0:
                mtools_path = entry.long_path[2:].replace("\\", "/")
                assert entry.runs == mshowfat_runs(image, mtools_path), entry
            else:
                assert entry.runs == [fatextents.Run(0, 1)]
        assert any(e.is_directory for e in entries)
        assert [e.size for e in entries if e.long_path.endswith("Long File Name.bin")] == [3000]


@pytest.mark.parametrize("fixture", ["fat16", "fat32"])
def test_facts_and_free_runs_agree_with_mtools(fixture, request):
    image = request.getfixturevalue(fixture)
    with fatextents.Volume.open_image(image) as volume:
        facts = volume.facts()
        free = volume.free_runs()
        assert volume.bad_runs() == []
    assert facts.fat_type == (32 if fixture == "fat32" else 16)
    assert facts.label == "PYTEST"
    assert facts.serial_number == (0x0BADF00D if fixture == "fat32" else 0x1234ABCD)
    assert facts.safe_to_move
    assert facts.first_fat_difference is None
    assert sum(run.count for run in free) == facts.free_clusters
    assert facts.free_clusters * facts.cluster_bytes == mdir_free_bytes(image)
    assert facts.free_clusters + facts.used_clusters + facts.bad_clusters == facts.cluster_count
    if facts.fat_type == 32:
        assert facts.fsinfo_valid and facts.fsinfo_free_count == facts.free_clusters
        assert facts.backup_boot == fatextents.BACKUP_BOOT_EQUAL
    else:
        assert facts.fsinfo_free_count is None


def test_a_dirty_volume_is_not_safe_to_move(fat16):
    with open(fat16, "r+b") as f:
        f.seek(37)
        f.write(b"\x01")
    result = subprocess.run(["fsck.fat", "-n", str(fat16)], capture_output=True, env=ENVIRONMENT)
    assert b"Dirty bit is set" in result.stdout
    with fatextents.Volume.open_image(fat16) as volume:
        facts = volume.facts()
    assert facts.boot_dirty and not facts.safe_to_move


def test_a_partition_and_a_byte_range_of_a_disk(tmp_path):
    image = make_volume(tmp_path, 16, 16384)
    disk = tmp_path / "disk.img"
    with open(disk, "wb") as f:
        f.truncate(24 << 20)
    subprocess.run(
        ["sfdisk", "-q", str(disk)],
        input=b"label: dos\nstart=2048, size=32768, type=6\n",
        check=True,
        capture_output=True,
    )
    with open(disk, "r+b") as f:
        f.seek(2048 * 512)
        f.write(image.read_bytes())
    with fatextents.Volume.open_image(image) as volume:
        expected = [(e.short_path, e.runs) for e in volume.entries()]
    for opener in (
        lambda: fatextents.Volume.open_partition(disk, 1),
        lambda: fatextents.Volume.open_image(disk, partition=0),
        lambda: fatextents.Volume.open_range(disk, 2048 * 512, 32768 * 512),
    ):
        with opener() as volume:
            assert [(e.short_path, e.runs) for e in volume.entries()] == expected
    with pytest.raises(fatextents.FatExtentsError, match="no partition 7"):
        fatextents.Volume.open_partition(disk, 7)


def test_closed_and_replaced_volumes_refuse_calls(fat16, fat32):
    with fatextents.Volume.open_image(fat16) as first:
        assert first.facts().fat_type == 16
    with pytest.raises(fatextents.FatExtentsError, match="closed"):
        first.facts()
    first = fatextents.Volume.open_image(fat16)
    second = fatextents.Volume.open_image(fat32, letter="W")
    # The library holds one volume at a time: the second closed the first.
    with pytest.raises(fatextents.FatExtentsError):
        first.free_runs()
    assert second.facts().fat_type == 32
    with pytest.raises(fatextents.FatExtentsError, match="no runs"):
        second.runs("\\NOT THERE.TXT")
    second.close()
    second.close()


def test_a_library_that_is_not_there_is_named(tmp_path):
    code = "import fatextents; fatextents.Volume('C')"
    env = dict(os.environ, FATEXTENTS_LIBRARY=str(tmp_path / "missing.so"))
    result = subprocess.run(
        [sys.executable, "-c", code],
        env=env,
        capture_output=True,
        cwd=os.path.dirname(os.path.dirname(os.path.abspath(fatextents.__file__))),
    )
    assert result.returncode != 0
    assert b"FATEXTENTS_LIBRARY" in result.stderr and b"missing.so" in result.stderr


def test_an_exception_in_the_walk_reaches_the_caller(fat16, monkeypatch):
    calls = []

    def broken(**fields):
        calls.append(fields)
        raise RuntimeError("host failure")

    monkeypatch.setattr(fatextents.volume, "Entry", broken)
    with fatextents.Volume.open_image(fat16) as volume:
        with pytest.raises(RuntimeError, match="host failure"):
            list(volume.entries())
    # The walk stopped at the first entry.
    assert len(calls) == 1
