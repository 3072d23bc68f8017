// The walk's one read of the first FAT: read once from the volume in slices
// and decoded into the model's entries, which the volume view follows
// directory chains through, so that the FAT leaves the disk once for the
// whole walk and is held in memory once. The read runs on a thread of its
// own while the directories are listed: until the slice of an entry is in,
// the view reads that entry's FAT sector itself, as it does without a copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fatview/byte_source.h"
#include "fatview/fat_lookup.h"
#include "model/volume_model.h"
#include "parallel/workers.h"

namespace fatextents::tool {

// The FAT read on a thread of its own, its entries handed to the view as
// soon as their slice is in.
class FatReader final : public fatview::FatEntries {
 public:
  FatReader() = default;
  ~FatReader() override = default;  // waits for the read (task_)
  FatReader(const FatReader&) = delete;
  FatReader& operator=(const FatReader&) = delete;

  // Sizes *entries (which must outlive the reader) and starts the read, on a
  // BackgroundTask; where no thread can be started, the FAT is small, or
  // useThread is false (a process given one CPU), reads the whole FAT before
  // it returns. source must allow reads from two threads at once (pread
  // does). After each slice, read(bytes read so far, Bytes()) is called, on
  // the reading thread.
  void Start(fatview::ByteSource& source, const fatview::Geometry& layout,
             ClusterArray<std::uint32_t>* entries, bool useThread = true,
             std::function<void(std::uint64_t bytesRead, std::uint64_t bytes)> read = {});
  // Waits for the read to end. False, with *error, when it failed; throws
  // what the read threw on its thread (std::bad_alloc).
  bool Finish(FatCounts* counts, std::string* error);

  // Whether the whole FAT is in, and then its data clusters that are not
  // free (for a progress bar while the walk goes on).
  bool Done() const { return done_.load(std::memory_order_acquire); }
  std::uint64_t ClustersInUse() const;
  // The bytes of the FAT that the read reads, once Start has sized it.
  std::uint64_t Bytes() const;

  // The view's question: the entry, once its slice is in. False when it is
  // not in yet, when the FAT holds no such entry, or when the read failed;
  // the view then reads the entry from the volume.
  bool Entry(std::uint32_t cluster, std::uint32_t* value) override;

 private:
  void Run();

  fatview::ByteSource* source_ = nullptr;
  fatview::Geometry layout_;
  ClusterArray<std::uint32_t>* entries_ = nullptr;
  // Entries read so far; kFailed once a read failed.
  std::atomic<std::size_t> ready_{0};
  std::atomic<bool> done_{false};  // set once counts_ holds the counts
  FatCounts counts_;
  std::function<void(std::uint64_t, std::uint64_t)> read_;
  std::string error_;
  bool ok_ = false;

  static constexpr std::size_t kFailed = ~std::size_t{0};

  // Last, so that its thread is waited for before the members it writes go.
  BackgroundTask task_;
};

// A FAT too short for the data region (entries of it, entries 0 and 1
// counted): the clusters it has no entry for cannot be allocated, so the
// walk ends where the FAT does. Cuts layout's clusterCount to the clusters
// it has entries for and says so ("the FAT has entries for N of M
// clusters"); an empty string, and layout as it was, when it is long enough.
std::string CutToFat(std::size_t entries, fatview::Geometry* layout);

}  // namespace fatextents::tool
