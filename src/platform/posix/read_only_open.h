// Moved to src/bytesource/read_only_open.h; kept for the platform's files
// that include it here, until they include that one.
#pragma once

#include "bytesource/read_only_open.h"
