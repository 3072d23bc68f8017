// Fuzz target: the Linux short-path service's directory and long-name
// parsing, over a volume image in memory.
//
// Input: one byte of flags, a host path ended by a NUL, then the image.
//   flags bit 0     the directory walk runs with the whole FAT held by the
//                   caller (the tool's way) rather than one FAT sector at a
//                   time
//         bits 1-7  the size of a second, smaller answer buffer
//
// Properties checked: the answer keeps GetShortPathNameA's contract (a
// length that fits and a terminated answer, or the size needed and nothing
// written, or 0 with an error code), the same question with a smaller buffer
// gets the matching answer, an answer holds one 8.3 name for each component
// of the path,
// a listing of the tree gives names that match themselves and long names
// that are well-formed UTF-8, and a listing that looks for one of the path's
// components with a ComponentFilter finds every entry that matches it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fatview/byte_source.h"
#include "fatview/dir_entry.h"
#include "fatview/name_folding.h"
#include "fatview/short_path.h"
#include "fatview/volume.h"
#include "fuzz_check.h"
#include "support/held_fat.h"

namespace {

namespace fatview = fatextents::fatview;

constexpr std::size_t kMaxPathBytes = 1024;
constexpr std::uint32_t kAnswerChars = 261;
constexpr char kUntouched = '\x5A';
constexpr int kMaxDepth = 4;
constexpr int kMaxEntries = 4000;

bool IsWellFormedUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = lead <= 0xEF ? 3 : 0;
    } else if (lead >= 0xC2) {
      length = 2;
    } else if (lead >= 0x80) {
      length = 0;
    }
    if (length == 0 || text.size() - i < length) {
      return false;
    }
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(text[i + k]) & 0xC0) != 0x80) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// The components a host path names once it is normalised the way the
// service documents: either separator, "." dropped, ".." dropping the one
// before, trailing dots and spaces dropped.
std::size_t NormalisedComponents(const std::string& path) {
  std::size_t count = 0;
  std::size_t pos = 2;
  while (pos < path.size()) {
    const std::size_t end = path.find_first_of("\\/", pos);
    std::string component = path.substr(pos, end == std::string::npos ? end : end - pos);
    pos = end == std::string::npos ? path.size() : end + 1;
    if (component == "..") {
      count -= count > 0 ? 1 : 0;
      continue;
    }
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) {
      component.pop_back();
    }
    count += component.empty() ? 0 : 1;
  }
  return count;
}

void CheckAnswer(const std::string& path, const char* answer, std::uint32_t result) {
  FUZZ_CHECK(std::strlen(answer) == result);
  FUZZ_CHECK(std::strncmp(answer, path.c_str(), 2) == 0);  // the drive as given
  // One 8.3 name (at most 8 + 1 + 3 characters, none a control character)
  // for each component of the path, and no empty one between them.
  std::size_t components = 0;
  std::size_t length = 0;
  for (const char* p = answer + 2; *p != '\0'; ++p) {
    FUZZ_CHECK(static_cast<unsigned char>(*p) >= 0x20);
    if (*p == '\\') {
      FUZZ_CHECK(p == answer + 2 || p[-1] != '\\');
      length = 0;
      continue;
    }
    components += length == 0 ? 1 : 0;
    FUZZ_CHECK(++length <= 12);
  }
  FUZZ_CHECK(components == NormalisedComponents(path));
}

void CheckShortPath(fatview::ByteSource& source, const std::string& pathText,
                    std::uint32_t smallSize) {
  const char* path = pathText.c_str();
  char answer[kAnswerChars + 1];
  std::memset(answer, kUntouched, sizeof answer);
  std::uint32_t error = 0;
  const std::uint32_t result =
      fatview::ShortPathOnVolume(source, path, answer, kAnswerChars, &error);
  FUZZ_CHECK(answer[kAnswerChars] == kUntouched);
  if (result == 0) {
    FUZZ_CHECK(error != 0);
    FUZZ_CHECK(answer[0] == kUntouched);
  } else if (result >= kAnswerChars) {
    FUZZ_CHECK(std::count(answer, answer + sizeof answer, kUntouched) ==
               static_cast<long>(sizeof answer));
  } else {
    CheckAnswer(pathText, answer, result);
    for (std::size_t i = result + 1; i < sizeof answer; ++i) {
      FUZZ_CHECK(answer[i] == kUntouched);
    }
  }

  // The same question, asked with less room and with none.
  char small[128 + 1];
  std::memset(small, kUntouched, sizeof small);
  std::uint32_t smallError = 0;
  const std::uint32_t smallResult =
      fatview::ShortPathOnVolume(source, path, small, smallSize, &smallError);
  FUZZ_CHECK(small[smallSize < sizeof small ? smallSize : sizeof small - 1] == kUntouched);
  if (result == 0) {
    FUZZ_CHECK(smallResult == 0);
    FUZZ_CHECK(smallError == error);
  } else if (result >= kAnswerChars) {
    FUZZ_CHECK(smallResult == result);
  } else if (result < kAnswerChars) {
    if (result < smallSize) {
      FUZZ_CHECK(smallResult == result);
      FUZZ_CHECK(std::strcmp(small, answer) == 0);
    } else {
      FUZZ_CHECK(smallResult == result + 1);
      FUZZ_CHECK(small[0] == kUntouched);
    }
    std::uint32_t nullError = 0;
    FUZZ_CHECK(fatview::ShortPathOnVolume(source, path, nullptr, 0, &nullError) == result + 1);
  }
}

