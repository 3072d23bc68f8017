"""fatextents: where files lie on a FAT16 or FAT32 volume.

Bindings over the fatextents C library (ctypes). Open a Volume, then ask it
for a path's runs, every entry with its runs, the free runs or its facts:

    import fatextents
    with fatextents.Volume.open_image("fat.img") as volume:
        for entry in volume.entries():
            print(entry.long_path, entry.runs)

The library is looked for where FATEXTENTS_LIBRARY names it, on the system's
library path, then in build trees beside the source tree.
"""

from .volume import (
    BACKUP_BOOT_DIFFERS,
    BACKUP_BOOT_EQUAL,
    BACKUP_BOOT_NONE,
    DAMAGE_BROKEN,
    DAMAGE_CIRCULAR,
    DAMAGE_CROSS_LINKED,
    DAMAGE_LONG,
    DAMAGE_SHORT,
    DAMAGE_UNLISTED,
    Entry,
    Facts,
    FatExtentsError,
    Run,
    Volume,
)

__all__ = [
    "BACKUP_BOOT_DIFFERS",
    "BACKUP_BOOT_EQUAL",
    "BACKUP_BOOT_NONE",
    "DAMAGE_BROKEN",
    "DAMAGE_CIRCULAR",
    "DAMAGE_CROSS_LINKED",
    "DAMAGE_LONG",
    "DAMAGE_SHORT",
    "DAMAGE_UNLISTED",
    "Entry",
    "Facts",
    "FatExtentsError",
    "Run",
    "Volume",
]
