// The health section as JSON.
#include "output/health_json.h"

#include "text/utf8.h"

namespace fatextents::tool {

namespace {

// The value with all bits set, which the text report prints as not set, becomes null, so no reader
// takes 4294967295 for a count or a cluster; 0 stays 0.
Json OrNull(std::uint32_t value) { return value == 0xFFFFFFFFu ? Json(nullptr) : Json(value); }

// No FSInfo gives a plain null. Any other state gives the same four keys, with the two numbers
// null unless the state is valid.
Json FsInfoJson(const fatview::VolumeHealth& h) {
  const char* state = "valid";
  switch (h.fsInfo) {
    case fatview::FsInfoState::kNone:
      return nullptr;
    case fatview::FsInfoState::kUnreadable:
      state = "unreadable";
      break;
    case fatview::FsInfoState::kBadSignature:
      state = "bad_signature";
      break;
    case fatview::FsInfoState::kValid:
      break;
  }
  const bool valid = h.fsInfo == fatview::FsInfoState::kValid;
  return {{"sector", h.fsInfoSector},
          {"state", state},
          {"free_count", valid ? OrNull(h.fsInfoFreeCount) : Json(nullptr)},
          {"next_free", valid ? OrNull(h.fsInfoNextFree) : Json(nullptr)}};
}

// Unlike FsInfoJson, this returns an object even for kNone: the state is then "missing" and the
// sector is still written.
Json BackupJson(const fatview::VolumeHealth& h) {
  const char* state = "missing";
  switch (h.backupBoot) {
    case fatview::BackupBootState::kNone:
      break;
    case fatview::BackupBootState::kEqual:
      state = "equal";
      break;
    case fatview::BackupBootState::kDiffers:
      state = "differs";
      break;
    case fatview::BackupBootState::kUnreadable:
      state = "unreadable";
      break;
  }
  return {{"sector", h.backupBootSector}, {"state", state}};
}

}  // namespace

// Json is the ordered kind, so the order of these assignments is the order of the keys in the
// output.
Json HealthJson(const HealthSection& health, const VolumeModel& model) {
  const fatview::VolumeHealth& h = health.facts.read;
  const bool fat32 = model.layout.type == fatview::FatType::kFat32;
  Json doc;
  // The label and the OEM name go out twice: as text that JSON can hold, and in hex, which keeps
  // the stored bytes.
  doc["label"] = ValidUtf8(h.label);
  doc["label_hex"] = HexBytes(h.label);
  doc["serial_number"] = h.serialNumber;
  doc["oem_name"] = ValidUtf8(h.oemName);
  doc["oem_name_hex"] = HexBytes(h.oemName);
  doc["boot_dirty"] = h.bootDirty;
  doc["clean_shutdown"] = h.cleanShutdown;
  doc["no_disk_error"] = h.noDiskError;
  doc["fsinfo"] = fat32 ? FsInfoJson(h) : Json(nullptr);
  // The ordered Json keeps its members in a vector, so adding a key to doc can move them. This
  // reference must be done with before "backup_boot" is added.
  Json& copies = doc["fat_copies"] = Json::array();
  for (const fatview::FatCopyCheck& copy : h.fatCopies) {
    // Copies are numbered from zero in the facts and from one here: copy 1 is FAT 2.
    copies.push_back(
        {{"fat", copy.copy + 1},
         {"readable", copy.readable},
         {"differing_entries", copy.differing},
         {"first_difference", copy.differing == 0 ? Json(nullptr) : Json(copy.firstDifference)}});
  }
  doc["backup_boot"] = fat32 ? BackupJson(h) : Json(nullptr);
  doc["image_end"] = health.facts.imageEnd;
  doc["volume_end"] = health.facts.volumeEnd;
  doc["cut_short"] = health.facts.CutShort();
  Json& findings = doc["findings"] = Json::array();
  for (const HealthFinding& f : health.findings) {
    findings.push_back(
        {{"kind", f.kind}, {"message", ValidUtf8(f.message)}, {"needs_repair", f.needsRepair}});
  }
  return doc;
}

}  // namespace fatextents::tool
