// A real volume for the tool's tests, made by mkfs.fat and mtools: long
// names, nested directories, an empty file, and files fragmented the way a
// FAT driver fragments them (small files written, every other one deleted,
// larger files written into the holes).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/mtools_image.h"

namespace fatextents::testing {

struct PopulatedImage {
  std::unique_ptr<MtoolsImage> image;
  std::map<std::string, std::string> contents;  // every file left on the volume
  std::vector<MtoolsEntry> tree;                // as mdir lists it
  std::string error;                            // why it could not be made; empty when it was
};

// fatBits 12 (a 1.44 MB floppy), 16 (8 MiB) or 32 (34 MiB), 512-byte
// clusters.
PopulatedImage MakePopulatedImage(int fatBits);

// The fixture of the commands' tests on it, one per FAT width (the test's
// parameter, 12, 16 or 32): the image made in SetUp.
class PopulatedImageTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fixture_ = MakePopulatedImage(GetParam());
    ASSERT_TRUE(fixture_.error.empty()) << fixture_.error;
  }
  // The runs mshowfat gives for path.
  std::vector<MtoolsRun> Runs(const std::string& path) {
    std::vector<MtoolsRun> runs;
    EXPECT_TRUE(fixture_.image->ShowFat(path, &runs)) << fixture_.image->error();
    return runs;
  }
  PopulatedImage fixture_;
};

// The name of a FAT width's instance: "Fat12", "Fat16", "Fat32".
inline std::string FatTypeName(const ::testing::TestParamInfo<int>& param) {
  return "Fat" + std::to_string(param.param);
}

}  // namespace fatextents::testing
