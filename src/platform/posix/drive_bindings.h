// Drive letters on POSIX systems: there are none, so the host binds each
// letter to an image file or a block device, whole or a window of it
// (BindDriveLetter and BindDriveLetterRange, exported), and the paths the
// library is given are looked up among those bindings.
#pragma once

#include <string>

#include "platform/posix/volume_window.h"

namespace fatextents {

// What a drive letter stands for: a file or device, and the window of it
// that holds the volume (all of it for BindDriveLetter).
struct DriveBinding {
  std::string path;
  VolumeWindow window;
};

// What a drive letter (A to Z, either case) is bound to; null when it is
// bound to nothing or is no letter. BindDriveLetterRange refuses anything
// but A to Z, and a path that exists and is neither a regular file nor a
// block device; a refused binding leaves the letter unbound.
const DriveBinding* BindingOfLetter(char letter);

// The binding of the device path "\\.\X:"; null for any other path or an
// unbound letter.
const DriveBinding* BindingOfDevicePath(const char* devicePath);

// Opens the file of a binding, for reading only (OpenVolumeForReading).
// Returns the file descriptor, or -1 with errno set.
int OpenBindingReadOnly(const DriveBinding& binding);

// Closes the descriptor the short-path service keeps on a letter's binding,
// if there is one, so that the next lookup opens the bound path afresh: a
// volume opened or closed on that letter may be another file by now.
void DropKeptDescriptor(char letter);

// The read-only descriptor kept open on the file of a letter's binding for
// the short-path service: opened at the first call after the letter was
// bound, and kept (owned by the binding table) until the letter is bound
// again, its binding is removed, a volume is opened or closed on it
// (DropKeptDescriptor), or the process ends. Returns -1 with errno
// set when the letter is unbound (ENOENT) or the file cannot be opened; the
// next call tries again. The caller must not close it, nor use it after
// the letter is bound again.
int KeptReadOnlyDescriptor(char letter);

}  // namespace fatextents
