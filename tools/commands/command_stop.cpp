// The last words of a command that cannot go on.
#include "commands/command_stop.h"

#include <iostream>

#include "commands/commands.h"
#include "output/json_output.h"
#include "output/output_stream.h"
#include "text/escape.h"

namespace fatextents::tool {

int StopCommand(const std::string& volume, const VolumeRequest& request, bool json,
                std::string_view message) {
  if (json) {
    StandardOutput().Write(DumpJson(ErrorDocument(volume, request, message)));
    StandardOutput().Flush();  // before the line on stderr
  }
  std::cerr << "fatextents: " << TerminalLines(message) << "\n";
  return kExitUsage;
}

}  // namespace fatextents::tool
