// The health section of `fatextents report` as text.
#include "output/health_text.h"

#include <cstdint>
#include <string>

#include "output/text_format.h"
#include "text/escape.h"

namespace fatextents::tool {

namespace {

// The quotes show where the name begins and ends, so an empty one prints as "" and trailing blanks
// can be seen.
std::string Quoted(const std::string& bytes) {
  std::string text = "\"";
  text += TerminalText(bytes);
  text += '"';
  return text;
}

// FSInfo's free count and next-free hint against what the FAT holds.
std::string FsInfoText(const fatview::VolumeHealth& h, const VolumeModel& model,
                       const VolumeAnalysis& a) {
  // Shared by the outcomes that have a sector to name; kNone returns without it.
  std::string text = "sector " + std::to_string(h.fsInfoSector) + ": ";
  switch (h.fsInfo) {
    case fatview::FsInfoState::kNone:
      return "none";
    case fatview::FsInfoState::kUnreadable:
      return text + "cannot be read";
    case fatview::FsInfoState::kBadSignature:
      return text + "wrong signature";
    case fatview::FsInfoState::kValid:
      break;
  }
  // The stored count stands beside the scanned one, as in "sector 1: 500 free clusters (the FAT
  // has 498), next free from cluster 12 (in use)".
  text += h.fsInfoFreeCount == 0xFFFFFFFFu ? std::string("free count not set")
                                           : std::to_string(h.fsInfoFreeCount) + " free clusters";
  text += " (the FAT has " + std::to_string(a.clustersFree) + "), next free ";
  if (h.fsInfoNextFree == 0xFFFFFFFFu) {
    text += "not set";
  } else {
    text += "from cluster " + std::to_string(h.fsInfoNextFree);
    const std::uint32_t c = h.fsInfoNextFree;
    // The hint comes from the disk and may be any number, so it is checked before it indexes the
    // FAT. A valid cluster past the end of the entries held gets no remark.
    if (!model.layout.IsValidCluster(c)) {
      text += " (no data cluster)";
    } else if (c < model.fat.size()) {
      text += model.fat[c] == 0 ? " (free)" : " (in use)";
    }
  }
  return text;
}

// fatCopies holds the FATs after the first, each compared with FAT 1, hence the size plus one. Two
// of them may give "3: FAT 2 equals FAT 1; FAT 3 cannot be read".
std::string CopiesText(const fatview::VolumeHealth& h) {
  if (h.fatCopies.empty()) {
    return "1, no copy to compare";
  }
  std::string text = std::to_string(h.fatCopies.size() + 1) + ":";
  for (const fatview::FatCopyCheck& copy : h.fatCopies) {
    // Copy 1, which is FAT 2, opens the list; a semicolon goes before the later ones.
    if (copy.copy > 1) {
      text += ';';
    }
    text += " FAT ";
    text += std::to_string(copy.copy + 1);
    // Tested first, so that the difference count of a copy that could not be read is not reported
    // as a result.
    if (!copy.readable) {
      text += " cannot be read";
    } else if (copy.differing == 0) {
      text += " equals FAT 1";
    } else {
      text += " differs in " + std::to_string(copy.differing) +
              (copy.differing == 1 ? " entry" : " entries") + ", the first of cluster " +
              std::to_string(copy.firstDifference);
    }
  }
  return text;
}

std::string BackupText(const fatview::VolumeHealth& h) {
  std::string sector = "sector " + std::to_string(h.backupBootSector);
  switch (h.backupBoot) {
    case fatview::BackupBootState::kNone:
      return "none";
    case fatview::BackupBootState::kEqual:
      return sector + ", equal to the boot sector";
    case fatview::BackupBootState::kDiffers:
      return sector + ", differs from the boot sector";
    case fatview::BackupBootState::kUnreadable:
      return sector + ", cannot be read";
  }
  // The cases above all return, so only a value that none of them names gets here, and the sector
  // alone is printed.
  return sector;
}

// The flags have opposite senses: the boot sector's bit reports trouble when set, the two in FAT
// entry 1 when cleared. Several are joined with commas, and "clean" means that none was raised.
std::string DirtyText(const fatview::VolumeHealth& h) {
  std::string text;
  auto add = [&](const char* flag) {
    if (!text.empty()) {
      text += ", ";
    }
    text += flag;
  };
  if (h.bootDirty) {
    add("boot sector dirty bit set");
  }
  if (!h.cleanShutdown) {
    add("FAT entry 1 clean-shutdown bit cleared");
  }
  if (!h.noDiskError) {
    add("FAT entry 1 hard-error bit cleared");
  }
  return text.empty() ? "clean" : text;
}

}  // namespace

void PrintHealthText(const HealthSection& health, const VolumeModel& model,
                     const VolumeAnalysis& analysis) {
  const fatview::VolumeHealth& h = health.facts.read;
  // The serial number is printed as two halves of four hex digits with leading zeros kept:
  // 0x00A1B2C3 gives 00A1-B2C3.
  Print("Label        %s, serial %04X-%04X, OEM name %s\n", Quoted(h.label).c_str(),
        h.serialNumber >> 16, h.serialNumber & 0xFFFFu, Quoted(h.oemName).c_str());
  // The JSON section makes the same distinction but writes null for these two; here the lines are
  // left out.
  if (model.layout.type == fatview::FatType::kFat32) {
    Print("FSInfo       %s\n", FsInfoText(h, model, analysis).c_str());
    Print("Backup boot  %s\n", BackupText(h).c_str());
  }
  Print("FATs         %s\n", CopiesText(h).c_str());
  Print("Dirty flags  %s\n", DirtyText(h).c_str());
  if (health.facts.imageEnd < health.facts.volumeEnd) {
    // The casts match %llu, since a 64-bit integer type need not be unsigned long long on every
    // platform.
    Print("Cut short    the image ends at byte %llu; the volume needs %llu\n",
          static_cast<unsigned long long>(health.facts.imageEnd),
          static_cast<unsigned long long>(health.facts.volumeEnd));
  }
}

void PrintHealthFindings(const HealthSection& health) {
  // Counted in a pass of its own because the heading, printed before the list, already gives the
  // number.
  std::size_t repair = 0;
  for (const HealthFinding& f : health.findings) {
    repair += f.needsRepair ? 1 : 0;
  }
  if (health.findings.empty()) {
    Print("\nHealth findings: none\n");
    return;
  }
  Print("\nHealth findings: %zu, %zu needing repair\n", health.findings.size(), repair);
  for (const HealthFinding& f : health.findings) {
    Print("  %s%s\n", f.message.c_str(), f.needsRepair ? " (needs repair)" : "");
  }
}

}  // namespace fatextents::tool
