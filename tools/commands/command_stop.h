// How a command says why it stops before its output: the volume cannot be
// opened or used, the code page cannot be converted, the library refuses
// the volume.
#pragma once

#include <string>
#include <string_view>

#include "disk/volume_choice.h"

namespace fatextents::tool {

// Writes "fatextents: " and message on stderr, each of its lines escaped
// for the terminal (a message may end with a list, such as a disk's
// partitions). With json, first writes the error document (ErrorDocument:
// volume and request as asked, message in "errors") on standard output and
// flushes it, so that a script that reads stdout gets one document either
// way. Returns kExitUsage, the status of a command that cannot go on.
int StopCommand(const std::string& volume, const VolumeRequest& request, bool json,
                std::string_view message);

}  // namespace fatextents::tool
