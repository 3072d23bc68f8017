// The library as a host process has it, for a test that counts its system
// calls: the native platform in place and no volume open while the test
// runs; afterwards the counting stopped, the volume closed, the drive letter
// unbound and the platform the test found put back.
#pragma once

#include "core/vol_data.h"
#include "fatextents.h"
#include "platform/platform.h"
#include "syscall_counter.h"

namespace fatextents::testing {

class NativeLibrary {
 public:
  explicit NativeLibrary(char drive) : drive_(drive), previous_(SetPlatform(NativePlatform())) {
    VolData = VOL_DATA{};
  }
  ~NativeLibrary() {
    CountSyscallsOn(-1);
    ExitGetFATFileExtents();
    BindDriveLetter(drive_, nullptr);
    SetPlatform(previous_);
    VolData = VOL_DATA{};
  }
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

 private:
  char drive_;
  PlatformOps previous_;
};

}  // namespace fatextents::testing
