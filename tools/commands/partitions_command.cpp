// `fatextents partitions`: the partition table of a disk, in the spirit of
// the listings of disk tools: each partition's sectors and bytes, its type
// and what its boot sector says it holds.
#include <algorithm>
#include <iostream>
#include <string>

#include "commands/command_stop.h"
#include "commands/commands.h"
#include "disk/content_kind.h"
#include "disk/disk_start.h"
#include "disk/partition_listing.h"
#include "disk/type_names.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "text/escape.h"
#include "walk/disk_file.h"

namespace fatextents::tool {

namespace {

// Lists a disk's partition table as one JSON document or as text. RunPartitionsCommand opens the
// disk, reads its start into a DiskStart and passes the table to JudgePartitions before either
// form is built from it. A disk that cannot be opened or read ends the command through Fail.
// Problems noted in the table do not: the listing is written first, then each problem goes to
// stderr and the exit status changes.
Json PartitionsJson(const std::string& disk, std::uint64_t diskBytes, const DiskStart& start) {
  const PartitionTable& table = start.table;
  // The document speaks of the whole disk: no partition, offset 0.
  Json doc = VolumeDocument(disk, VolumeLocation{});
  // The keys differ by case: a null "table" comes with a "holds" for the whole disk, while a named
  // table comes with "sector_bytes" and leaves "holds" to each partition.
  if (table.kind == TableKind::kNone) {
    doc["table"] = nullptr;
    doc["holds"] = VolumeKindName(start.kind);
  } else {
    doc["table"] = TableKindName(table.kind);
    doc["sector_bytes"] = table.sectorBytes;
  }
  doc["disk_bytes"] = diskBytes;
  doc["partitions"] = Json::array();
  for (const Partition& p : table.partitions) {
    Json item;
    item["number"] = p.number;
    item["first_sector"] = p.firstSector;
    item["sector_count"] = p.sectorCount;
    item["offset"] = table.OffsetOf(p);
    item["length"] = table.LengthOf(p);
    if (table.kind == TableKind::kGpt) {
      item["type"] = p.gptType.Text();
      item["type_name"] = GptTypeName(p.gptType);
    } else {
      item["type"] = MbrTypeCode(p.mbrType);
      item["type_name"] = MbrTypeName(p.mbrType);
    }
    item["extended"] = p.extended;
    // Container 0 means that no partition contains this one and becomes null; a container of 4 is
    // written as 4.
    item["container"] = p.container == 0 ? Json(nullptr) : Json(p.container);
    // Null for an extended partition, which holds other partitions and no
    // volume (and is not judged).
    item["holds"] = p.extended || p.holds == VolumeKind::kNotJudged ? Json(nullptr)
                                                                    : Json(VolumeKindName(p.holds));
    doc["partitions"].push_back(std::move(item));
  }
  doc["problems"] = table.problems;
  return doc;
}

// The request is a default one, since the command works on the whole disk and has no partition or
// offset to pass on.
int Fail(const PartitionsOptions& options, const std::string& message) {
  return StopCommand(options.disk, VolumeRequest{}, options.json, message);
}

}  // namespace

int RunPartitionsCommand(const PartitionsOptions& options) {
  DiskFile disk;
  std::string error;
  if (!disk.Open(options.disk, &error)) {
    return Fail(options, error);
  }
  DiskStart start;
  if (!ReadDiskStart(disk.source(), disk.shape(), &start, &error)) {
    return Fail(options, options.disk + ": " + error);
  }
  // A reference, not a copy: what JudgePartitions changes must land in start, which PartitionsJson
  // reads.
  PartitionTable& table = start.table;
  JudgePartitions(disk.source(), &table);

  if (options.json) {
    StandardOutput().Write(DumpJson(PartitionsJson(options.disk, disk.shape().bytes, start)));
  } else if (table.kind == TableKind::kNone) {
    // Other content is looked for only when the start is of no known kind and does not look like
    // FAT either. Otherwise other stays kUnknown, and the text below falls back on start.kind.
    const ContentKind other = start.kind == VolumeKind::kUnknown && !start.startsLikeFat
                                  ? ReadContentKind(disk.source(), disk.shape().bytes)
                                  : ContentKind::kUnknown;
    StandardOutput().Write(
        TerminalText(options.disk) + ": no partition table; the whole of it " +
        (other != ContentKind::kUnknown
             ? "is " + ContentText(other,
                                   std::min<std::uint64_t>(disk.shape().bytes, kContentHeadBytes),
                                   disk.shape().bytes)
         : start.kind == VolumeKind::kUnknown
             ? std::string("holds no volume of a known kind")
             : std::string("is a bare ") + VolumeKindName(start.kind) + " volume") +
        "\n");
  } else {
    StandardOutput().Write(TerminalText(options.disk) + ": " + PartitionListingText(table));
  }
  StandardOutput().Flush();  // before the lines on stderr
  for (const std::string& problem : table.problems) {
    std::cerr << "fatextents: " << TerminalText(options.disk) << ": " << problem << "\n";
  }
  // Even a complete listing ends with kExitUsage when the table has a problem, in JSON as in text.
  return table.problems.empty() ? kExitOk : kExitUsage;
}

}  // namespace fatextents::tool
