// What the real-image tests of the exFAT reader share: The Sleuth Kit's
// account of an image (the NAME.tsk record that make_images.sh writes, or
// the same made now), the reader's own account in the same shape, gzip
// images read into memory, and whether loop devices and FUSE can be used.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/volume.h"

namespace fatextents::exfat::testing {

struct TreeFile {
  std::string path;  // from the root, "sub/Inner.TXT"
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::vector<std::uint32_t> clusters;  // in file order
  std::string written;                  // last modified, UTC: "2027-01-03 13:16:06"
  bool operator==(const TreeFile&) const = default;
};

// Parses a record of `fls -r -p -u` followed by "### istat N" sections
// (make_images.sh's NAME.tsk) into files sorted by path, the sectors istat
// lists turned into the clusters of boot's heap. False with a reason when
// the record does not parse.
bool ParseSleuthKitRecord(const std::string& record, const BootRegion& boot,
                          std::vector<TreeFile>* files, std::string* error);

// Every file and directory below the root as the reader lists them, sorted
// by path; every problem found on the way (an entry's, a directory's or a
// chain's) is appended to *problems as "path: text".
bool ReaderTree(Volume& volume, std::vector<TreeFile>* files, std::vector<std::string>* problems,
                std::string* error);

bool ReadGzipFile(const std::string& path, std::vector<std::uint8_t>* bytes);
bool ReadTextFile(const std::string& path, std::string* text);

// Runs a shell command, its output (stdout and stderr) in *output; true
// when it exits 0.
bool RunShell(const std::string& command, std::string* output);

// Why images cannot be made through a loop device and the FUSE driver here
// (not root, no /dev/fuse, no free loop device, a tool missing); empty when
// they can.
std::string FuseUnavailable();

}  // namespace fatextents::exfat::testing
