// The volume's facts and health.
#include "volumewide/volume_facts.h"

#include <cstring>
#include <exception>

#include "core/debug_trace.h"
#include "core/host_texts.h"
#include "core/vol_data.h"
#include "fatextents.h"

// A bigger struct would raise the minimum Size below and turn away hosts built with the 120-byte
// one.
static_assert(sizeof(FATEXTENTS_VOLUME_FACTS) == 120, "the first version's size is in the header");

using fatextents::DebugTrace::Error;

extern "C" FATEXTENTS_API int GetFATVolumeFacts(FATEXTENTS_VOLUME_FACTS* facts) {
  // The null test has to come first, since Size is read through the pointer.
  if (facts == nullptr || facts->Size < sizeof(FATEXTENTS_VOLUME_FACTS)) {
    Error(fatextents::HostText::kGetFATVolumeFactsInvalidParameterFacts, -1);
    return 0;
  }
  if (fatextents::VolData.hVolume == fatextents::kInvalidHandle) {
    Error(fatextents::HostText::kGetFATVolumeFactsNoVolumeOpen, -1);
    return 0;
  }
  try {
    // Filled locally, so a failed read leaves the host's struct untouched.
    FATEXTENTS_VOLUME_FACTS read{};
    if (fatextents::ReadVolumeFacts(fatextents::VolData.hVolume, &read) == 0) {
      Error(fatextents::HostText::kGetFATVolumeFactsReadVolumeFacts, -1);
      return 0;
    }
    // A larger struct from a later header keeps its later members as they are.
    read.Size = static_cast<std::uint32_t>(sizeof read);
    // A host that passed Size 136 gets 120 back, the bytes filled here; its last 16 stay as they
    // were.
    std::memcpy(facts, &read, sizeof read);
    return 1;
  } catch (const std::exception&) {
    Error(fatextents::HostText::kGetFATVolumeFactsOutOfMemory, -1);
    return 0;
  }
}
