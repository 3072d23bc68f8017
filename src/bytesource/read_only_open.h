// Opening a file or a disk for reading only, as every reader of a volume on
// POSIX systems does.
#pragma once

namespace fatextents {

// Opens path with O_RDONLY | O_CLOEXEC | extraFlags, and O_NOATIME where the
// system lets the caller ask for it (the owner and root may; anyone else
// opens it plainly): an image's times are evidence to some of the people who
// read it, and a read that updates none costs the kernel less. An open cut
// short by a signal is tried again. The descriptor, or -1 with errno set.
int OpenForReading(const char* path, int extraFlags = 0);

// OpenForReading for a file that is to hold a volume: a regular file or a
// block device. The open itself never waits (O_NONBLOCK, dropped again once
// the file is known to be neither a FIFO nor a device that would block), and
// never takes a terminal. Anything else is closed again, -1 with errno
// ENODEV (a character device, a FIFO, a socket) or EISDIR (a directory).
int OpenVolumeForReading(const char* path);

}  // namespace fatextents
