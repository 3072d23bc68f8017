// The partition list as text, in columns: what `fatextents partitions`
// prints, and what a command prints when it cannot choose a partition on
// its own.
#pragma once

#include <string>

#include "disk/partition_table.h"

namespace fatextents::tool {

// A line on the table ("GPT, 512-byte sectors, 131072 sectors (67108864
// bytes)"), a line of column titles, and a line per partition: number,
// first sector, sector count, byte offset and length, what it holds (as
// judged, "-" when not), the type code or GUID and its usual name. Every
// line ends in "\n".
std::string PartitionListingText(const PartitionTable& table);

// The type of a partition as the listing shows it: "0x0c FAT32 (LBA)",
// "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 Microsoft basic data".
std::string PartitionTypeText(const PartitionTable& table, const Partition& partition);

}  // namespace fatextents::tool
