// The ordered parallel writer of `fatextents files`: entries recorded in the
// walk's order into batches, a round of batches at a time put into text on
// worker threads while the walk fills the next round, and the text written
// in the walk's order. What it holds is two rounds, whatever the number of
// files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fatview/code_page.h"
#include "model/cluster_array.h"
#include "model/volume_model.h"
#include "output/files_appender.h"
#include "output/files_writer.h"
#include "parallel/worker_pool.h"
#include "parallel/workers.h"
#include "walk/node_paths.h"

namespace fatextents::tool {

// Entries of one batch, which one worker puts into text at a time, and how
// many batches make a round.
inline constexpr std::size_t kBatchEntries = 512;
inline constexpr std::size_t kBatchesPerRound = 16;
// The most runs a batch holds, and one entry of it: an entry of more runs
// than fit is not held but written from its chain, a block of runs at a
// time, when its batch is written.
inline constexpr std::size_t kBatchRuns = std::size_t{1} << 16;
inline constexpr std::size_t kEntryRuns = std::size_t{1} << 14;

// One entry of a batch, its names kept in the batch's own string.
struct BatchEntry {
  std::uint32_t directory = 0;  // in FileBatch::directories
  std::uint32_t nameOffset = 0;
  std::uint32_t nameLength = 0;
  std::uint32_t rawLength = 0;    // after the name: its bytes as stored, when it lost some
  std::uint32_t shortOffset = 0;  // DIR_Name, 11 bytes, unless root
  std::size_t runsEnd = 0;        // where its runs end in FileBatch::runs
  // Its runs are not in FileBatch::runs, but the chain's first
  // chainClusters clusters, which make chainRuns runs.
  bool held = true;
  std::uint32_t chainClusters = 0;
  std::uint32_t chainRuns = 0;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
  EntryStamps stamps;
  bool hasStamps = false;
  bool isDirectory = false;
  bool root = false;
  bool first = false;  // the first entry of the whole output
  bool deleted = false;
  // Of a deleted entry, whose runs are the clusters a contiguous allocation
  // would take (FileRecord::contiguous): whether the first is free now.
  bool contiguousFree = false;
  std::uint32_t contiguousLeft = 0;  // and the clusters past those runs

  std::string_view Name(std::string_view names) const {
    return names.substr(nameOffset, nameLength);
  }
  std::string_view Raw(std::string_view names) const {
    return names.substr(nameOffset + nameLength, rawLength);
  }
  std::string_view ShortName(std::string_view names) const {
    return names.substr(shortOffset, kDirNameBytes);
  }
};

// A batch of the output: its entries, the paths of their directories and
// their runs, then its text.
struct FileBatch {
  std::vector<std::shared_ptr<const NodePaths>> directories;  // of the entries
  std::string names;
  std::vector<BatchEntry> entries;
  std::vector<ClusterRun> runs;
  OutputText text;
  // The entries not held, each with where its text goes in text.
  std::vector<std::pair<std::size_t, std::size_t>> unheld;

  void Clear() {
    directories.clear();
    names.clear();
    entries.clear();
    runs.clear();
    unheld.clear();
  }
};

// The text of both rounds' batches in one block of huge pages where the
// system has them. Fresh pages cost far more than the bytes written into them
// (the kernel zeroes each at its first write, and a virtual machine's host
// may back it only then): the block is touched on a thread of its own while
// the FAT is read, rather than in the first rounds on every worker at once.
class RoundsText {
 public:
  RoundsText() : text_(2 * kBatchesPerRound * kTextBytes) {}
  ~RoundsText() { stop_.store(true, std::memory_order_relaxed); }
  RoundsText(const RoundsText&) = delete;
  RoundsText& operator=(const RoundsText&) = delete;

  // Touches the block on a thread of its own, where there are CPUs to spare,
  // until the text is wanted: a small volume's listing does not wait for
  // pages it never writes, and what is left is touched as it is written.
  void Warm();

  // Stops the touching, and gives each batch of both rounds its room; the
  // text the batches hold is dropped. Once, before the first text.
  void GiveRoom(std::vector<FileBatch>& filling, std::vector<FileBatch>& writing);

 private:
  static constexpr std::size_t kTextBytes = std::size_t{256} << 10;  // a batch's

  std::vector<char, ZeroPageAllocator<char>> text_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  BackgroundTask warming_;  // last: waited for before the block goes
};

class OrderedFileWriter {
 public:
  // The batches' text goes into room and is put together by writer, paths
  // in the forms text (terminal-escaped) or plain need, names read in page;
  // the runs of entries not held are walked again over fat.
  OrderedFileWriter(RoundsText& room, const fatview::CodePage& page, const FilesWriter& writer,
                    bool text, const ClusterArray<std::uint32_t>& fat);

  // Records an entry whose paths start with those of directory; true when
  // the round is full and Dispatch is due.
  // stamps may be nullptr (the FAT32 root); deleted marks a free entry.
  bool Add(std::string_view name, std::string_view raw, std::string_view shortName,
           std::uint32_t size, std::uint32_t firstCluster, bool isDirectory, bool root,
           const std::shared_ptr<const NodePaths>& directory, bool first,
           const EntryStamps* stamps = nullptr, bool deleted = false);

  // Ends the round being filled: when it holds entries and ready() (called
  // once per round, on this thread) says the output goes on, prepare is
  // called on each of its batches in order (on this thread), the round
  // before is written in order once its text is whole, and this round is
  // handed to the workers. A closed standard output stops the text; the
  // rounds are still walked for the exit status.
  void Dispatch(const std::function<bool()>& ready, const std::function<void(FileBatch&)>& prepare);

 private:
  void PutTogether(FileBatch& batch, PathJoiner& joiner, NodePaths& paths) const;
  // Writes a batch's text, and the text of its entries not held between.
  void WriteBatch(const FileBatch& batch);

  const fatview::CodePage& page_;
  const FilesWriter& writer_;
  PathForms forms_;
  const ClusterArray<std::uint32_t>& fat_;
  RoundsText& room_;
  std::vector<FileBatch> filling_ = std::vector<FileBatch>(kBatchesPerRound);
  std::vector<FileBatch> writing_ = std::vector<FileBatch>(kBatchesPerRound);
  std::size_t full_ = 0;          // batches of filling_ full
  std::size_t writingCount_ = 0;  // batches of writing_ being put into text
  // Putting text together is work for the CPU alone, with no read or
  // shared memory to wait for: it takes up to eight threads; on one CPU,
  // none, and each round's text is put together on this thread.
  WorkerPool textWorkers_;
};

}  // namespace fatextents::tool
