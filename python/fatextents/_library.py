"""Finding and loading the fatextents C library, and its functions' types."""

import ctypes
import ctypes.util
import os
import pathlib
import sys

ENVIRONMENT_VARIABLE = "FATEXTENTS_LIBRARY"


class FILE_LIST_HEADER(ctypes.Structure):
    _fields_ = [("Reserved", ctypes.c_uint32), ("EntryCount", ctypes.c_uint32)]


class FILE_LIST_ENTRY(ctypes.Structure):
    _fields_ = [("StartCluster", ctypes.c_uint32), ("ClusterCount", ctypes.c_uint32)]


class FATEXTENTS_VOLUME_FACTS(ctypes.Structure):
    _fields_ = [
        ("Size", ctypes.c_uint32),
        ("FatType", ctypes.c_uint32),
        ("BytesPerSector", ctypes.c_uint32),
        ("SectorsPerCluster", ctypes.c_uint32),
        ("ClusterCount", ctypes.c_uint32),
        ("SectorsPerFat", ctypes.c_uint32),
        ("FirstClusterOffset", ctypes.c_uint64),
        ("VolumeBytes", ctypes.c_uint64),
        ("FatCount", ctypes.c_uint32),
        ("RootCluster", ctypes.c_uint32),
        ("SerialNumber", ctypes.c_uint32),
        ("Label", ctypes.c_char * 12),
        ("FreeClusters", ctypes.c_uint32),
        ("UsedClusters", ctypes.c_uint32),
        ("BadClusters", ctypes.c_uint32),
        ("FsInfoValid", ctypes.c_uint32),
        ("FsInfoFreeCount", ctypes.c_uint32),
        ("FsInfoNextFree", ctypes.c_uint32),
        ("CleanShutdown", ctypes.c_uint32),
        ("NoDiskError", ctypes.c_uint32),
        ("BootDirty", ctypes.c_uint32),
        ("FatsEqual", ctypes.c_uint32),
        ("FirstFatDifference", ctypes.c_uint32),
        ("BackupBootState", ctypes.c_uint32),
        ("Truncated", ctypes.c_uint32),
        ("Reserved", ctypes.c_uint32),
    ]


class FATEXTENTS_ENTRY(ctypes.Structure):
    _fields_ = [
        ("Size", ctypes.c_uint32),
        ("IsDirectory", ctypes.c_uint32),
        ("ShortPath", ctypes.c_char_p),
        ("LongPath", ctypes.c_char_p),
        ("Attributes", ctypes.c_uint32),
        ("FileSize", ctypes.c_uint32),
        ("FirstCluster", ctypes.c_uint32),
        ("Damage", ctypes.c_uint32),
        ("Runs", ctypes.POINTER(FILE_LIST_HEADER)),
    ]


class FATEXTENTS_TRACE_EVENT(ctypes.Structure):
    _fields_ = [("Shape", ctypes.c_int32), ("Code", ctypes.c_int32), ("Text", ctypes.c_char_p)]


TRACE_ERROR = 4
TRACE_STATUS = 3

# cdecl on every platform, as the header says.
ENTRY_CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(FATEXTENTS_ENTRY), ctypes.c_void_p)
TRACE_SINK = ctypes.CFUNCTYPE(None, ctypes.POINTER(FATEXTENTS_TRACE_EVENT), ctypes.c_void_p)

_LIST = ctypes.POINTER(ctypes.POINTER(FILE_LIST_HEADER))


def _file_name():
    return "fatextents.dll" if sys.platform == "win32" else "libfatextents.so.0"


def _candidates():
    named = os.environ.get(ENVIRONMENT_VARIABLE)
    if named:
        # The one the user names, and no other: a wrong name must not fall
        # back silently to some other copy.
        yield named
        return
    yield _file_name()
    found = ctypes.util.find_library("fatextents")
    if found:
        yield found
    # A build tree beside the source tree this package came from.
    source = pathlib.Path(__file__).resolve().parent.parent.parent
    for build in sorted(source.glob("build*")):
        candidate = build / _file_name()
        if candidate.exists():
            yield str(candidate)


def load():
    """The loaded library, its functions typed. Raises OSError when no copy loads."""
    tried = []
    for candidate in _candidates():
        try:
            library = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
            continue
        _declare(library)
        return library
    raise OSError(
        "the fatextents library was not found (set "
        + ENVIRONMENT_VARIABLE
        + " to its path); tried: "
        + "; ".join(tried)
    )


def _declare(lib):
    c_int, c_char, c_char_p, c_uint, c_void_p = (
        ctypes.c_int,
        ctypes.c_char,
        ctypes.c_char_p,
        ctypes.c_uint,
        ctypes.c_void_p,
    )
    signatures = {
        "InitializeGetFATFileExtents": (c_int, [c_char]),
        "GetFATFileExtents": (c_int, [c_char_p, _LIST, ctypes.POINTER(ctypes.c_uint32)]),
        "ExitGetFATFileExtents": (None, []),
        "FreeMemory": (None, [c_void_p]),
        "SetDebugTraceSink": (None, [TRACE_SINK, c_void_p]),
        "GetFATVolumeFacts": (c_int, [ctypes.POINTER(FATEXTENTS_VOLUME_FACTS)]),
        "GetFATFreeRuns": (c_int, [_LIST]),
        "GetFATBadRuns": (c_int, [_LIST]),
        "EnumerateFATEntries": (c_int, [ENTRY_CALLBACK, c_void_p]),
    }
    if sys.platform != "win32":
        signatures.update(
            {
                "BindDriveLetter": (c_int, [c_char, c_char_p]),
                "BindDriveLetterRange": (
                    c_int,
                    [c_char, c_char_p, ctypes.c_uint64, ctypes.c_uint64],
                ),
                "BindDriveLetterPartition": (c_int, [c_char, c_char_p, c_uint]),
                "SetShortNameCodePage": (c_int, [c_uint]),
            }
        )
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
