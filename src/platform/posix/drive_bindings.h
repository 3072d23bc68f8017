// Drive letters on POSIX systems: there are none, so the host binds each
// letter to an image file or a block device (BindDriveLetter, exported), and
// the paths the library is given are looked up among those bindings.
#pragma once

#include <string>

namespace fatextents {

// What a drive letter (either case) is bound to; null when it is bound to
// nothing.
const std::string* BindingOfLetter(char letter);

// The binding of the device path "\\.\X:"; null for any other path or an
// unbound letter.
const std::string* BindingOfDevicePath(const char* devicePath);

// Opens what a letter is bound to, for reading only. Returns the file
// descriptor, or -1 with errno set.
int OpenBindingReadOnly(const std::string& binding);

}  // namespace fatextents
