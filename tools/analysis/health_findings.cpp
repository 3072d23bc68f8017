// The findings of a volume's health, each decided here once.
#include "analysis/health_findings.h"

#include <algorithm>
#include <utility>

namespace fatextents::tool {

namespace {

// Room for a backup boot sector: fsck.fat makes one in sector 6, or in the
// last reserved sector of fewer.
constexpr std::uint32_t kReservedForBackup = 3;

std::string Entries(std::uint64_t n) {
  return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

}  // namespace

// Each fact is tested on its own, so one volume can yield several findings; an empty list means
// that none of the tests found anything.
std::vector<HealthFinding> HealthFindings(const VolumeHealthFacts& health,
                                          const fatview::Geometry& layout,
                                          std::uint64_t freeCounted, bool chainsDamaged) {
  const fatview::VolumeHealth& h = health.read;
  std::vector<HealthFinding> out;
  // The kind is kept as a bare pointer, so it must outlive the findings; the string literals
  // passed here do.
  auto add = [&](const char* kind, std::string message, bool repair) {
    out.push_back({kind, std::move(message), repair});
  };
  if (h.bootDirty) {
    add("boot_dirty", "the boot sector's dirty bit is set: the volume was not unmounted cleanly",
        true);
  }
  if (!h.cleanShutdown) {
    add("not_clean_shutdown",
        "FAT entry 1's clean-shutdown bit is cleared: the volume was not unmounted cleanly", true);
  }
  if (!h.noDiskError) {
    add("disk_error", "FAT entry 1's hard-error bit is cleared: a driver met a disk error", false);
  }
  for (const fatview::FatCopyCheck& copy : h.fatCopies) {
    // Copies are counted from 0 but named from 1: copy 1 is "FAT 2".
    const std::string name = "FAT " + std::to_string(copy.copy + 1);
    // A copy that cannot be read gets this finding alone, whatever its count of differences.
    if (!copy.readable) {
      add("fat_copy_unreadable", name + " cannot be read in full", true);
    } else if (copy.differing != 0) {
      add("fat_copy_differs",
          name + " differs from FAT 1 in " + Entries(copy.differing) + ", the first of cluster " +
              std::to_string(copy.firstDifference),
          true);
    }
  }
  // Only a valid FSInfo sector has its counts looked at; without a sector there is nothing to
  // report.
  switch (h.fsInfo) {
    case fatview::FsInfoState::kNone:
      break;
    case fatview::FsInfoState::kUnreadable:
      add("fsinfo_unreadable", "the FSInfo sector cannot be read", true);
      break;
    case fatview::FsInfoState::kBadSignature:
      add("fsinfo_bad_signature", "the FSInfo sector has a wrong signature", true);
      break;
    case fatview::FsInfoState::kValid:
      // All bits set is FSInfo's mark for an unknown count. It is tested first, or it would be
      // reported as a wrong count.
      if (h.fsInfoFreeCount == 0xFFFFFFFFu) {
        add("fsinfo_free_count_unset", "FSInfo's free count is not set", false);
      } else if (h.fsInfoFreeCount != freeCounted && !chainsDamaged) {
        add("fsinfo_free_count_wrong",
            "FSInfo counts " + std::to_string(h.fsInfoFreeCount) + " free clusters, the FAT " +
                std::to_string(freeCounted),
            true);
      }
      // Checked apart from the free count, so both may be reported. All bits set means that there
      // is no hint, which is no finding.
      if (h.fsInfoNextFree != 0xFFFFFFFFu && !layout.IsValidCluster(h.fsInfoNextFree)) {
        add("fsinfo_next_free_invalid",
            "FSInfo's next-free hint " + std::to_string(h.fsInfoNextFree) + " is no data cluster",
            false);
      }
      break;
  }
  // Only FAT32 keeps a backup boot sector, so its absence on FAT12 or FAT16 says nothing.
  if (layout.type == fatview::FatType::kFat32) {
    switch (h.backupBoot) {
      case fatview::BackupBootState::kNone:
        // The finding is added either way; only the need for repair depends on the room. With 32
        // reserved sectors it needs repair, with 2 it does not.
        add("backup_boot_missing", "there is no backup boot sector",
            layout.reservedSectors >= kReservedForBackup);
        break;
      case fatview::BackupBootState::kDiffers:
        add("backup_boot_differs",
            "the backup boot sector (sector " + std::to_string(h.backupBootSector) +
                ") differs from the boot sector",
            false);
        break;
      case fatview::BackupBootState::kUnreadable:
        add("backup_boot_unreadable", "the backup boot sector cannot be read", false);
        break;
      case fatview::BackupBootState::kEqual:
        break;
    }
  }
  // An image that ends exactly at the volume's end is not short. The two tests exclude each other,
  // so cut_short appears at most once.
  if (health.imageEnd < health.volumeEnd) {
    add("cut_short",
        "the image ends at byte " + std::to_string(health.imageEnd) + "; the volume needs " +
            std::to_string(health.volumeEnd),
        true);
  } else if (!h.lastSectorRead) {
    // Here the image's length would do, yet reading the last sector failed.
    add("cut_short", "the volume's last sector cannot be read", true);
  }
  return out;
}

bool NeedsRepair(const std::vector<HealthFinding>& findings) {
  // False for an empty list, and for one that holds only findings a repair leaves alone.
  return std::any_of(findings.begin(), findings.end(),
                     [](const HealthFinding& f) { return f.needsRepair; });
}

}  // namespace fatextents::tool
