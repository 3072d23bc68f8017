// Whether an output file would be written onto the volume it describes: the
// same file (by device and inode, whatever the path, link or symlink), the
// same block device, a partition of the disk given as the volume or the
// disk of the partition given, or the device that holds the volume's file.
// The command never writes there.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace fatextents::tool {

// The whole disk that block device `device` is a partition of, from
// sysRoot's dev/block/MAJ:MIN/partition and the dev file of the directory
// above it (sysRoot is "/sys" but for tests); device itself when it is no
// partition or sysfs does not say.
dev_t WholeDiskOf(dev_t device, const std::string& sysRoot);

// Why writing to out would write onto volume (their stat results), worded
// to go between the two names: "is the same file as", "is the same device
// as", "is a partition of", "is the disk of", "is the device that holds";
// empty when out lies elsewhere.
std::string OntoVolume(const struct stat& volume, const struct stat& out,
                       const std::string& sysRoot = "/sys");

}  // namespace fatextents::tool
