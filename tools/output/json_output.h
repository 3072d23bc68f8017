// The JSON documents of the commands (`report`, `partitions`, and what
// `files` and `runs` stream), keys in the order docs/json.md gives them, and the
// pieces they share: the keys every document starts with, the file object,
// an error and the document of a command that stops.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "disk/volume_choice.h"
#include "fatview/geometry.h"
#include "model/file_runs.h"
#include "model/volume_model.h"
#include "output/file_facts.h"

namespace fatextents::tool {

using Json = nlohmann::ordered_json;

// The keys every document of an opened volume starts with: "volume" (the
// path as given), "partition" (its number, null for a bare volume or an
// offset) and "offset" (the volume's byte offset in VOLUME).
Json VolumeDocument(const std::string& volume, const VolumeLocation& location);

// The file object of runs, files and report: path, short_path, directory,
// size, first_cluster, fragments, extents, byte_ranges (FileByteRanges),
// allocated (AllocatedBytes), as AppendFileObject (file_object.h) writes it, with "name_hex" after
// path and "short_path_hex" after short_path when a name did not decode whole. Every string valid
// UTF-8. volumeOffset is where the volume lies in VOLUME.
Json FileObject(const FileRecord& file, const fatview::Geometry& layout,
                std::uint64_t volumeOffset);

// One entry of an "errors" list: {"message", "path"?, "name_hex"?}: path
// when the error is about one (a path given, a directory that could not be
// listed), name_hex when rawName is not empty (the bytes of the path's last
// name as stored, when it did not decode whole).
Json ErrorObject(std::string_view message, std::optional<std::string_view> path = std::nullopt,
                 std::string_view rawName = {});

// What a command prints with --json when it stops before its output (the
// volume cannot be opened or used): "volume", "partition" and "offset" as
// asked for (null when not), and "errors" with one ErrorObject(message).
Json ErrorDocument(const std::string& volume, const VolumeRequest& request,
                   std::string_view message);

struct HealthSection;  // health_text.h

// health, when given, becomes "health" after "free_space" (health_json.h).
Json ReportJson(const std::string& volume, const VolumeLocation& location, const VolumeModel& model,
                const VolumeAnalysis& analysis, const HealthSection* health = nullptr);

// A document as the commands print it: indented by two, a newline at the end.
std::string DumpJson(const Json& doc);

}  // namespace fatextents::tool
