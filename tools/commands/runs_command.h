// `fatextents runs`: the runs of files, asked of the library through its
// exported functions exactly as a host asks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/volume_model.h"
#include "output/file_facts.h"

namespace fatextents::tool {

// A file or directory that `runs` found: its entry as the volume holds it
// and its runs as the library returned them.
struct FileRuns {
  std::string path;       // "/DCIM/Long name.jpg": the names of the entries, whatever was typed
  std::string textPath;   // path for a terminal, each name escaped on its own
  std::string rawName;    // the last name's bytes as stored when it did not decode whole
  std::string shortPath;  // "C:\DCIM\LONGNA~1.JPG", decoded from the code page to UTF-8
  // The short path's OEM bytes when some byte stands for no character in
  // the code page (U+FFFD in shortPath); empty otherwise.
  std::string rawShortPath;
  bool directory = false;
  std::uint32_t size = 0;
  std::uint32_t firstCluster = 0;
  std::vector<ClusterRun> extents;  // empty for a file without clusters

  FileFacts Facts() const {
    return {path, rawName, shortPath, rawShortPath, directory, size, firstCluster, extents};
  }
};

struct PathError {
  std::string path;
  std::string message;
};

// A path as the command takes it ("/DCIM/x.jpg", "DCIM/x.jpg", "C:\DCIM\x.jpg")
// in the library's form on drive: "C:\DCIM\x.jpg". Any drive letter given is
// replaced by drive.
std::string ToLibraryPath(const std::string& path, char drive);

}  // namespace fatextents::tool
