// The tool's walk of a whole volume: one read of the FAT, then every
// directory once, cluster by cluster.
#include "volume_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fatextents::tool {

OpenedVolume::~OpenedVolume() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

bool OpenedVolume::Open(const std::string& path, std::string* error) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg)
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  source_ = std::make_unique<fatview::FdByteSource>(fd_);
  serving_ = std::make_unique<FatServingSource>(*source_);
  std::string reason;
  if (!volume_.Open(*serving_, &reason)) {
    if (volume_.lastFailure() == fatview::Failure::kRead) {
      *error = path + ": cannot read the boot sector: " + reason;
    } else {
      *error = path + ": not a FAT16/FAT32 volume: " + reason;
    }
    return false;
  }
  if (volume_.geometry().type == fatview::FatType::kFat12) {
    *error = path + ": FAT12 not supported (only FAT16 and FAT32 volumes)";
    return false;
  }
  return true;
}

VolumeLayout OpenedVolume::Layout() const {
  const fatview::Geometry& g = volume_.geometry();
  VolumeLayout layout;
  layout.fatBits = g.type == fatview::FatType::kFat32 ? 32 : 16;
  layout.bytesPerSector = g.bytesPerSector;
  layout.sectorsPerCluster = g.sectorsPerCluster;
  layout.reservedSectors = g.reservedSectors;
  layout.numFats = g.numFats;
  layout.sectorsPerFat = g.sectorsPerFat;
  layout.rootEntryCount = g.rootEntryCount;
  layout.rootCluster = g.rootCluster;
  layout.firstDataSector = g.firstDataSector;
  layout.totalSectors = g.totalSectors;
  layout.clusterCount = g.clusterCount;
  return layout;
}

bool LoadVolumeModel(OpenedVolume& volume, VolumeModel* model, const WalkProgress& progress,
                     std::string* error) {
  fatview::Volume& view = volume.view();
  model->layout = volume.Layout();
  VolumeLayout& layout = model->layout;
  model->nodes.clear();
  model->walkErrors.clear();

  std::string reason;
  std::uint64_t used = 0;  // the progress bar's whole
  if (!ReadFat(volume.source(), layout, &model->fat, &used, &reason)) {
    *error = reason;
    return false;
  }
  if (model->fat.size() < static_cast<std::size_t>(layout.clusterCount) + 2) {
    // A FAT too short for the data region: the clusters it has no entry for
    // cannot be allocated, so the model ends where the FAT does.
    std::string text = "the FAT has entries for ";
    text += std::to_string(model->fat.size() < 2 ? 0 : model->fat.size() - 2);
    text += " of ";
    text += std::to_string(layout.clusterCount);
    text += " clusters";
    model->walkErrors.push_back(std::move(text));
    model->fat.resize(std::max<std::size_t>(model->fat.size(), 2));
    layout.clusterCount = static_cast<std::uint32_t>(model->fat.size() - 2);
  }
  // The view follows directory chains one FAT sector at a time; it gets them
  // from the entries just read rather than from the volume a second time, and
  // so needs no FAT copy of its own.
  volume.serving().Serve(static_cast<std::uint64_t>(layout.reservedSectors) * layout.bytesPerSector,
                         &model->fat, layout.fatBits);

  const std::uint64_t clusterBytes = layout.ClusterBytes();
  std::uint64_t done = 0;

  // Directories to list: (node, first cluster); the root is (kNoParent, 0).
  // A node's name is its own, its path put together only when printed; the
  // FAT16 root has no node, so the names of its entries start with "/".
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
  pending.emplace_back(kNoParent, 0);
  std::unordered_set<std::uint32_t> listed;
  if (layout.fatBits == 32) {
    model->nodes.push_back({"/", layout.rootCluster, 0, true});
    listed.insert(layout.rootCluster);
    pending.back().first = 0;
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> children;
  while (!pending.empty()) {
    const std::uint32_t parent = pending.back().first;
    const std::uint32_t first = pending.back().second;
    pending.pop_back();
    children.clear();
    const bool whole = view.ListDirectory(
        first,
        [&](const fatview::DirEntry& entry) {
          if (entry.IsDotEntry() || entry.IsVolumeLabel()) {
            return true;
          }
          const auto index = static_cast<std::uint32_t>(model->nodes.size());
          FileNode& node = model->nodes.emplace_back();
          if (parent == kNoParent) {
            node.name.push_back('/');
          }
          if (entry.longName.empty()) {
            node.name += entry.CaseFlaggedShortName();
          } else {
            node.name += entry.longName;
          }
          node.firstCluster = entry.firstCluster;
          node.size = entry.fileSize;
          node.isDirectory = entry.IsDirectory();
          node.parent = parent;
          if (node.isDirectory) {
            ++done;
            if (entry.firstCluster != 0 && !listed.insert(entry.firstCluster).second) {
              std::string text = NodePath(*model, index);
              text += ": leads back to a directory already listed";
              model->walkErrors.push_back(std::move(text));
            } else if (entry.firstCluster != 0) {
              children.emplace_back(index, entry.firstCluster);
            }
          } else {
            done += (entry.fileSize + clusterBytes - 1) / clusterBytes;
          }
          return true;
        },
        &reason);
    if (!whole) {
      std::string text = parent == kNoParent ? std::string("/") : NodePath(*model, parent);
      text += ": ";
      text += reason;
      model->walkErrors.push_back(std::move(text));
    }
    if (progress) {
      progress(done < used ? done : used, used);
    }
    // Visit children in on-disk order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  volume.serving().Serve(0, nullptr, layout.fatBits);
  return true;
}

}  // namespace fatextents::tool
