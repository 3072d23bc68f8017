// The rounds of `files`' output: recorded, put into text on the workers,
// written in order.
#include "output/ordered_file_writer.h"

#include <string>

#include "analysis/chain_runs.h"
#include "output/output_stream.h"
#include "parallel/workers.h"
#include "text/utf8.h"

namespace fatextents::tool {

namespace {

// Sets every field of *record from the entry of batch with these runs, its
// paths put together in paths (or its directory's, for a root). One record
// is filled again for each entry: zeroing one afresh for each (a rep stos
// of its 160 bytes) was the largest part of what the times added to
// `files` (bench/ab.py --commands files, tree-200k).
void FillRecord(const FileBatch& batch, const BatchEntry& e, std::span<const ClusterRun> runs,
                PathJoiner& joiner, NodePaths& paths, FileRecord* record) {
  const std::string_view names(batch.names);
  const NodePaths& under = *batch.directories[e.directory];
  const NodePaths* shown = &under;
  if (!e.root) {
    // The joined paths go into the caller's paths, and record keeps only views and pointers into
    // paths, batch and e, so all three must stay unchanged until the record has been written.
    joiner.Entry(under, e.Name(names), e.ShortName(names), &paths);
    shown = &paths;
  }
  record->path = shown->path;
  record->textPath = shown->text;
  record->shortPath = shown->shortUtf8;
  record->textShortPath = shown->shortText;
  record->rawName = e.Raw(names);
  // Left empty when shortWhole is set; only otherwise do the short path's OEM bytes go along.
  record->rawShortPath = shown->shortWhole ? std::string_view() : shown->shortOem;
  record->directory = e.isDirectory;
  record->size = e.size;
  record->firstCluster = e.firstCluster;
  record->stamps = e.hasStamps ? &e.stamps : nullptr;
  record->deleted = e.deleted;
  record->contiguousFree = e.contiguousFree;
  record->contiguousLeft = e.contiguousLeft;
  // The same runs go to one of two fields: a deleted entry's are only the clusters a contiguous
  // allocation would take, so they go to contiguous and runs stays empty.
  record->runs = e.deleted ? std::span<const ClusterRun>() : runs;
  record->contiguous = e.deleted ? runs : std::span<const ClusterRun>();
  // Cleared because the record is reused; a caller with a chain to show sets it after this call.
  record->longRuns = nullptr;
}

}  // namespace

void RoundsText::Warm() {
  if (WorkerCount() > 1) {
    warming_.Start([this] {
      for (std::size_t at = 0; at < text_.size() && !stop_.load(std::memory_order_relaxed);
           at += 4096) {
        // One write per 4096 bytes is enough to have the page backed. It may store a zero because
        // no batch is given room here until GiveRoom has waited for this task.
        text_[at] = 0;
      }
    });
  }
}

void RoundsText::GiveRoom(std::vector<FileBatch>& filling, std::vector<FileBatch>& writing) {
  if (ready_) {
    return;
  }
  stop_.store(true, std::memory_order_relaxed);
  // Stopping is only a request. Without the wait, the task could still put a zero into text that a
  // worker has already written.
  warming_.Wait();
  for (std::size_t k = 0; k < kBatchesPerRound; ++k) {
    // The two rounds take alternate slots of the block: batch 3 of filling gets slot 6 and batch 3
    // of writing slot 7, each of 256 KiB.
    filling[k].text.UseBuffer(text_.data() + (2 * k) * kTextBytes, kTextBytes);
    writing[k].text.UseBuffer(text_.data() + (2 * k + 1) * kTextBytes, kTextBytes);
  }
  ready_ = true;
}

OrderedFileWriter::OrderedFileWriter(RoundsText& room, const fatview::CodePage& page,
                                     const FilesWriter& writer, bool text,
                                     const ClusterArray<std::uint32_t>& fat)
    : page_(page),
      writer_(writer),
      forms_(text ? PathForms::kText : PathForms::kPlain),
      fat_(fat),
      room_(room),
      textWorkers_(WorkerCount(8) > 1 ? WorkerCount(8) : 0) {}

bool OrderedFileWriter::Add(std::string_view name, std::string_view raw, std::string_view shortName,
                            std::uint32_t size, std::uint32_t firstCluster, bool isDirectory,
                            bool root, const std::shared_ptr<const NodePaths>& directory,
                            bool first, const EntryStamps* stamps, bool deleted) {
  // Once Add has returned true, full_ is 16 and this index would be past the end, so Dispatch must
  // run before the next Add.
  FileBatch& batch = filling_[full_];
  // Only the last directory is compared, by pointer: neighbouring entries share one slot, and a
  // directory that comes back later is stored again.
  if (batch.directories.empty() || batch.directories.back() != directory) {
    batch.directories.push_back(directory);
  }
  BatchEntry& put = batch.entries.emplace_back();
  put.directory = static_cast<std::uint32_t>(batch.directories.size() - 1);
  // The names lie end to end in the order name, raw, short name. With 100 bytes already there, a
  // name of 8 and a raw of 5 give nameOffset 100 and shortOffset 113.
  put.nameOffset = static_cast<std::uint32_t>(batch.names.size());
  put.nameLength = static_cast<std::uint32_t>(name.size());
  batch.names += name;
  put.rawLength = static_cast<std::uint32_t>(raw.size());
  batch.names += raw;
  put.shortOffset = static_cast<std::uint32_t>(batch.names.size());
  batch.names += shortName;
  put.size = size;
  put.firstCluster = firstCluster;
  put.isDirectory = isDirectory;
  put.root = root;
  put.first = first;
  put.hasStamps = stamps != nullptr;
  if (stamps != nullptr) {
    put.stamps = *stamps;
  }
  put.deleted = deleted;
  // full_ moves on only when a batch reaches its 512 entries, so true comes after 16 * 512 = 8192
  // entries.
  return batch.entries.size() == kBatchEntries && ++full_ == kBatchesPerRound;
}

void OrderedFileWriter::PutTogether(FileBatch& batch, PathJoiner& joiner, NodePaths& paths) const {
  batch.text.clear();
  std::size_t runsFrom = 0;
  FileRecord record;
  for (std::size_t k = 0; k < batch.entries.size(); ++k) {
    const BatchEntry& e = batch.entries[k];
    if (!e.held) {
      // Keeps the place in text where this entry belongs, for WriteBatch to fill. runsFrom stays
      // as it is, since the entry has no runs in batch.runs.
      batch.unheld.emplace_back(k, batch.text.size());
      continue;
    }
    // An entry's runs start where those of the held entry before it ended: runsEnd values of 3, 3
    // and 5 give runs 0 to 2, none, and 3 to 4. So runsEnd must not decrease among held entries.
    const std::span<const ClusterRun> runs(batch.runs.data() + runsFrom, e.runsEnd - runsFrom);
    runsFrom = e.runsEnd;
    FillRecord(batch, e, runs, joiner, paths, &record);
    writer_.File(record, e.first, &batch.text);
  }
}

void OrderedFileWriter::WriteBatch(const FileBatch& batch) {
  const std::string_view text = batch.text.view();
  std::size_t from = 0;
  // With 900 bytes of text and an entry not held at 400, bytes 0 to 399 go out first, then that
  // entry's own text, then the rest from 400.
  for (const auto& [k, at] : batch.unheld) {
    StandardOutput().Write(text.substr(from, at - from));
    from = at;
    // Its text goes out a block of runs at a time, as it is put together.
    const BatchEntry& e = batch.entries[k];
    PathJoiner joiner(page_, forms_);
    NodePaths paths;
    FileRecord record;
    FillRecord(batch, e, {}, joiner, paths, &record);
    ChainRuns chain(fat_, e.firstCluster, e.chainClusters, e.chainRuns);
    OutputText out;
    // Emptying out after each block keeps memory bounded however many runs the chain has; what
    // follows the last block is written after File returns.
    chain.afterBlock = [&out] {
      StandardOutput().Write(out.view());
      out.clear();
    };
    record.longRuns = &chain;
    writer_.File(record, e.first, &out);
    StandardOutput().Write(out.view());
  }
  StandardOutput().Write(text.substr(from));
}

void OrderedFileWriter::Dispatch(const std::function<bool()>& ready,
                                 const std::function<void(FileBatch&)>& prepare) {
  // Counts a partly filled last batch too: full_ of 3 with entries in filling_[3] gives 4. The
  // bound is tested first because a full round has no filling_[full_].
  const std::size_t filled = full_ + (full_ < kBatchesPerRound && !filling_[full_].entries.empty());
  const bool goesOn = filled > 0 && ready();
  if (goesOn) {
    // While the workers are still at the round before.
    for (std::size_t k = 0; k < filled; ++k) {
      prepare(filling_[k]);
    }
  }
  // The workers write into the batches of writing_, so these can be neither written out nor
  // swapped before they are done.
  textWorkers_.Wait();
  for (std::size_t k = 0; k < writingCount_; ++k) {
    WriteBatch(writing_[k]);
  }
  // The round just filled becomes the one to put into text, and the one just written is emptied
  // for the walk to fill. Its text is left alone here, as PutTogether clears it.
  filling_.swap(writing_);
  writingCount_ = 0;
  full_ = 0;
  for (FileBatch& batch : filling_) {
    batch.Clear();
  }
  if (goesOn && StandardOutput().ok()) {
    // Nobody reads on otherwise: the walk goes on for the exit status only.
    writingCount_ = filled;
    // Has to come before Post, since it drops the text the batches hold and the workers are idle
    // only until then.
    room_.GiveRoom(filling_, writing_);
    // This round's text is written by the next Dispatch, so the last round needs one more call,
    // which may come with no entries added.
    textWorkers_.Post(filled, [this](std::size_t k) {
      PathJoiner joiner(page_, forms_);
      NodePaths paths;
      PutTogether(writing_[k], joiner, paths);
    });
  }
}

}  // namespace fatextents::tool
