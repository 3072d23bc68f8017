// The commands room: orchestration only. main.cpp parses the arguments into
// the options below (a table of commands), and each command has a file of
// its own (runs_command, report_command, map_command, partitions_command,
// files_command, with files_listing its walk's visitor, free_command) that opens, walks,
// analyses and writes, top to bottom. Every command finds its volume the
// same way (volume_options.h), and report and map open and walk it the same
// way (open_and_load_volume.h). What a command finds belongs in analysis/,
// how it reads a volume in walk/, how it prints in output/, its result types
// in model/. This header: the commands, their options and the exit statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fatextents::tool {

// The exit statuses, the same for every command, as a file system checker
// run without repairs gives them: 0 clean, 1 damage found, 2 not usable.
inline constexpr int kExitOk = 0;
// runs: a path was not found, or a file's chain disagrees with its size.
inline constexpr int kExitSomeNotFound = 1;
// report, map: the volume has damage (VolumeHasDamage, analysis/damage.h).
inline constexpr int kExitDamage = 1;
inline constexpr int kExitUsage = 2;  // a usage error, or a volume or output that cannot be opened

// What every command that opens a volume is told about it: where to find
// it and how to read its names.
struct VolumeOptions {
  std::string volume;                   // VOLUME as given
  std::optional<unsigned> partition;    // --partition N (as `partitions` numbers them)
  std::optional<std::uint64_t> offset;  // --offset BYTES
  unsigned codePage = 850;              // --codepage N: the OEM code page of 8.3 names
};

struct RunsOptions {
  VolumeOptions source;
  std::vector<std::string> paths;
  bool json = false;
  bool trace = false;
};

struct ReportOptions {
  VolumeOptions source;
  bool json = false;
  std::size_t top = 10;
};

// The most cells --cells takes: every cell is an element of its own with a
// title of up to a few hundred bytes, so a map of 2^18 cells is some tens
// of MB of SVG (a few hundred at worst), about what a browser still opens;
// more cells group fewer clusters each, not more that can be seen.
inline constexpr std::uint32_t kMostMapCells = 1u << 18;

struct MapOptions {
  VolumeOptions source;
  std::string output;
  std::uint32_t cells = 16384;
};

struct FilesOptions {
  VolumeOptions source;
  std::vector<std::string> paths;  // empty: the whole volume
  bool json = false;
  bool csv = false;
  bool deleted = false;  // the free entries of the directories walked too
};

struct FreeOptions {
  VolumeOptions source;
  bool json = false;
  bool csv = false;
};

struct PartitionsOptions {
  std::string disk;
  bool json = false;
};

int RunRunsCommand(const RunsOptions& options);
int RunReportCommand(const ReportOptions& options);
int RunMapCommand(const MapOptions& options);
int RunPartitionsCommand(const PartitionsOptions& options);
int RunFilesCommand(const FilesOptions& options);
int RunFreeCommand(const FreeOptions& options);

}  // namespace fatextents::tool
