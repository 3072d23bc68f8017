// The end of `runs`: the chain checks, the runs written, the errors told.
#include "commands/runs_results.h"

#include <iostream>

#include "analysis/chain_size.h"
#include "commands/command_stop.h"
#include "output/output_stream.h"
#include "output/runs_json.h"
#include "output/runs_text.h"
#include "text/escape.h"

namespace fatextents::tool {

// Checks and output meet in one error list: a size disagreement found here is appended beside the
// lookup failures, and WriteRunsResults prints them all after the runs. A file with a disagreement
// therefore still has its runs written, yet changes the exit status.
void CheckChainSize(const fatview::Geometry& layout, const std::string& path, const FileRuns& file,
                    std::vector<PathError>* errors) {
  // A FAT directory's entry records size 0 whatever its chain holds, so a comparison would report
  // sound directories.
  if (file.directory) {
    return;
  }
  std::string disagreement =
      ChainSizeDisagreement(layout, file.size, ClustersInChain(layout, file.Record()));
  if (!disagreement.empty()) {
    errors->push_back({path, std::move(disagreement)});
  }
}

int WriteRunsResults(const RunsOptions& options, const VolumeLocation& location,
                     const std::string& fileSystem, const fatview::Geometry& layout,
                     const std::vector<FileRuns>& files, const std::vector<PathError>& errors) {
  const std::string& disk = options.source.volume;
  if (options.json) {
    WriteRunsJson(disk, location, fileSystem, layout, files, errors);
  } else {
    for (const FileRuns& file : files) {
      PrintRunsText(file, layout, location.offset);
    }
  }
  StandardOutput().Flush();  // before the lines on stderr
  for (const PathError& e : errors) {
    std::cerr << "fatextents: " << TerminalText(disk) << ": " << TerminalText(e.path) << ": "
              << e.message << "\n";
  }
  // Any error counts, so a chain that disagrees with its size gives kExitSomeNotFound even when
  // every path was found.
  return errors.empty() ? kExitOk : kExitSomeNotFound;
}

}  // namespace fatextents::tool
