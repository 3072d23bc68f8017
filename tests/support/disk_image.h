// Whole-disk images for the tests: sfdisk writes the partition table from a
// script, FAT volumes made by mkfs.fat and mtools are copied into their
// partitions byte for byte, as dd would, and sfdisk's own listing of the
// table (sfdisk --json) is the oracle for where each partition lies.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace fatextents::testing {

// A partition as sfdisk lists it, in 512-byte sectors.
struct SfdiskPartition {
  std::uint64_t start = 0;
  std::uint64_t sectors = 0;
  std::string type;  // "83", "e", or a GUID
};

// Makes a sparse file of this size at path and has sfdisk write the table of
// the script on it. Empty on success, else what failed.
std::string MakeSfdiskDisk(const std::string& path, std::uint64_t bytes, const std::string& script);

// The partitions of a disk as sfdisk lists them, by number. False when
// sfdisk cannot list them.
bool ListSfdiskPartitions(const std::string& path, std::map<unsigned, SfdiskPartition>* partitions);

// Copies the whole file from into the file to at a byte offset, without
// truncating it.
bool CopyInto(const std::string& from, const std::string& to, std::uint64_t offset);

}  // namespace fatextents::testing
