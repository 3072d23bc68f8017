// Matching a name against the entries of a directory held in memory.
#include "files/dir_entry.h"

#include <cstring>

#include "core/debug_trace.h"
#include "core/host_texts.h"

namespace fatextents {

void BuildSearchPattern(const char* name, std::uint8_t pattern[11]) {
  std::memset(pattern, ' ', 11);
  std::size_t i = 0;
  std::size_t out = 0;
  while (out < 8 && name[i] != '\0' && name[i] != '.') {
    pattern[out++] = static_cast<std::uint8_t>(name[i++]);
  }
  if (name[i] == '\0') {
    return;
  }
  ++i;  // the '.', or the ninth character of an over-long base name
  out = 8;
  while (out < 11 && name[i] != '\0' && name[i] != '.') {
    pattern[out++] = static_cast<std::uint8_t>(name[i++]);
  }
}

namespace {

// Whether the entry can be the one a name finds: not a long-name part
// (DIR_Attr exactly 0x0F), not free (first byte 0xE5), and not the volume
// label, whose entry holds the label where a name would be (any other
// DIR_Attr with 0x08: an EFI System Partition labelled EFI also holds the
// directory \EFI).
bool IsCandidate(const std::uint8_t* pEntry) {
  const std::uint8_t attributes = pEntry[kDirAttr];
  return attributes != kAttrLongName && pEntry[kDirName] != kDirEntryFree &&
         (attributes & kAttrVolumeId) == 0;
}

// True when one of the whole entries in length bytes from pEntries, before
// the end-of-directory mark (every entry after it is free), is a candidate
// named pattern.
bool HoldsAnother(const std::uint8_t* pEntries, std::uint32_t length, const std::uint8_t* pattern) {
  for (std::uint32_t offset = 0; length - offset >= kDirEntryBytes; offset += kDirEntryBytes) {
    const std::uint8_t* pEntry = pEntries + offset;
    if (pEntry[kDirName] == kDirEntryEnd) {
      return false;
    }
    if (IsCandidate(pEntry) && std::memcmp(pEntry + kDirName, pattern, 11) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

const std::uint8_t* FindEntryInCluster(const std::uint8_t* pCluster, std::uint32_t length,
                                       const char* name) {
  DebugTrace::Entry(HostText::kFindEntryInCluster);
  if (pCluster == nullptr) {
    DebugTrace::Status(0, HostText::kFindEntryInClusterInvalidParameterPClusterNULL);
    DebugTrace::Exit();
    return nullptr;
  }
  std::uint8_t pattern[11];
  BuildSearchPattern(name, pattern);
  // A name whose first byte is 0xE5 in its code page is stored with 0x05,
  // since 0xE5 there marks a free entry.
  if (pattern[0] == kDirEntryFree) {
    pattern[0] = kDirEntryKanjiE5;
  }
  // The scan goes on past an end-of-directory mark (first byte 0x00): such an
  // entry never equals a pattern, whose first byte is never 0.
  for (std::uint32_t offset = 0; length - offset >= kDirEntryBytes; offset += kDirEntryBytes) {
    const std::uint8_t* pEntry = pCluster + offset;
    if (!IsCandidate(pEntry)) {
      continue;
    }
    if (std::memcmp(pEntry + kDirName, pattern, 11) == 0) {
      // Two live entries of one name in a directory are damage, and nothing
      // tells which one the host means: the rest of the buffer, read
      // already, is searched for a second one.
      if (HoldsAnother(pEntry + kDirEntryBytes, length - offset - kDirEntryBytes, pattern)) {
        DebugTrace::Status(0, HostText::kFindEntryInClusterTwoEntriesOfOneName);
        DebugTrace::Exit();
        return nullptr;
      }
      DebugTrace::Formatted(HostText::kFileEntrySFoundInCluster, name);
      DebugTrace::Exit();
      return pEntry;
    }
  }
  DebugTrace::Exit();
  return nullptr;
}

}  // namespace fatextents
