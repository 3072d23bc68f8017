// Disk images by sfdisk.
#include "support/disk_image.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fatextents::testing {
namespace {

// Runs a shell command line; its output (stdout and stderr) in *output.
bool Shell(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return false;
  }
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output->append(buffer, got);
  }
  return ::pclose(pipe) == 0;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

}  // namespace

std::string MakeSfdiskDisk(const std::string& path, std::uint64_t bytes,
                           const std::string& script) {
  if (::truncate(path.c_str(), 0) != 0) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).flush();
  }
  if (::truncate(path.c_str(), static_cast<off_t>(bytes)) != 0) {
    return "cannot size " + path;
  }
  const std::string scriptPath = path + ".sfdisk";
  std::ofstream(scriptPath) << script;
  std::string output;
  const bool ok = Shell(
      "sfdisk --quiet --no-reread --no-tell-kernel " + Quoted(path) + " < " + Quoted(scriptPath),
      &output);
  (void)std::remove(scriptPath.c_str());
  return ok ? std::string() : "sfdisk: " + output;
}

bool ListSfdiskPartitions(const std::string& path,
                          std::map<unsigned, SfdiskPartition>* partitions) {
  std::string output;
  if (!Shell("sfdisk --json " + Quoted(path), &output)) {
    return false;
  }
  const nlohmann::json doc = nlohmann::json::parse(output, nullptr, false);
  if (doc.is_discarded() || !doc.contains("partitiontable")) {
    return false;
  }
  partitions->clear();
  for (const nlohmann::json& p :
       doc["partitiontable"].value("partitions", nlohmann::json::array())) {
    const std::string node = p["node"];
    const std::size_t digits = node.find_last_not_of("0123456789") + 1;
    const auto number = static_cast<unsigned>(std::stoul(node.substr(digits)));
    (*partitions)[number] = {p["start"], p["size"], p["type"]};
  }
  return true;
}

bool CopyInto(const std::string& from, const std::string& to, std::uint64_t offset) {
  std::ifstream in(from, std::ios::binary);
  std::fstream out(to, std::ios::binary | std::ios::in | std::ios::out);
  if (!in || !out) {
    return false;
  }
  out.seekp(static_cast<std::streamoff>(offset));
  out << in.rdbuf();
  return static_cast<bool>(out);
}

}  // namespace fatextents::testing
