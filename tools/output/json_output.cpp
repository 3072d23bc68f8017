// Building the tool's JSON documents.
#include "output/json_output.h"

namespace fatextents::tool {

Json VolumeDocument(const std::string& volume, const VolumeLocation& location) {
  Json doc;
  doc["volume"] = volume;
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
    item["path"] = file.path;
    item["short_path"] = file.shortPath;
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
    doc["files"].push_back(std::move(item));
  }
  doc["errors"] = Json::array();
  for (const PathError& error : errors) {
    doc["errors"].push_back({{"path", error.path}, {"message", error.message}});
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
    doc["most_fragmented"].push_back({{"path", NodePath(model, i)},
                                      {"directory", nodes[i].isDirectory},
                                      {"fragments", analysis.chains[i].fragments},
                                      {"clusters", analysis.chains[i].clusters}});
  }
  doc["size_mismatches"] = Json::array();
  for (const SizeMismatch& m : analysis.sizeMismatches) {
    doc["size_mismatches"].push_back({{"path", NodePath(model, m.node)},
                                      {"size", nodes[m.node].size},
                                      {"clusters_needed", m.clustersNeeded},
                                      {"clusters_in_chain", m.clustersInChain}});
  }
  doc["broken_chains"] = Json::array();
  for (const std::size_t i : analysis.brokenChains) {
    const ChainInfo& c = analysis.chains[i];
    doc["broken_chains"].push_back({{"path", NodePath(model, i)},
                                    {"end", ChainEndName(c.end)},
                                    {"clusters", c.clusters},
                                    {"last_cluster", c.lastCluster},
                                    {"value", c.stopValue}});
  }
  doc["cross_links"] = Json::array();
  for (const CrossLink& x : analysis.crossLinks) {
    doc["cross_links"].push_back({{"paths", {NodePath(model, x.first), NodePath(model, x.second)}},
                                  {"clusters", x.clusters},
                                  {"first_shared", x.firstShared}});
  }
  doc["lost_chains"] = Json::array();
  for (const LostChain& lost : analysis.lostChains) {
    doc["lost_chains"].push_back(
        {{"start", lost.start}, {"clusters", lost.clusters}, {"circular", lost.circular}});
  }
  doc["walk_errors"] = Json::array();
  for (const WalkError& e : model.walkErrors) {
    doc["walk_errors"].push_back(WalkErrorText(model, e));
  }
  return doc;
}

}  // namespace fatextents::tool
