// Telling an output apart from the volume.
#include "output/onto_volume.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>

namespace fatextents::tool {

namespace {

std::string BlockDirectory(dev_t device, const std::string& sysRoot) {
  return sysRoot + "/dev/block/" + std::to_string(major(device)) + ":" +
         std::to_string(minor(device));
}

}  // namespace

dev_t WholeDiskOf(dev_t device, const std::string& sysRoot) {
  const std::string directory = BlockDirectory(device, sysRoot);
  // A partition's directory has a "partition" file and lies inside its
  // disk's, which the kernel's dev/block link leads into; ".." is taken
  // after that link, from the partition's real directory.
  if (!std::ifstream(directory + "/partition")) {
    return device;
  }
  std::ifstream dev(directory + "/../dev");
  unsigned majorNumber = 0;
  unsigned minorNumber = 0;
  char colon = 0;
  if (!(dev >> majorNumber >> colon >> minorNumber) || colon != ':') {
    return device;
  }
  return makedev(majorNumber, minorNumber);
}

std::string OntoVolume(const struct stat& volume, const struct stat& out,
                       const std::string& sysRoot) {
  if (volume.st_dev == out.st_dev && volume.st_ino == out.st_ino) {
    return "is the same file as";
  }
  if (!S_ISBLK(out.st_mode)) {
    return {};
  }
  if (S_ISBLK(volume.st_mode)) {
    if (volume.st_rdev == out.st_rdev) {
      return "is the same device as";
    }
    if (WholeDiskOf(out.st_rdev, sysRoot) == volume.st_rdev) {
      return "is a partition of";
    }
    if (WholeDiskOf(volume.st_rdev, sysRoot) == out.st_rdev) {
      return "is the disk of";
    }
    return {};
  }
  // An image file: the block device of the file system that holds it, or
  // the disk of that one, would overwrite it too.
  if (out.st_rdev == volume.st_dev || WholeDiskOf(volume.st_dev, sysRoot) == out.st_rdev) {
    return "is the device that holds";
  }
  return {};
}

}  // namespace fatextents::tool
