// The listing of an exFAT directory: its entries read in order from its
// clusters up to the end entry (0x00), File entry sets decoded and handed
// to the caller, the root's bitmap, up-case and label entries noted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exfat/boot_region.h"
#include "exfat/cluster_runs.h"
#include "exfat/entry_set.h"
#include "exfat/fat_reader.h"
#include "exfat/problems.h"
#include "exfat/upcase_table.h"
#include "fatview/byte_source.h"

namespace fatextents::exfat {

// Where a directory's entries lie: the root's chain (its length the
// chain's), or a subdirectory's stream as its File entry set gives it.
struct DirectoryRef {
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  bool noFatChain = false;
  bool isRoot = false;
};

// An Allocation Bitmap or Up-case Table entry.
struct TableEntry {
  std::uint8_t flags = 0;      // BitmapFlags; 0 for the up-case table
  std::uint32_t checksum = 0;  // TableChecksum; 0 for a bitmap
  std::uint32_t firstCluster = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t entryIndex = 0;
};

// What a listing found besides the files.
struct DirectoryNotes {
  StreamClusters clusters;  // the directory's own
  std::vector<TableEntry> bitmaps;
  std::vector<TableEntry> upcaseTables;
  std::vector<std::vector<std::uint16_t>> labels;  // each Volume Label's units
  std::uint64_t entriesRead = 0;
  bool endSeen = false;  // the listing stopped at the end entry
  Problems problems;
};

struct ListingOptions {
  // Decode File entry sets and visit them (else only the root's other
  // entries are noted, and visit is not called).
  bool decodeFiles = true;
  // Fill FileEntry::nameUnits for ASCII names too. A caller that reads
  // the units only of a name whose text is lossy spares each set a copy.
  bool asciiNameUnits = true;
};

// Lists the directory at dir: every File entry set in use, in on-disk
// order, to visit (false stops the listing), deleted entries skipped. A set
// that is damaged is visited with its problems; one with an unknown
// critical secondary or no Stream Extension is visited unusable. At most
// 256 MiB of entries are read. A directory whose chain is damaged is listed
// as far as it reaches (notes->clusters says how). False, with a reason in
// *error, only when the source refuses a read of the directory's clusters.
bool ListDirectory(fatview::ByteSource& source, const BootRegion& boot, FatReader& fat,
                   const UpcaseTable& upcase, const DirectoryRef& dir,
                   const std::function<bool(const FileEntry&)>& visit, DirectoryNotes* notes,
                   std::string* error, const ListingOptions& options = {});

}  // namespace fatextents::exfat
