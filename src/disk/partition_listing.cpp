// Laying the partition list out in columns.
#include "disk/partition_listing.h"

#include <algorithm>
#include <array>
#include <vector>

#include "disk/type_names.h"

namespace fatextents::tool {

// Turns a partition table into aligned text: a summary line, then a title row and a row per
// partition. PartitionListingText collects all the cells as strings first, because a column's
// width is known only once its longest cell is, then pads and joins them in a second pass. The
// type cell comes from PartitionTypeText, which reads the GUID or the MBR code depending on the
// kind of the table.
std::string PartitionTypeText(const PartitionTable& table, const Partition& partition) {
  if (table.kind == TableKind::kGpt) {
    return partition.gptType.Text() + " " + GptTypeName(partition.gptType);
  }
  return MbrTypeCode(partition.mbrType) + " " + MbrTypeName(partition.mbrType);
}

std::string PartitionListingText(const PartitionTable& table) {
  std::string text = std::string(TableKindName(table.kind)) + ", " +
                     std::to_string(table.sectorBytes) + "-byte sectors, " +
                     std::to_string(table.DiskSectors()) + " sectors (" +
                     std::to_string(table.diskBytes) + " bytes)\n";
  // Numbers right-aligned, the last two columns left-aligned.
  constexpr std::size_t kColumns = 7;
  // Counts the leading columns set flush right; it has to change with the order of the titles and
  // cells below.
  constexpr std::size_t kNumbers = 5;
  using Row = std::array<std::string, kColumns>;
  std::vector<Row> rows = {
      {"#", "first sector", "sectors", "byte offset", "byte length", "holds", "type"}};
  for (const Partition& p : table.partitions) {
    rows.push_back({std::to_string(p.number), std::to_string(p.firstSector),
                    std::to_string(p.sectorCount), std::to_string(table.OffsetOf(p)),
                    std::to_string(table.LengthOf(p)), VolumeKindName(p.holds),
                    PartitionTypeText(table, p)});
  }
  // Starts at zeros; the title row is measured too, so no column is narrower than its title.
  std::array<std::size_t, kColumns> width{};
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      width[c] = std::max(width[c], row[c].size());
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < kColumns; ++c) {
      // The width is the maximum over these same rows, so the unsigned subtraction cannot wrap.
      const std::string pad(width[c] - row[c].size(), ' ');
      line += "  ";
      // The last column gets no padding, which would only leave blanks at the end of the line.
      line += c < kNumbers ? pad + row[c] : row[c] + (c + 1 < kColumns ? pad : "");
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace fatextents::tool
