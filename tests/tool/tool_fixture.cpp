// The populated volume of the tool's tests.
#include "tool/tool_fixture.h"

#include <fstream>

namespace fatextents::testing {

namespace {

// Contents that differ in every 16-byte line, so that a wrong byte range
// cannot read back the right text.
std::string Contents(const std::string& name, std::size_t bytes) {
  std::string text;
  for (std::size_t line = 0; text.size() < bytes; ++line) {
    std::string piece =
        name.substr(name.size() > 9 ? name.size() - 9 : 0) + ":" + std::to_string(line) + "\n";
    text += piece;
  }
  text.resize(bytes);
  return text;
}

// mtools allocates on FAT32 from FSInfo's next-free hint, past the holes;
// pointing the hint back at cluster 2 makes it fill them first, as a FAT
// driver that searches from the start does.
bool RewindNextFreeHint(const std::string& path) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  unsigned char bpb[64] = {};
  file.read(reinterpret_cast<char*>(bpb), sizeof bpb);
  const unsigned bytesPerSector = bpb[11] | (bpb[12] << 8);
  const unsigned fsInfoSector = bpb[48] | (bpb[49] << 8);
  const char hint[4] = {2, 0, 0, 0};
  file.seekp(static_cast<std::streamoff>(fsInfoSector * bytesPerSector + 492));  // FSI_Nxt_Free
  file.write(hint, sizeof hint);
  return static_cast<bool>(file);
}

}  // namespace

PopulatedImage MakePopulatedImage(int fatBits) {
  PopulatedImage out;
  MtoolsOptions options;
  options.fatBits = fatBits;
  // FAT12: a 1.44 MB floppy (2,880 sectors, 224 root entries).
  options.sizeKiB = fatBits == 32 ? 34 * 1024 : fatBits == 12 ? 1440 : 8 * 1024;
  options.sectorsPerCluster = 1;
  options.rootEntries = fatBits == 12 ? 224 : 0;
  out.image = std::make_unique<MtoolsImage>(options);
  MtoolsImage& image = *out.image;
  if (!image.ok()) {
    out.error = image.error();
    return out;
  }
  auto write = [&](const std::string& path, std::size_t bytes) {
    out.contents[path] = Contents(path, bytes);
    return image.Write(path, out.contents[path]);
  };
  auto remove = [&](const std::string& path) {
    out.contents.erase(path);
    return image.Delete(path);
  };
  bool ok = image.Mkdir("/My Documents") && image.Mkdir("/My Documents/Deep Folder Name") &&
            image.Mkdir("/DCIM");
  for (int i = 0; ok && i < 10; ++i) {
    ok = write("/DCIM/Picture number " + std::to_string(i) + ".jpg", 1500) &&
         write("/My Documents/Note " + std::to_string(i) + ".txt", 700);
  }
  for (int i = 0; ok && i < 10; i += 2) {
    ok = remove("/My Documents/Note " + std::to_string(i) + ".txt");
  }
  if (ok && fatBits == 32) {
    ok = RewindNextFreeHint(image.path());
  }
  ok = ok && write("/My Documents/Deep Folder Name/Long report spanning holes.txt", 6000) &&
       write("/My Documents/Deep Folder Name/Second.TXT", 2200) && write("/EMPTY.TXT", 0) &&
       write("/Contiguous large file.bin", 20000);
  if (!ok || !image.ListTree(&out.tree)) {
    out.error = image.error();
  }
  return out;
}

}  // namespace fatextents::testing
