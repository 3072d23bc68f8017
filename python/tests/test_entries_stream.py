"""Volume.entries() streams: entries arrive while the walk goes on, a few at
most waiting; leaving early stops the walk; no thread outlives the loop."""

import contextlib
import threading

import pytest

import fatextents

WALKER = "fatextents-entries"


def walkers():
    return [t for t in threading.enumerate() if t.name == WALKER]


@pytest.fixture
def counted(monkeypatch):
    """Two entries waiting at most, and the entries the walk has made so far."""
    monkeypatch.setattr(fatextents.Volume, "_ENTRIES_AHEAD", 2)
    made = []
    real = fatextents.volume.Entry

    def counting(**fields):
        made.append(fields["long_path"])
        return real(**fields)

    monkeypatch.setattr(fatextents.volume, "Entry", counting)
    return made


def test_entries_arrive_before_the_walk_ends(fat16, counted):
    with fatextents.Volume.open_image(fat16) as volume:
        everything = [e.long_path for e in volume.entries()]
        assert len(everything) == 25  # conftest's volume
        counted.clear()
        with contextlib.closing(volume.entries()) as stream:
            first = next(stream)
            assert first.long_path == everything[0]
            # The walk waits for room: no more than the two waiting, the one
            # taken and one in hand were made, and it is still under way.
            assert len(counted) <= 4
            assert len(walkers()) == 1
            rest = [e.long_path for e in stream]
        assert [first.long_path] + rest == everything
    assert walkers() == []


def test_leaving_the_loop_early_stops_the_walk(fat32, counted):
    def first_two(volume):
        got = []
        for entry in volume.entries():
            got.append(entry)
            if len(got) == 2:
                break
        return got

    with fatextents.Volume.open_image(fat32) as volume:
        assert len(first_two(volume)) == 2
        assert walkers() == []
        # Two taken, two waiting, one in hand when the walk learnt it was left.
        assert len(counted) <= 5
        # The volume serves a whole walk afterwards.
        counted.clear()
        assert len(list(volume.entries())) == 25 == len(counted)


def test_an_exception_in_the_loop_stops_the_walk_and_leaves_no_thread(fat16, counted):
    with fatextents.Volume.open_image(fat16) as volume:
        with pytest.raises(KeyError):
            with contextlib.closing(volume.entries()) as stream:
                for _ in stream:
                    raise KeyError("consumer failure")
        assert walkers() == []
        assert len(counted) <= 4


def test_an_exception_making_an_entry_stops_the_walk_and_leaves_no_thread(fat16, monkeypatch):
    made = []

    def broken(**fields):
        made.append(fields)
        if len(made) == 3:
            raise RuntimeError("host failure")
        return fields["long_path"]

    monkeypatch.setattr(fatextents.volume, "Entry", broken)
    with fatextents.Volume.open_image(fat16) as volume:
        got = []
        with pytest.raises(RuntimeError, match="host failure"):
            for path in volume.entries():
                got.append(path)
        # The two made before it, then the failure; nothing after it.
        assert len(got) == 2 and len(made) == 3
    assert walkers() == []


def test_calls_made_during_the_walk_are_served_between_its_entries(fat16, counted):
    with fatextents.Volume.open_image(fat16) as volume:
        seen = 0
        for entry in volume.entries():
            assert volume.runs(entry.short_path) == entry.runs
            assert volume.facts().cluster_count > 0
            seen += 1
        assert seen == 25
    assert walkers() == []
