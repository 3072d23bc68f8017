// Moved to src/bytesource/volume_window.h; kept for the platform's files
// that include it here, until they include that one.
#pragma once

#include "bytesource/volume_window.h"
