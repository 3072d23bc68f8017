// Real FAT images made at test time by mkfs.fat and mtools, in a temporary
// directory removed with the object, and what mtools reports about them: the
// clusters of a file (mshowfat) and the short and long names of every entry
// (mdir). Every command runs with MTOOLS_SKIP_CHECK=1, a UTF-8 locale, the
// image's code page for short names (850 unless told) and stdin from
// /dev/null, so that a name clash can never wait for an answer.
//
//   MtoolsImage image({.fatBits = 16, .sizeKiB = 8192});
//   ASSERT_TRUE(image.ok()) << image.error();
//   ASSERT_TRUE(image.Mkdir("/My Documents"));
//   ASSERT_TRUE(image.Write("/My Documents/Café Noël.jpg", std::string(3000, 'x')));
//   std::vector<MtoolsRun> runs;
//   ASSERT_TRUE(image.ShowFat("/My Documents/Café Noël.jpg", &runs));
//   std::vector<MtoolsEntry> tree;
//   ASSERT_TRUE(image.ListTree(&tree));       // every file and directory
//   int fd = image.OpenReadOnly();            // for an FdByteSource
//
// Paths inside the image are written with forward slashes from the root, as
// mtools takes them after "::".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fatextents::testing {

struct MtoolsOptions {
  int fatBits = 16;               // 12, 16 or 32 (mkfs.fat -F)
  std::uint32_t sizeKiB = 8192;   // image size
  int sectorsPerCluster = 1;      // mkfs.fat -s
  int rootEntries = 0;            // mkfs.fat -r; 0 for its default
  int bytesPerSector = 0;         // mkfs.fat -S; 0 for its default (512)
  std::string label = "TESTVOL";  // mkfs.fat -n
  unsigned codePage = 850;        // mtools' default_codepage: the OEM page of short names
};

// A run of consecutive clusters, as mshowfat prints "<start-last>".
struct MtoolsRun {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  bool operator==(const MtoolsRun&) const = default;
};

// One file or directory of the image, as mdir lists it.
struct MtoolsEntry {
  std::string longPath;   // "/My Documents/Café Noël.jpg": the names mdir shows, UTF-8
  std::string shortPath;  // "\MYDOCU~1\CAFÉNO~1.JPG" in the code page's bytes, as stored
  std::string shortName;  // the last component of shortPath
  bool isDirectory = false;
};

class MtoolsImage {
 public:
  explicit MtoolsImage(const MtoolsOptions& options);
  ~MtoolsImage();
  MtoolsImage(const MtoolsImage&) = delete;
  MtoolsImage& operator=(const MtoolsImage&) = delete;

  bool ok() const { return ok_; }
  // The output of the last command that failed.
  const std::string& error() const { return error_; }
  const std::string& path() const { return imagePath_; }
  // The temporary directory that holds the image, for files beside it (it
  // goes with the object).
  const std::string& directory() const { return dir_; }

  bool Mkdir(const std::string& imagePath);
  // Copies a file with these contents into the image (mcopy -D o, so an
  // existing file of that name is overwritten).
  bool Write(const std::string& imagePath, const std::string& contents);
  bool Delete(const std::string& imagePath);

  // The runs of a file or directory. A file without clusters (and the
  // FAT12/16 root) gives no run.
  bool ShowFat(const std::string& imagePath, std::vector<MtoolsRun>* runs);
  // Every file and directory below the root (dot entries left out), in the
  // order mdir lists them, parents before their contents.
  bool ListTree(std::vector<MtoolsEntry>* entries);

  // The image's bytes, and a read-only descriptor of it (closed by the
  // caller).
  std::vector<std::uint8_t> Bytes() const;
  int OpenReadOnly() const;

  // Runs an mtools command ("mdir", "-a", ...) with -i IMAGE inserted after
  // the command name. The output (stdout and stderr) goes to *output.
  bool Mtools(const std::vector<std::string>& args, std::string* output);

 private:
  bool Run(const std::vector<std::string>& argv, std::string* output);

  bool ok_ = false;
  std::string error_;
  std::string dir_;
  std::string imagePath_;
  std::string confPath_;
  int fileCounter_ = 0;
  unsigned codePage_ = 850;
};

// The bytes of a UTF-8 text in an OEM code page (iconv); characters without
// a form in the page become '?'.
std::string Utf8ToOem(const std::string& text, unsigned codePage);
std::string Utf8ToCp850(const std::string& text);

}  // namespace fatextents::testing
