// Peak memory of a host process that opens a volume and makes many requests
// for one file: the FAT copy, a directory cluster and little else should stay
// resident, and the peak should not grow with the number of requests.
//
// Usage: fatextents_peak_memory IMAGE [REQUESTS [HOST_PATH]]
// Prints one JSON object on stdout.
#include <sys/resource.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "bench_image.h"
#include "fatextents.h"

namespace {

constexpr char kDrive = 'B';
constexpr const char* kDefaultFile = "\\Level One\\Level Two\\Level Three\\Target File.bin";

std::uint64_t MaxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

int Complain(const std::string& text, int status) {
  std::cerr << "fatextents_peak_memory: " << text << '\n';
  return status;
}

bool RequestOnce(const std::string& hostPath) {
  FILE_LIST_HEADER* pList = nullptr;
  std::uint32_t first = 0;
  if (GetFATFileExtents(hostPath.c_str(), &pList, &first) != 1) {
    return false;
  }
  FreeMemory(pList);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Complain("usage: fatextents_peak_memory IMAGE [REQUESTS [HOST_PATH]]", 2);
  }
  const std::string imagePath = argv[1];
  const long requests = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1000;
  const std::string hostPath = std::string(1, kDrive) + ":" + (argc > 3 ? argv[3] : kDefaultFile);
  fatextents::bench::ImageInfo image;
  std::string error;
  if (requests < 1 || !fatextents::bench::ReadImageInfo(imagePath, &image, &error)) {
    return Complain(error.empty() ? "bad count" : error, 2);
  }

  const std::uint64_t beforeOpen = fatextents::bench::PeakResidentKiB();
  if (BindDriveLetter(kDrive, imagePath.c_str()) != 1 || InitializeGetFATFileExtents(kDrive) != 1) {
    ExitGetFATFileExtents();
    return Complain(imagePath + " does not open", 2);
  }
  if (!RequestOnce(hostPath)) {
    ExitGetFATFileExtents();
    return Complain("the request for " + hostPath + " fails", 1);
  }
  const std::uint64_t afterOne = fatextents::bench::PeakResidentKiB();
  for (long i = 1; i < requests; ++i) {
    if (!RequestOnce(hostPath)) {
      ExitGetFATFileExtents();
      return Complain("request " + std::to_string(i + 1) + " fails", 1);
    }
  }
  const std::uint64_t afterAll = fatextents::bench::PeakResidentKiB();
  ExitGetFATFileExtents();
  std::cout << "{\"clusters\": \"" << image.ClusterLabel()
            << "\", \"fat_kib\": " << image.FatBytes() / 1024
            << ", \"cluster_bytes\": " << image.bytesPerSector * image.sectorsPerCluster
            << ", \"requests\": " << requests << ", \"hwm_before_open_kib\": " << beforeOpen
            << ", \"hwm_after_one_kib\": " << afterOne << ", \"hwm_after_all_kib\": " << afterAll
            << ", \"maxrss_kib\": " << MaxRssKiB() << "}\n";
  return 0;
}
