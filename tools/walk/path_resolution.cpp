// The lookup of a typed path's 8.3 form, and the messages of one not found.
#include "walk/path_resolution.h"

#include <vector>

#include "fatview/short_path.h"
#include "platform/platform.h"

namespace fatextents::tool {

std::string ToLibraryPath(const std::string& path, char drive) {
  std::string rest = path;
  // Only an ASCII letter before the colon counts as a drive: "d:/DCIM/x.jpg" becomes "/DCIM/x.jpg"
  // here, then "\DCIM\x.jpg", and with drive C ends as "C:\DCIM\x.jpg".
  if (rest.size() >= 2 && rest[1] == ':' &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'))) {
    rest.erase(0, 2);
  }
  for (char& ch : rest) {
    if (ch == '/') {
      ch = '\\';
    }
  }
  const std::size_t first = rest.find_first_not_of('\\');
  // An empty path, or one of separators alone, has no other character to find: everything is
  // erased and the result is the bare root, such as "C:\".
  rest.erase(0, first == std::string::npos ? rest.size() : first);
  return std::string(1, drive) + ":\\" + rest;
}

std::string NotFoundMessage(std::uint32_t lastError) {
  switch (lastError) {
    case fatextents::kErrorFileNotFound:
      return "no such file or directory";
    case fatextents::kErrorPathNotFound:
      return "no such directory on the path";
    case fatextents::kErrorInvalidName:
      return "not a valid path";
    case fatextents::kErrorFilenameTooLong:
      return "path too long";
    case fatextents::kErrorFileCorrupt:
      return "a directory on the path is damaged (a broken or circular chain, or a damaged entry)";
    case fatextents::kErrorReadFault:
      return "a directory on the path cannot be read";
    default:
      return "cannot resolve the path (error " + std::to_string(lastError) + ")";
  }
}

bool ResolveShortPath(OpenedVolume& volume, const std::string& path, char drive,
                      std::string* shortPath, std::string* error) {
  const std::string libraryPath = ToLibraryPath(path, drive);
  // The lookup says how much room a longer answer needs: asked again with it.
  std::vector<char> found(1024);
  std::uint32_t lastError = 0;
  std::uint32_t length = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    length = fatview::ShortPathOnVolume(volume.source(), libraryPath.c_str(), found.data(),
                                        static_cast<std::uint32_t>(found.size()), &lastError,
                                        &volume.codePage());
    // A length of 0, the failed lookup, also ends the loop here. A length at or above the buffer's
    // size means the answer did not fit: 1500 against 1024 grows the buffer to 1500, and the
    // second answer must then be below 1500.
    if (length < found.size()) {
      break;
    }
    found.resize(length);
  }
  if (length == 0 || length >= found.size()) {
    *error = length == 0 ? NotFoundMessage(lastError) : "path too long";
    return false;
  }
  shortPath->assign(found.data(), length);
  return true;
}

void ResolveTargets(OpenedVolume& volume, const std::vector<std::string>& paths, char drive,
                    std::unordered_set<std::string>* targets, std::vector<PathError>* errors) {
  for (const std::string& path : paths) {
    std::string found;
    std::string notFound;
    if (!ResolveShortPath(volume, path, drive, &found, &notFound)) {
      errors->push_back({path, std::move(notFound)});
      continue;
    }
    // PathWalk compares the targets with short paths that have no trailing backslash except the
    // root's, so one left on would keep a directory from matching. The limit of 3 characters
    // protects "C:\".
    while (found.size() > 3 && found.back() == '\\') {
      found.pop_back();
    }
    // Spellings that resolve to the same short path merge into one target.
    targets->insert(std::move(found));
  }
}

}  // namespace fatextents::tool
