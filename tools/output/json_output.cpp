// Building the tool's JSON documents.
#include "output/json_output.h"

#include "output/file_object.h"
#include "output/file_system_name.h"
#include "output/files_appender.h"
#include "output/health_json.h"
#include "output/shown_path.h"
#include "text/utf8.h"

namespace fatextents::tool {

namespace {

// A node as report's lists name it: the keys it shares with the file object
// (path, name_hex, directory, size, first_cluster); the list adds its own.
Json FileReference(const VolumeModel& model, std::size_t node) {
  // node indexes model.nodes directly, so it must be a real node. Markers such as kRootRegion have
  // to be sorted out by the caller, as WalkErrorObject does.
  const FileNode& n = model.nodes[node];
  Json item;
  item["path"] = ValidUtf8(PlainPath(model, node));
  const std::string_view raw = model.RawNameOf(node);
  // The key is left out, not set to null, when there are no raw bytes to show.
  if (!raw.empty()) {
    item["name_hex"] = HexBytes(raw);
  }
  item["directory"] = n.isDirectory;
  item["size"] = n.Size();
  item["first_cluster"] = n.firstCluster;
  return item;
}

// What the report says only of an exFAT volume.
Json ExFatObject(const VolumeModel& model) {
  // Needs model.exFat to hold a value; ReportJson checks that before it calls.
  const ExFatFacts& x = *model.exFat;
  Json doc;
  // The high byte is the major number and the low byte the minor, padded to two decimal digits:
  // 0x0100 gives "1.00" and 0x010A gives "1.10".
  doc["revision"] = std::to_string(x.fileSystemRevision >> 8) + "." +
                    (((x.fileSystemRevision & 0xFFu) < 10) ? "0" : "") +
                    std::to_string(x.fileSystemRevision & 0xFFu);
  doc["volume_dirty"] = x.volumeDirty;
  doc["media_failure"] = x.mediaFailure;
  // 0xFF is no percentage but the mark for an unknown one, so it becomes null.
  doc["percent_in_use"] = x.percentInUse == 0xFF ? Json(nullptr) : Json(x.percentInUse);
  doc["label"] = ValidUtf8(x.label);
  doc["sector_count"] = x.volumeLength;
  Json& problems = doc["volume_problems"] = Json::array();
  for (const std::string& p : x.volumeProblems) {
    problems.push_back(p);
  }
  Json& entries = doc["entry_problems"] = Json::array();
  for (const ExFatFacts::EntryProblem& e : x.entryProblems) {
    entries.push_back(ErrorObject(e.message, NodePath(model, e.node), model.RawNameOf(e.node)));
  }
  // "files" starts as an array so that a volume without such files shows an empty list. The count
  // is of clusters, not of the files listed.
  Json held = {{"cluster_count", x.heldButFree}, {"files", Json::array()}};
  for (const std::uint32_t node : x.heldButFreeNodes) {
    held["files"].push_back(FileReference(model, node));
  }
  doc["held_but_free"] = std::move(held);
  return doc;
}

// Two values of error.node are markers and not indexes, so both are tested before a path is built.
// An error of the whole volume gets no path; one of the root region gets "/" and no raw name.
Json WalkErrorObject(const VolumeModel& model, const WalkError& error) {
  if (error.node == kWholeVolume) {
    return ErrorObject(error.message);
  }
  if (error.node == kRootRegion) {
    return ErrorObject(error.message, "/");
  }
  return ErrorObject(error.message, PlainPath(model, error.node), model.RawNameOf(error.node));
}

}  // namespace

Json VolumeDocument(const std::string& volume, const VolumeLocation& location) {
  Json doc;
  doc["volume"] = ValidUtf8(volume);
  // Both arms are made Json because a conditional needs one common type, and a number and nullptr
  // have none.
  doc["partition"] = location.partition.has_value() ? Json(*location.partition) : Json(nullptr);
  doc["offset"] = location.offset;
  return doc;
}

Json FileObject(const FileRecord& file, const fatview::Geometry& layout,
                std::uint64_t volumeOffset) {
  // The one writer of the object is the streaming one; a document built
  // here takes it back as the writer put it.
  OutputText text;
  AppendFileObject(file, RangeLayout::Of(layout, volumeOffset), &text);
  // Parsing into the ordered Json keeps the keys in the order the writer gave them. Text that is
  // not valid JSON would throw here.
  return Json::parse(text.view());
}

// An absent path and an empty one differ: the first leaves the key out, the second writes an empty
// string. rawName counts only beside a path; without one it is dropped.
Json ErrorObject(std::string_view message, std::optional<std::string_view> path,
                 std::string_view rawName) {
  Json item;
  item["message"] = ValidUtf8(message);
  if (path.has_value()) {
    item["path"] = ValidUtf8(*path);
    if (!rawName.empty()) {
      item["name_hex"] = HexBytes(rawName);
    }
  }
  return item;
}

// Built from the request and not from a VolumeLocation, since the command may have stopped before
// the volume was located. So "offset" can be null here, while VolumeDocument always has a number.
Json ErrorDocument(const std::string& volume, const VolumeRequest& request,
                   std::string_view message) {
  Json doc;
  doc["volume"] = ValidUtf8(volume);
  doc["partition"] = request.partition.has_value() ? Json(*request.partition) : Json(nullptr);
  doc["offset"] = request.offset.has_value() ? Json(*request.offset) : Json(nullptr);
  doc["errors"] = Json::array({ErrorObject(message)});
  return doc;
}

// Keys appear in the order they are first assigned, so moving a block moves its key in the output.
// The lists are present even when empty; "health" and "exfat" are left out when they do not apply.
Json ReportJson(const std::string& volume, const VolumeLocation& location, const VolumeModel& model,
                const VolumeAnalysis& analysis, const HealthSection* health) {
  const fatview::Geometry& l = model.layout;
  Json doc = VolumeDocument(volume, location);
  doc["fat_type"] = FileSystemName(l, model.exFat.has_value());
  doc["geometry"] = {
      {"bytes_per_sector", l.bytesPerSector},
      {"sectors_per_cluster", l.sectorsPerCluster},
      {"cluster_bytes", l.ClusterBytes()},
      {"reserved_sector_count", l.reservedSectors},
      {"fat_count", l.numFats},
      {"sectors_per_fat", l.sectorsPerFat},
      {"root_entry_count", l.rootEntryCount},
      {"root_cluster", l.rootCluster},
      {"first_data_sector", l.firstDataSector},
      {"sector_count", l.totalSectors},
      {"cluster_count", l.clusterCount},
  };
  doc["cluster_counts"] = {
      {"total", l.clusterCount},       {"used", analysis.clustersUsed},
      {"free", analysis.clustersFree}, {"bad", analysis.clustersBad},
      {"lost", analysis.clustersLost}, {"unreadable", analysis.clustersUnreadable}};
  doc["file_count"] = analysis.files;
  doc["directory_count"] = analysis.directories;
  doc["allocated_file_count"] = analysis.filesWithClusters;
  doc["fragmented_file_count"] = analysis.fragmentedFiles;
  doc["fragmented_share"] = analysis.FragmentedShare();
  doc["fragmented_directory_count"] = analysis.fragmentedDirectories;
  doc["average_fragments"] = analysis.AverageFragments();
  doc["free_space"] = {
      {"run_count", analysis.freeRuns},
      {"largest_run", analysis.largestFreeRun.count == 0
                          ? Json(nullptr)
                          : Json({{"start", analysis.largestFreeRun.start},
                                  {"cluster_count", analysis.largestFreeRun.count}})}};
  // Added to the "free_space" object made above, as its last key. The reference, like those of the
  // lists below, is good only until doc gets its next key, because the ordered Json may then move
  // its members. Fill each list before starting another.
  Json& sizes = doc["free_space"]["run_sizes"] = Json::array();
  for (std::size_t k = 0; k < FreeRunSizes::kClasses; ++k) {
    if (analysis.freeRunSizes.runs[k] != 0) {
      // Class k covers runs of 2^k up to 2^(k+1) - 1 clusters: k = 0 is exactly 1, k = 3 is 8 to
      // 15. The one is widened to 64 bits before the shift so that high classes do not overflow.
      // Classes without runs are skipped.
      const std::uint64_t low = std::uint64_t{1} << k;
      sizes.push_back({{"min_clusters", low},
                       {"max_clusters", 2 * low - 1},
                       {"run_count", analysis.freeRunSizes.runs[k]},
                       {"cluster_count", analysis.freeRunSizes.clusters[k]}});
    }
  }
  if (health != nullptr) {
    doc["health"] = HealthJson(*health, model);
  }
  Json& mostFragmented = doc["most_fragmented"] = Json::array();
  // The same index serves model.nodes and analysis.chains, so the two must stay parallel; the
  // broken chains below rely on this too.
  for (const std::size_t i : analysis.mostFragmented) {
    Json item = FileReference(model, i);
    item["fragments"] = analysis.chains[i].fragments;
    item["cluster_count"] = analysis.chains[i].clusters;
    mostFragmented.push_back(std::move(item));
  }
  Json& mismatches = doc["size_mismatches"] = Json::array();
  for (const SizeMismatch& m : analysis.sizeMismatches) {
    Json item = FileReference(model, m.node);
    item["needed_cluster_count"] = m.clustersNeeded;
    item["chain_cluster_count"] = m.clustersInChain;
    mismatches.push_back(std::move(item));
  }
  Json& broken = doc["broken_chains"] = Json::array();
  for (const std::size_t i : analysis.brokenChains) {
    const ChainInfo& c = analysis.chains[i];
    Json item = FileReference(model, i);
    // How the chain stopped, with the cluster it stopped at and the value found there, so that a
    // reader can look up the entry.
    item["end"] = ChainEndName(c.end);
    item["cluster_count"] = c.clusters;
    item["last_cluster"] = c.lastCluster;
    item["value"] = c.stopValue;
    broken.push_back(std::move(item));
  }
  Json& crossLinks = doc["cross_links"] = Json::array();
  for (const CrossLink& x : analysis.crossLinks) {
    // One entry per pair of files, with the number of clusters they share and the first of them.
    crossLinks.push_back(
        {{"files", Json::array({FileReference(model, x.first), FileReference(model, x.second)})},
         {"shared_cluster_count", x.clusters},
         {"first_shared", x.firstShared}});
  }
  Json& lost = doc["lost_chains"] = Json::array();
  // Lost chains have no node to refer to, so they are named by their start cluster alone.
  for (const LostChain& chain : analysis.lostChains) {
    lost.push_back(
        {{"start", chain.start}, {"cluster_count", chain.clusters}, {"circular", chain.circular}});
  }
  Json& walkErrors = doc["walk_errors"] = Json::array();
  for (const WalkError& e : model.walkErrors) {
    walkErrors.push_back(WalkErrorObject(model, e));
  }
  if (model.exFat.has_value()) {
    doc["exfat"] = ExFatObject(model);
  }
  return doc;
}

std::string DumpJson(const Json& doc) {
  // Every string went in as valid UTF-8; should one have slipped through
  // unchecked, it gets U+FFFD rather than costing the whole document.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace fatextents::tool
