// Choosing the FAT volume of a disk.
#include "disk/volume_choice.h"

#include <vector>

#include "disk/content_kind.h"
#include "disk/disk_start.h"
#include "disk/partition_listing.h"

namespace fatextents::tool {
namespace {

// "an MBR partition table", "a GPT partition table".
std::string TableName(const PartitionTable& table) {
  // The article follows the sound of the name: "an MBR", "a GPT". ChooseVolume calls this only
  // after it has dealt with kNone.
  return std::string(table.kind == TableKind::kMbr ? "an " : "a ") + TableKindName(table.kind) +
         " partition table";
}

std::string NumberList(const std::vector<unsigned>& numbers) {
  std::string text;
  for (const unsigned n : numbers) {
    // The separator goes in front of each number but the first: 1, 3 and 5 give "1, 3, 5". An
    // empty list gives empty text, so callers word that case themselves.
    text += (text.empty() ? "" : ", ") + std::to_string(n);
  }
  return text;
}

// The problems of a damaged table, the first few of them.
std::string ProblemsText(const PartitionTable& table) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t i = 0; i < table.problems.size() && i < kShown; ++i) {
    text += (i == 0 ? "" : "; ") + table.problems[i];
  }
  if (table.problems.size() > kShown) {
    // With 6 problems the first 4 are written out, followed by "; and 2 more problems". The
    // enclosing test keeps this subtraction from wrapping.
    const std::size_t more = table.problems.size() - kShown;
    text += "; and " + std::to_string(more) + (more == 1 ? " more problem" : " more problems");
  }
  return text;
}

// Fills *location from the partition of that number, or leaves it alone and fills *error. It
// serves both the number the user gave and the one ChooseVolume found itself. It does not look at
// what the partition holds.
bool ChoosePartition(const PartitionTable& table, unsigned number, VolumeLocation* location,
                     std::string* error) {
  const Partition* p = table.Find(number);
  if (p == nullptr) {
    // The numbers that do exist go into the message, so the user can correct the request from it.
    std::vector<unsigned> numbers;
    for (const Partition& q : table.partitions) {
      numbers.push_back(q.number);
    }
    *error =
        "no partition " + std::to_string(number) + " in its " + TableKindName(table.kind) +
        " partition table (" +
        (numbers.empty() ? std::string("it holds none") : "partitions " + NumberList(numbers)) +
        ")";
    return false;
  }
  if (p->extended) {
    std::vector<unsigned> logical;
    for (const Partition& q : table.partitions) {
      // A logical partition names its extended one in container, so this gathers the numbers the
      // user could have meant instead.
      if (q.container == number) {
        logical.push_back(q.number);
      }
    }
    *error = "partition " + std::to_string(number) +
             " is an extended partition, which holds logical partitions (" +
             (logical.empty() ? std::string("none") : NumberList(logical)) + "), not a volume";
    return false;
  }
  location->partition = number;
  location->offset = table.OffsetOf(*p);
  location->length = table.LengthOf(*p);
  return true;
}

// A volume of this kind is one the request takes.
bool Takes(const VolumeRequest& request, VolumeKind kind) {
  // Without exFat in the request, an exFAT partition is not counted as a candidate, so it does not
  // make the choice ambiguous.
  return IsFatKind(kind) || (request.exFat && kind == VolumeKind::kExFat);
}

}  // namespace

bool ChooseVolume(fatview::ByteSource& disk, const DiskShape& shape, const VolumeRequest& request,
                  VolumeLocation* location, std::string* error) {
  *location = VolumeLocation{};
  // The offset is looked at first and wins over a partition number given with it. Nothing is read
  // on this path, so it also works on a disk whose table is damaged.
  if (request.offset.has_value()) {
    // An offset equal to the size is refused too, so the length below is at least 1: size 1000 and
    // offset 600 give 400.
    if (*request.offset >= shape.bytes) {
      *error = "offset " + std::to_string(*request.offset) + " lies at or past its end (" +
               std::to_string(shape.bytes) + " bytes)";
      return false;
    }
    location->offset = *request.offset;
    location->length = shape.bytes - *request.offset;
    return true;
  }
  DiskStart start;
  if (!ReadDiskStart(disk, shape, &start, error)) {
    return false;
  }
  PartitionTable& table = start.table;
  // Neither a boot sector nor a partition table of any kind known: what
  // else it is, where its magic bytes say.
  std::string other;
  // A sector that starts like a FAT one is left out, so that it is reported further down as a
  // damaged FAT boot sector.
  if ((start.kind == VolumeKind::kUnknown || start.kind == VolumeKind::kNotJudged) &&
      !start.startsLikeFat && table.kind == TableKind::kNone) {
    other = NotFatContentText(disk, shape.bytes);
  }
  if (table.kind == TableKind::kNone) {
    // A partition was asked for where there is no table. The message names the best-known reason:
    // a volume that would open without the option, then the content found above, then the verdict
    // on the boot sector. The last argument is false because the missing table has already been
    // mentioned.
    if (request.partition.has_value()) {
      *error = "has no partition table to take --partition from: ";
      *error += Takes(request, start.kind)
                    ? std::string("it is a bare ") + VolumeKindName(start.kind) + " volume"
                : !other.empty()
                    ? other
                    : NotFat16Or32Text(start.kind, start.fatReason, start.startsLikeFat, false);
      return false;
    }
    if (!Takes(request, start.kind)) {
      *error = !other.empty()
                   ? other
                   : NotFat16Or32Text(start.kind, start.fatReason, start.startsLikeFat, true);
      return false;
    }
    // The offset stays 0 from the reset at the top, and partition stays empty: the volume is the
    // whole disk.
    location->length = shape.bytes;
    return true;
  }
  // Comes before any partition is picked, so even a number that names an intact entry is refused
  // while the table has a problem.
  if (!table.problems.empty()) {
    *error = "a damaged " + std::string(TableKindName(table.kind)) +
             " partition table: " + ProblemsText(table) +
             " (a volume in it can still be opened with --offset BYTES)";
    return false;
  }
  if (request.partition.has_value()) {
    return ChoosePartition(table, *request.partition, location, error);
  }
  if (table.partitions.empty()) {
    *error = "a disk with " + TableName(table) + " that holds no partition";
    return false;
  }
  // Sets the holds fields that the loop below reads, so it has to run first.
  JudgePartitions(disk, &table);
  std::vector<unsigned> fat;
  for (const Partition& p : table.partitions) {
    if (Takes(request, p.holds)) {
      fat.push_back(p.number);
    }
  }
  if (fat.size() == 1) {
    return ChoosePartition(table, fat.front(), location, error);
  }
  if (fat.empty()) {
    *error = "a disk with " + TableName(table) + " and no FAT partition:\n";
  } else {
    *error = "a disk with " + TableName(table) + " and " + std::to_string(fat.size()) +
             " FAT partitions (" + NumberList(fat) + "); choose one with --partition N:\n";
  }
  *error += PartitionListingText(table);
  // The listing ends in a line break; it is dropped so that the message ends without one.
  if (error->back() == '\n') {
    error->pop_back();
  }
  return false;
}

}  // namespace fatextents::tool
