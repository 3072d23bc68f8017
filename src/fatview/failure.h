// Why a call of the FAT view failed.
#pragma once

namespace fatextents::fatview {

enum class Failure {
  kNone,
  kRead,     // the byte source refused a read
  kFormat,   // the boot sector holds no usable FAT BPB, or no volume is open
  kCorrupt,  // a broken or circular chain, a FAT entry outside the FAT
};

}  // namespace fatextents::fatview