// The path's components as typed (the drive and empty ones left out), a few
// of them: the names a filtered listing looks for.
std::vector<std::string> Probes(const std::string& path) {
  constexpr std::size_t kMaxProbes = 3;
  std::vector<std::string> probes;
  std::size_t pos = std::min<std::size_t>(2, path.size());
  while (pos < path.size() && probes.size() < kMaxProbes) {
    const std::size_t end = std::min(path.find_first_of("\\/", pos), path.size());
    if (end > pos) {
      probes.push_back(path.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return probes;
}

// The entries of a directory that NameMatches finds for probe, listed with
// the filter for probe or without one.
std::vector<std::string> Matching(fatview::Volume& volume, std::uint32_t directory,
                                  const std::string& probe, bool filtered) {
  const fatview::ComponentFilter filter(probe, nullptr);
  fatview::ListingOptions options;
  options.filter = filtered ? &filter : nullptr;
  std::vector<std::string> found;
  std::string error;
  // To the end of the directory both times: a listing stopped after so many
  // visits would stop at different entries with the filter and without.
  volume.ListDirectory(
      directory,
      [&](const fatview::DirEntry& entry) {
        if (fatview::NameMatches(entry, probe)) {
          found.push_back(entry.shortName + '/' + entry.longName + '/' +
                          std::to_string(entry.firstCluster));
        }
        return true;
      },
      &error, options);
  return found;
}

void ListTree(fatview::Volume& volume, std::uint32_t directory, int depth, int* budget,
              const std::vector<std::string>& probes) {
  for (const std::string& probe : probes) {
    FUZZ_CHECK(Matching(volume, directory, probe, true) ==
               Matching(volume, directory, probe, false));
  }
  std::string error;
  std::vector<std::uint32_t> subdirectories;
  volume.ListDirectory(
      directory,
      [&](const fatview::DirEntry& entry) {
        FUZZ_CHECK(entry.shortName.size() <= 12);
        FUZZ_CHECK(IsWellFormedUtf8(entry.longName));
        FUZZ_CHECK(fatview::NameMatches(entry, entry.shortName));
        FUZZ_CHECK(fatview::NameMatches(entry, entry.DisplayName()));
        if (entry.IsDirectory() && !entry.IsDotEntry() && entry.firstCluster != 0) {
          subdirectories.push_back(entry.firstCluster);
        }
        return --*budget > 0;
      },
      &error);
  if (depth >= kMaxDepth) {
    return;
  }
  for (const std::uint32_t cluster : subdirectories) {
    if (*budget <= 0) {
      return;
    }
    ListTree(volume, cluster, depth + 1, budget, probes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return -1;
  }
  const std::uint8_t flags = data[0];
  const auto* pathStart = reinterpret_cast<const char*>(data + 1);
  const void* nul = std::memchr(pathStart, '\0', std::min(size - 1, kMaxPathBytes));
  if (nul == nullptr) {
    return -1;
  }
  const std::string path(pathStart, static_cast<const char*>(nul));
  const std::size_t imageStart = 1 + path.size() + 1;
  // The image in a block of its own size, so that a read past its end is seen.
  std::vector<std::uint8_t> image(data + imageStart, data + size);
  fatview::MemoryByteSource source(image.data(), image.size());

  CheckShortPath(source, path, flags >> 1);

  fatview::Volume volume;
  fatextents::testing::HeldFat held;
  std::string error;
  if (volume.Open(source, &error)) {
    if ((flags & 1u) != 0 && held.Load(source, volume.geometry())) {
      volume.UseFatEntries(&held);
    }
    int budget = kMaxEntries;
    ListTree(volume, 0, 0, &budget, Probes(path));
  }
  return 0;
}
