// Building the tool's JSON documents.
#include "output/json_output.h"

#include "output/utf8.h"

namespace fatextents::tool {

namespace {

// A node's path as the documents hold it: valid UTF-8.
std::string JsonPath(const VolumeModel& model, std::size_t node) {
  return ValidUtf8(NodePath(model, node));
}

// item, the object of a node, with "name_hex" last when the node's name did
// not decode whole: its bytes as the volume stores them, in hex.
Json WithNameHex(const VolumeModel& model, std::size_t node, Json item) {
  const std::string_view raw = model.RawNameOf(node);
  if (!raw.empty()) {
    item["name_hex"] = HexBytes(raw);
  }
  return item;
}

}  // namespace

Json VolumeDocument(const std::string& volume, const VolumeLocation& location) {
  Json doc;
  doc["volume"] = ValidUtf8(volume);
  doc["partition"] = location.partition.has_value() ? Json(*location.partition) : Json(nullptr);
  doc["offset"] = location.offset;
  return doc;
}

Json RunsJson(const std::string& volume, const VolumeLocation& location,
              const std::vector<FileRuns>& files, const std::vector<PathError>& errors) {
  Json doc = VolumeDocument(volume, location);
  doc["files"] = Json::array();
  for (const FileRuns& file : files) {
    Json item;
    item["path"] = ValidUtf8(file.path);
    item["short_path"] = ValidUtf8(file.shortPath);
    if (!file.lossyShortPath.empty()) {
      item["short_path_hex"] = HexBytes(file.lossyShortPath);
    }
    item["first_cluster"] = file.firstCluster;
    item["fragments"] = file.extents.size();
    item["extents"] = Json::array();
    for (const auto& [start, count] : file.extents) {
      item["extents"].push_back({start, count});
    }
    item["byte_ranges"] = Json::array();
    for (const auto& [offset, length] : file.byteRanges) {
      item["byte_ranges"].push_back({offset, length});
    }
    if (file.rootRegion.has_value()) {
      item["root_region"] = {{"first_sector", file.rootRegion->firstSector},
                             {"sectors", file.rootRegion->sectors},
                             {"offset", file.rootRegion->offset},
                             {"length", file.rootRegion->length}};
    }
    doc["files"].push_back(std::move(item));
  }
  doc["errors"] = Json::array();
  for (const PathError& error : errors) {
    doc["errors"].push_back({{"path", ValidUtf8(error.path)}, {"message", error.message}});
  }
  return doc;
}

Json ReportJson(const std::string& volume, const VolumeLocation& location, const VolumeModel& model,
                const VolumeAnalysis& analysis) {
  const fatview::Geometry& l = model.layout;
  const auto& nodes = model.nodes;
  Json doc = VolumeDocument(volume, location);
  doc["fat_type"] = l.FatBits() == 32 ? "FAT32" : "FAT16";
  doc["geometry"] = {
      {"bytes_per_sector", l.bytesPerSector},
      {"sectors_per_cluster", l.sectorsPerCluster},
      {"cluster_bytes", l.ClusterBytes()},
      {"reserved_sectors", l.reservedSectors},
      {"fats", l.numFats},
      {"sectors_per_fat", l.sectorsPerFat},
      {"root_entries", l.rootEntryCount},
      {"root_cluster", l.rootCluster},
      {"first_data_sector", l.firstDataSector},
      {"total_sectors", l.totalSectors},
      {"cluster_count", l.clusterCount},
  };
  doc["clusters"] = {{"total", l.clusterCount},
                     {"used", analysis.clustersUsed},
                     {"free", analysis.clustersFree},
                     {"bad", analysis.clustersBad},
                     {"lost", analysis.clustersLost}};
  doc["files"] = analysis.files;
  doc["directories"] = analysis.directories;
  doc["files_with_clusters"] = analysis.filesWithClusters;
  doc["fragmented_files"] = analysis.fragmentedFiles;
  doc["fragmented_share"] = analysis.FragmentedShare();
  doc["fragmented_directories"] = analysis.fragmentedDirectories;
  doc["average_fragments"] = analysis.AverageFragments();
  doc["free_runs"] = {
      {"count", analysis.freeRuns},
      {"largest",
       {{"start", analysis.largestFreeRun.start}, {"clusters", analysis.largestFreeRun.count}}}};
  doc["most_fragmented"] = Json::array();
  for (const std::size_t i : analysis.mostFragmented) {
    doc["most_fragmented"].push_back(WithNameHex(model, i,
                                                 {{"path", JsonPath(model, i)},
                                                  {"directory", nodes[i].isDirectory},
                                                  {"fragments", analysis.chains[i].fragments},
                                                  {"clusters", analysis.chains[i].clusters}}));
  }
  doc["size_mismatches"] = Json::array();
  for (const SizeMismatch& m : analysis.sizeMismatches) {
    doc["size_mismatches"].push_back(WithNameHex(model, m.node,
                                                 {{"path", JsonPath(model, m.node)},
                                                  {"size", nodes[m.node].size},
                                                  {"clusters_needed", m.clustersNeeded},
                                                  {"clusters_in_chain", m.clustersInChain}}));
  }
  doc["broken_chains"] = Json::array();
  for (const std::size_t i : analysis.brokenChains) {
    const ChainInfo& c = analysis.chains[i];
    doc["broken_chains"].push_back(WithNameHex(model, i,
                                               {{"path", JsonPath(model, i)},
                                                {"end", ChainEndName(c.end)},
                                                {"clusters", c.clusters},
                                                {"last_cluster", c.lastCluster},
                                                {"value", c.stopValue}}));
  }
  doc["cross_links"] = Json::array();
  for (const CrossLink& x : analysis.crossLinks) {
    Json link = {{"paths", {JsonPath(model, x.first), JsonPath(model, x.second)}},
                 {"clusters", x.clusters},
                 {"first_shared", x.firstShared}};
    const std::string_view first = model.RawNameOf(x.first);
    const std::string_view second = model.RawNameOf(x.second);
    if (!first.empty() || !second.empty()) {
      // One for each path, null for a name that decoded whole.
      link["names_hex"] = {first.empty() ? Json() : Json(HexBytes(first)),
                           second.empty() ? Json() : Json(HexBytes(second))};
    }
    doc["cross_links"].push_back(std::move(link));
  }
  doc["lost_chains"] = Json::array();
  for (const LostChain& lost : analysis.lostChains) {
    doc["lost_chains"].push_back(
        {{"start", lost.start}, {"clusters", lost.clusters}, {"circular", lost.circular}});
  }
  doc["walk_errors"] = Json::array();
  for (const WalkError& e : model.walkErrors) {
    doc["walk_errors"].push_back(ValidUtf8(WalkErrorText(model, e)));
  }
  return doc;
}

std::string DumpJson(const Json& doc) {
  // Every string went in as valid UTF-8; should one have slipped through
  // unchecked, it gets U+FFFD rather than costing the whole document.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace fatextents::tool
