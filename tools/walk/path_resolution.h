// A path as the command takes it, resolved on a volume: the one lookup that
// `runs` and `files` share, from the typed path to its 8.3 form in the
// volume's bytes, or the reason it cannot be found.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/file_runs.h"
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

// Each path resolved (ResolveShortPath) into *targets, a directory's
// trailing backslash dropped ("C:\DIR\" names "C:\DIR"; "C:\" stays the
// root); a path that cannot be resolved goes to *errors.
void ResolveTargets(OpenedVolume& volume, const std::vector<std::string>& paths, char drive,
                    std::unordered_set<std::string>* targets, std::vector<PathError>* errors);

}  // namespace fatextents::tool
