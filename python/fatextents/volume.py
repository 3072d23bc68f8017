"""The Volume: one FAT volume opened through the fatextents library."""

import collections
import ctypes
import dataclasses
import os
import sys
import threading
from typing import Iterator, List, NamedTuple, Optional, Union

from . import _library

# Damage bits of Entry.damage, as the C header names them.
DAMAGE_SHORT = 0x01
DAMAGE_LONG = 0x02
DAMAGE_BROKEN = 0x04
DAMAGE_CIRCULAR = 0x08
DAMAGE_CROSS_LINKED = 0x10
DAMAGE_UNLISTED = 0x20

BACKUP_BOOT_NONE = 0
BACKUP_BOOT_EQUAL = 1
BACKUP_BOOT_DIFFERS = 2

_DEFAULT_LETTER = "V"


class FatExtentsError(OSError):
    """A call of the library failed; the message holds its error events."""


class Run(NamedTuple):
    """Consecutive clusters start, start + 1, ..., start + count - 1."""

    start: int
    count: int


@dataclasses.dataclass(frozen=True)
class Entry:
    """One file or directory, as the library's walk hands it over.

    short_path: the 8.3 path as stored ("V:\\DIR\\FILE.TXT"), bytes of the
        volume's OEM code page; Volume.runs takes it back.
    long_path: the path with long names, as text.
    is_directory, attributes (DIR_Attr), size (bytes; 0 for directories),
    first_cluster (as the directory entry holds it).
    runs: the clusters given to this entry, in file order.
    damage: DAMAGE_* bits; 0 on a sound volume.
    """

    short_path: bytes
    long_path: str
    is_directory: bool
    attributes: int
    size: int
    first_cluster: int
    runs: List[Run]
    damage: int


@dataclasses.dataclass(frozen=True)
class Facts:
    """The volume's layout and health, read afresh from the volume.

    fat_type: 12, 16 or 32, from the cluster count. cluster_count: data
    clusters, numbered 2 .. cluster_count + 1. first_cluster_offset: byte
    offset of cluster 2. volume_bytes: the size the boot sector gives.
    free/used/bad_clusters: counted from the first FAT. fsinfo_free_count and
    fsinfo_next_free: None unless FAT32's FSInfo is valid and they make sense.
    clean_shutdown, no_disk_error: FAT entry 1's bits. boot_dirty: the boot
    sector's dirty bit. fats_equal and first_fat_difference (None when
    equal). backup_boot: one of BACKUP_BOOT_*. truncated: the last sector of
    the volume is not there in full.
    """

    fat_type: int
    bytes_per_sector: int
    sectors_per_cluster: int
    cluster_count: int
    sectors_per_fat: int
    first_cluster_offset: int
    volume_bytes: int
    fat_count: int
    root_cluster: int
    serial_number: int
    label: str
    free_clusters: int
    used_clusters: int
    bad_clusters: int
    fsinfo_valid: bool
    fsinfo_free_count: Optional[int]
    fsinfo_next_free: Optional[int]
    clean_shutdown: bool
    no_disk_error: bool
    boot_dirty: bool
    fats_equal: bool
    first_fat_difference: Optional[int]
    backup_boot: int
    truncated: bool

    @property
    def cluster_bytes(self) -> int:
        """Bytes in a cluster."""
        return self.bytes_per_sector * self.sectors_per_cluster

    @property
    def safe_to_move(self) -> bool:
        """True when nothing says the volume is unsafe to change: clean, its
        FATs equal, not cut short."""
        return (
            self.clean_shutdown
            and self.no_disk_error
            and not self.boot_dirty
            and self.fats_equal
            and not self.truncated
        )


_lib = None
_current = None  # the Volume the library has open: it holds one at a time
# Held by the thread that is inside the library. The library keeps one
# volume for the process and takes no lock; an entries() walk runs it on a
# thread of its own, which lets go of this only while it waits for the
# consumer, inside the callback, where the library serves other calls.
_calls = threading.RLock()
_sinks = []  # the trace sinks of the calls under way, the innermost last


