// A path as the command takes it, resolved on a volume: the one lookup that
// `runs` and `files` share, from the typed path to its 8.3 form in the
// volume's bytes, or the reason it cannot be found.
#pragma once

#include <cstdint>
#include <string>

#include "walk/opened_volume.h"

namespace fatextents::tool {

// A path as the command takes it ("/DCIM/x.jpg", "DCIM/x.jpg", "C:\DCIM\x.jpg")
// in the library's form on drive: "C:\DCIM\x.jpg". Any drive letter given is
// replaced by drive.
std::string ToLibraryPath(const std::string& path, char drive);

// Why a path cannot be found, from the short-path lookup's error code: "no
// such file or directory", "no such directory on the path", ...
std::string NotFoundMessage(std::uint32_t lastError);

// Resolves path (the command's form) on drive to its 8.3 form in the
// volume's bytes ("C:\DCIM\X.JPG", "C:\" for the root; a trailing backslash
// kept as the lookup gives it) into *shortPath, however long. False, with
// *error ("no such file or directory", ...), when it cannot be found.
bool ResolveShortPath(OpenedVolume& volume, const std::string& path, char drive,
                      std::string* shortPath, std::string* error);

}  // namespace fatextents::tool
