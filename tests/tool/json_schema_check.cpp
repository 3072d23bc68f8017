// Running the schema validator on documents.
#include "tool/json_schema_check.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tool/tool_test_support.h"

namespace fatextents::testing {

// Each document goes into its own temporary file, because the validator takes paths. The path in
// front of an output line then tells which slot of faults the line belongs to, so the result keeps
// the order of documents.
std::vector<std::string> SchemaFaultsOfEach(const std::vector<std::string>& documents,
                                            const std::string& definition) {
  std::vector<std::string> paths;
  std::vector<std::string> faults(documents.size());
  for (const std::string& document : documents) {
    std::string path = "/tmp/fatextents-json-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
      // Every slot gets the text, so no document can come back as valid when the validator was
      // never run.
      faults.assign(documents.size(), "cannot make a file for the document");
      break;
    }
    ::close(fd);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << document;
    paths.push_back(path);
  }
  if (paths.size() == documents.size()) {
    std::vector<std::string> argv = {
        "/usr/bin/python3", FATEXTENTS_SOURCE_DIR "/tests/tool/validate_json.py",
        FATEXTENTS_SOURCE_DIR "/docs/fatextents.schema.json", definition};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::string output;
    const bool valid = RunProgram(argv, &output);
    // The validator begins each line of a fault with the file's path.
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
      bool placed = false;
      for (std::size_t i = 0; i < paths.size() && !placed; ++i) {
        if (line.rfind(paths[i] + ": ", 0) == 0) {
          faults[i] += line.substr(paths[i].size() + 2) + "\n";
          placed = true;
        }
      }
      if (!placed) {
        for (std::string& fault : faults) {
          fault += line + "\n";  // about them all: the schema, the validator
        }
      }
    }
    // A failed run that printed nothing would leave every slot empty, and callers read an empty
    // string as valid.
    if (!valid) {
      for (std::string& fault : faults) {
        if (output.empty()) {
          fault = "the validator failed without a word";
        }
      }
    }
  }
  // Also reached after a failed mkstemp, so that the files made before it are removed too.
  for (const std::string& path : paths) {
    (void)std::remove(path.c_str());
  }
  return faults;
}

std::string SchemaFaults(const std::string& document, const std::string& definition) {
  // One document gives exactly one slot on every path, so front() has an element to return.
  return SchemaFaultsOfEach({document}, definition).front();
}

}  // namespace fatextents::testing