def _library_loaded():
    global _lib
    if _lib is None:
        _lib = _library.load()
    return _lib


class _Errors:
    """Collects the library's error events during one call, and holds the
    library (_calls) for it."""

    def __init__(self, lib):
        self._lib = lib
        self.texts = []

        def sink(event, _context):
            e = event.contents
            if e.Shape in (_library.TRACE_ERROR, _library.TRACE_STATUS) and e.Text:
                self.texts.append(e.Text.decode("utf-8", "replace"))

        self._sink = _library.TRACE_SINK(sink)

    def __enter__(self):
        _calls.acquire()
        _sinks.append(self._sink)
        self._lib.SetDebugTraceSink(self._sink, None)
        return self

    def __exit__(self, *exc):
        _sinks.pop()
        self._lib.SetDebugTraceSink(_sinks[-1] if _sinks else _library.TRACE_SINK(), None)
        _calls.release()
        return False

    def fail(self, what):
        detail = "; ".join(self.texts)
        return FatExtentsError(what + (": " + detail if detail else ""))


class _Channel:
    """The entries of a walk on its own thread to the generator that yields
    them: at most capacity waiting, the walk held while it is full."""

    def __init__(self, capacity):
        self._items = collections.deque()
        self._capacity = capacity
        self._changed = threading.Condition()
        self._closed = False  # the consumer is gone
        self._finished = False  # the walk is over

    def put(self, item) -> bool:
        """Waits for room; False (item dropped) once the consumer is gone."""
        with self._changed:
            while len(self._items) >= self._capacity and not self._closed:
                self._changed.wait()
            if self._closed:
                return False
            self._items.append(item)
            self._changed.notify_all()
            return True

    def get(self):
        """(True, item), or (False, None) once the walk is over and all taken."""
        with self._changed:
            while not self._items and not self._finished:
                self._changed.wait()
            if not self._items:
                return False, None
            item = self._items.popleft()
            self._changed.notify_all()
            return True, item

    def finish(self):
        with self._changed:
            self._finished = True
            self._changed.notify_all()

    def close(self):
        with self._changed:
            self._closed = True
            self._items.clear()
            self._changed.notify_all()


def _runs_of(header_pointer) -> List[Run]:
    header = header_pointer.contents
    entries = ctypes.cast(
        ctypes.addressof(header) + ctypes.sizeof(_library.FILE_LIST_HEADER),
        ctypes.POINTER(_library.FILE_LIST_ENTRY),
    )
    return [Run(entries[i].StartCluster, entries[i].ClusterCount) for i in range(header.EntryCount)]


def _encoded(path: Union[str, bytes, os.PathLike]) -> bytes:
    return path if isinstance(path, bytes) else os.fsencode(path)


