// Moved to src/bytesource/fd_byte_source.h (namespace bytesource); kept,
// with the old name, for the platform's files that include it here, until
// they include that one.
#pragma once

#include "bytesource/fd_byte_source.h"

namespace fatextents::fatview {
using bytesource::FdByteSource;
}  // namespace fatextents::fatview