class Volume:
    """A FAT16/FAT32 volume open in the library, as a context manager.

    The library holds one volume at a time in a process: opening another
    Volume closes this one. Every call reads the volume afresh.

        with Volume.open_image("disk.img", partition=0) as volume:
            print(volume.facts().free_clusters)
    """

    def __init__(self, letter: str):
        """Opens the volume bound to a drive letter (on Windows, the drive's
        own volume). Use the open_* class methods on Linux."""
        global _current
        self._lib = _library_loaded()
        self.letter = letter.upper()
        if _current is not None:
            _current.close()
        with _Errors(self._lib) as errors:
            if self._lib.InitializeGetFATFileExtents(self.letter.encode("ascii")) != 1:
                self._lib.ExitGetFATFileExtents()
                raise errors.fail(f"cannot open the volume of {self.letter}:")
        self._open = True
        _current = self

    @classmethod
    def open_image(
        cls,
        path: Union[str, os.PathLike],
        *,
        partition: Optional[int] = None,
        offset: Optional[int] = None,
        length: int = 0,
        letter: str = _DEFAULT_LETTER,
    ) -> "Volume":
        """Opens an image file or a block device (Linux): the whole of it, a
        partition of its table by number (0: its one FAT16/FAT32 partition),
        or length bytes from a byte offset (length 0: to the end)."""
        if partition is not None and offset is not None:
            raise ValueError("give a partition or an offset, not both")
        lib = _library_loaded()
        if sys.platform == "win32":
            raise FatExtentsError("Windows opens volumes by drive letter: Volume(letter)")
        device = _encoded(path)
        with _Errors(lib) as errors:
            if partition is not None:
                bound = lib.BindDriveLetterPartition(letter.encode("ascii"), device, partition)
            elif offset is not None:
                bound = lib.BindDriveLetterRange(letter.encode("ascii"), device, offset, length)
            else:
                bound = lib.BindDriveLetter(letter.encode("ascii"), device)
            if bound != 1:
                raise errors.fail(f"cannot bind {os.fsdecode(device)}")
        return cls(letter)

    @classmethod
    def open_device(cls, path: Union[str, os.PathLike], **options) -> "Volume":
        """Opens a block device; the same as open_image."""
        return cls.open_image(path, **options)

    @classmethod
    def open_partition(cls, path: Union[str, os.PathLike], number: int, **options) -> "Volume":
        """Opens partition number of a whole-disk image or device."""
        return cls.open_image(path, partition=number, **options)

    @classmethod
    def open_range(
        cls, path: Union[str, os.PathLike], offset: int, length: int = 0, **options
    ) -> "Volume":
        """Opens length bytes of a file or device from a byte offset."""
        return cls.open_image(path, offset=offset, length=length, **options)

    def close(self) -> None:
        """Closes the volume; later calls raise. Safe to call twice."""
        global _current
        if self._open:
            self._open = False
            if _current is self:
                with _calls:
                    self._lib.ExitGetFATFileExtents()
                _current = None

    def __enter__(self) -> "Volume":
        return self

    def __exit__(self, *exc) -> bool:
        self.close()
        return False

    def _check_open(self):
        if not self._open:
            raise FatExtentsError("the volume is closed")

    def _path(self, path: Union[str, bytes]) -> bytes:
        raw = path if isinstance(path, bytes) else path.encode("utf-8")
        if raw[1:2] != b":":
            raw = self.letter.encode("ascii") + b":" + (raw if raw.startswith(b"\\") else b"\\" + raw)
        return raw

    def runs(self, path: Union[str, bytes]) -> List[Run]:
        """The runs of a file or directory by its path ("\\DIR\\FILE.TXT",
        long or 8.3 names; the drive letter may be left out). An empty file
        gives the one run Run(0, 1), as the C function does."""
        self._check_open()
        header = ctypes.POINTER(_library.FILE_LIST_HEADER)()
        first = ctypes.c_uint32(0)
        with _Errors(self._lib) as errors:
            if self._lib.GetFATFileExtents(self._path(path), ctypes.byref(header), ctypes.byref(first)) != 1:
                raise errors.fail(f"no runs for {path!r}")
        try:
            return _runs_of(header)
        finally:
            self._lib.FreeMemory(header)

    def _state_runs(self, function, what) -> List[Run]:
        self._check_open()
        header = ctypes.POINTER(_library.FILE_LIST_HEADER)()
        with _Errors(self._lib) as errors:
            if function(ctypes.byref(header)) != 1:
                raise errors.fail(what)
        try:
            return _runs_of(header)
        finally:
            self._lib.FreeMemory(header)

    def free_runs(self) -> List[Run]:
        """The runs of free clusters, lowest first."""
        return self._state_runs(self._lib.GetFATFreeRuns, "the free runs cannot be had")

    def bad_runs(self) -> List[Run]:
        """The runs of clusters marked bad, lowest first."""
        return self._state_runs(self._lib.GetFATBadRuns, "the bad runs cannot be had")

    def facts(self) -> Facts:
        """The volume's layout and health (see Facts)."""
        self._check_open()
        raw = _library.FATEXTENTS_VOLUME_FACTS()
        raw.Size = ctypes.sizeof(raw)
        with _Errors(self._lib) as errors:
            if self._lib.GetFATVolumeFacts(ctypes.byref(raw)) != 1:
                raise errors.fail("the facts cannot be had")
        unknown = 0xFFFFFFFF
        return Facts(
            fat_type=raw.FatType,
            bytes_per_sector=raw.BytesPerSector,
            sectors_per_cluster=raw.SectorsPerCluster,
            cluster_count=raw.ClusterCount,
            sectors_per_fat=raw.SectorsPerFat,
            first_cluster_offset=raw.FirstClusterOffset,
            volume_bytes=raw.VolumeBytes,
            fat_count=raw.FatCount,
            root_cluster=raw.RootCluster,
            serial_number=raw.SerialNumber,
            label=raw.Label.decode("latin-1"),
            free_clusters=raw.FreeClusters,
            used_clusters=raw.UsedClusters,
            bad_clusters=raw.BadClusters,
            fsinfo_valid=bool(raw.FsInfoValid),
            fsinfo_free_count=None if raw.FsInfoFreeCount == unknown else raw.FsInfoFreeCount,
            fsinfo_next_free=None if raw.FsInfoNextFree == unknown else raw.FsInfoNextFree,
            clean_shutdown=bool(raw.CleanShutdown),
            no_disk_error=bool(raw.NoDiskError),
            boot_dirty=bool(raw.BootDirty),
            fats_equal=bool(raw.FatsEqual),
            first_fat_difference=None if raw.FirstFatDifference == unknown else raw.FirstFatDifference,
            backup_boot=raw.BackupBootState,
            truncated=bool(raw.Truncated),
        )

    # Entries a walk hands over before it waits for the consumer.
    _ENTRIES_AHEAD = 256

    def entries(self) -> Iterator[Entry]:
        """Every file and directory, the root's first in on-disk order, each
        directory's contents right after it, with its runs.

        The library walks on a thread of its own and the entries arrive as
        it finds them, a few hundred at most waiting: memory stays small
        whatever the number of files. Leaving the loop early (or closing the
        generator) stops the walk. Other calls of the volume made while the
        walk is under way are served between its entries. An exception
        raised while an entry is made reaches the caller and ends the walk;
        a walk that fails raises FatExtentsError after the entries it
        delivered."""
        self._check_open()
        channel = _Channel(self._ENTRIES_AHEAD)
        failure: List[BaseException] = []
        outcome: List[int] = []

        def take(pointer, _context):
            try:
                e = pointer.contents
                entry = Entry(
                    short_path=e.ShortPath,
                    long_path=e.LongPath.decode("utf-8", "replace"),
                    is_directory=bool(e.IsDirectory),
                    attributes=e.Attributes,
                    size=e.FileSize,
                    first_cluster=e.FirstCluster,
                    runs=_runs_of(e.Runs),
                    damage=e.Damage,
                )
            except BaseException as error:  # noqa: B036 -- never through the C frames
                failure.append(error)
                channel.finish()
                return 0
            # The library waits here for the consumer: others may call it.
            _calls.release()
            try:
                return 1 if channel.put(entry) else 0
            finally:
                _calls.acquire()

        callback = _library.ENTRY_CALLBACK(take)

        def walk():
            try:
                with _Errors(self._lib) as errors:
                    outcome.append(self._lib.EnumerateFATEntries(callback, None))
                    if outcome[0] == 0:
                        failure.append(errors.fail("the walk failed"))
            except BaseException as error:  # noqa: B036 -- handed to the consumer
                failure.append(error)
            finally:
                channel.finish()

        walker = threading.Thread(target=walk, name="fatextents-entries", daemon=True)
        walker.start()
        try:
            while True:
                more, entry = channel.get()
                if not more:
                    break
                yield entry
        finally:
            channel.close()
            walker.join()
        if failure:
            raise failure[0]
