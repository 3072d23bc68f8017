// Real FAT images made by mkfs.fat and mtools, and parsers for what mtools
// prints about them.
#include "support/mtools_image.h"

#include <fcntl.h>
#include <iconv.h>
#include <locale.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "support/text_scan.h"

namespace fatextents::testing {
namespace {

// The UTF-8 text split into code points, each kept as its bytes.
std::vector<std::string> SplitCodePoints(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                                                 : 4;
    // A sequence cut off at the end of the text keeps the bytes that are left, so i lands exactly
    // on text.size() and the loop ends.
    if (i + length > text.size()) {
      length = text.size() - i;
    }
    out.push_back(text.substr(i, length));
    i += length;
  }
  return out;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) {
    text.pop_back();
  }
  return text;
}

// The upper case of UTF-8 text, letter by letter (mdir shows an 8.3 name
// with DIR_NTRes's lower-case flags in lower case, "crème.txt"; the entry
// holds it in upper case, CRÈME.TXT), through the C library's tables for
// C.UTF-8. Letters of two bytes (Latin, Greek, Cyrillic: all an OEM page
// holds) are folded; everything else is kept.
std::string UpperCase(const std::string& text) {
  // Made once and kept for the life of the process. If newlocale fails it is zero, and the check
  // below then leaves everything but ASCII letters as it was.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  std::string out;
  for (const std::string& piece : SplitCodePoints(text)) {
    const auto lead = static_cast<unsigned char>(piece[0]);
    if (piece.size() == 1) {
      out += lead >= 'a' && lead <= 'z' ? static_cast<char>(lead - 32) : piece[0];
      continue;
    }
    if (piece.size() != 2 || utf8 == locale_t{}) {
      out += piece;
      continue;
    }
    // Takes the code point out of the two bytes: è is C3 A8, giving 0xE8. Its upper case 0xC8 is
    // put back at the end of the loop as C3 88.
    const wint_t c = ((lead & 0x1Fu) << 6) | (static_cast<unsigned char>(piece[1]) & 0x3Fu);
    const wint_t upper = towupper_l(c, utf8);
    if (upper < 0x80) {
      out += static_cast<char>(upper);  // ı to I
      continue;
    }
    // An upper case from 0x800 on needs three bytes, which the two-byte form below cannot hold, so
    // the letter stays as it was.
    if (upper >= 0x800) {
      out += piece;
      continue;
    }
    out += static_cast<char>(0xC0 | (upper >> 6));
    out += static_cast<char>(0x80 | (upper & 0x3F));
  }
  return out;
}

// One mdir line after parsing. shortName is in the code page handed to ParseMdir, while
// displayName stays UTF-8 because BuildTree matches it against the section headers.
struct ListedEntry {
  std::string shortName;  // CP850 bytes, upper case as stored
  std::string displayName;
  bool isDirectory = false;
};

// What follows the 8.3 columns of an mdir line: "<DIR>" or a size, a date
// yyyy-mm-dd, a time h:mm or hh:mm, then the long name (if any, with its
// leading blanks). False for any other line.
bool ParseMdirTail(std::string_view tail, bool* isDirectory, std::string* longName) {
  TextCursor cursor(tail);
  cursor.Blanks(0);
  *isDirectory = cursor.Literal("<DIR>");
  if (!*isDirectory && !cursor.Number(1, 20)) {
    return false;
  }
  // The chain stops at the first part that does not match. *longName is written only when the
  // whole line fits, but *isDirectory is set either way, so callers must look at the result first.
  if (!cursor.Blanks(1) || !cursor.Number(4, 4) || !cursor.Literal("-") || !cursor.Number(2, 2) ||
      !cursor.Literal("-") || !cursor.Number(2, 2) || !cursor.Blanks(1) || !cursor.Number(1, 2) ||
      !cursor.Literal(":") || !cursor.Number(2, 2)) {
    return false;
  }
  *longName = std::string(cursor.Rest());
  return true;
}

// Parses `mdir -/ -a` output into its "Directory for ::/..." sections.
std::map<std::string, std::vector<ListedEntry>> ParseMdir(const std::string& text,
                                                          unsigned codePage) {
  std::map<std::string, std::vector<ListedEntry>> sections;
  // Points into the map. Inserting further sections does not move a std::map's values, so the
  // pointer holds until the next header replaces it.
  std::vector<ListedEntry>* current = nullptr;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const std::string header = "Directory for ";
    if (line.rfind(header, 0) == 0) {
      current = &sections[TrimRight(line.substr(header.size()))];
      continue;
    }
    // Lines before the first header belong to no directory.
    if (current == nullptr) {
      continue;
    }
    // The columns are counted in characters, not bytes: "CAFÉ" fills four columns but takes five
    // bytes, so cutting the raw line would shift everything after it.
    const std::vector<std::string> cps = SplitCodePoints(line);
    // Twelve columns of name and at least one character after them; this also keeps the fixed
    // indexes below within cps.
    if (cps.size() < 13) {
      continue;
    }
    std::string base;
    std::string ext;
    std::string tail;
    // Columns: 8 for the name, a blank, 3 for the extension, then the rest.
    for (std::size_t i = 0; i < 8; ++i) {
      base += cps[i];
    }
    for (std::size_t i = 9; i < 12; ++i) {
      ext += cps[i];
    }
    for (std::size_t i = 12; i < cps.size(); ++i) {
      tail += cps[i];
    }
    bool isDirectory = false;
    std::string longName;
    // Anything without the size, date and time of an entry, such as a line of totals, is dropped
    // here.
    if (!ParseMdirTail(tail, &isDirectory, &longName)) {
      continue;
    }
    ListedEntry entry;
    base = TrimRight(base);
    ext = TrimRight(ext);
    if (base == "." || base == "..") {
      continue;
    }
    // mdir shows names whose entry has the lower-case flags in lower case;
    // the entry itself holds them in upper case.
    std::string shown = base;
    if (!ext.empty()) {
      shown += '.';
      shown += ext;
    }
    // Folding has to come before the conversion, since UpperCase reads UTF-8 and the OEM bytes are
    // no longer that.
    entry.shortName = Utf8ToOem(UpperCase(shown), codePage);
    entry.isDirectory = isDirectory;
    while (!longName.empty() && longName.front() == ' ') {
      longName.erase(0, 1);
    }
    longName = TrimRight(longName);
    // Without a long name the 8.3 name stands in, in the case mdir printed: "readme.txt" is
    // displayed so, while shortName holds README.TXT.
    entry.displayName = !longName.empty() ? longName : shown;
    current->push_back(entry);
  }
  return sections;
}

// Walks the flat sections depth first, joining names into paths. An empty longPath is the root and
// looks up "::/"; a directory "/A" looks up "::/A", so the display names must be spelled as in
// mdir's headers. A directory without a section adds nothing below itself.
void BuildTree(const std::map<std::string, std::vector<ListedEntry>>& sections,
               const std::string& longPath, const std::string& shortPath,
               std::vector<MtoolsEntry>* out) {
  const auto found = sections.find("::" + (longPath.empty() ? std::string("/") : longPath));
  if (found == sections.end()) {
    return;
  }
  for (const ListedEntry& listed : found->second) {
    MtoolsEntry entry;
    entry.longPath = longPath + "/" + listed.displayName;
    entry.shortPath = shortPath + "\\" + listed.shortName;
    entry.shortName = listed.shortName;
    entry.isDirectory = listed.isDirectory;
    // Added before the descent, which puts a parent ahead of its contents.
    out->push_back(entry);
    if (entry.isDirectory) {
      BuildTree(sections, entry.longPath, entry.shortPath, out);
    }
  }
}

}  // namespace

std::string Utf8ToCp850(const std::string& text) { return Utf8ToOem(text, 850); }

std::string Utf8ToOem(const std::string& text, unsigned codePage) {
  iconv_t cd = iconv_open(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
  // Without a converter for this page the text comes back unchanged, still in UTF-8.
  if (cd == iconv_t(-1)) {  // NOLINT(performance-no-int-to-ptr): iconv's own failure value
    return text;
  }
  std::string in = text;
  std::string out(text.size() * 2 + 4, '\0');
  char* inPtr = in.data();
  std::size_t inLeft = in.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv moves both pointers past what it has converted, so after a failure inPtr stands at the
    // character that stopped it and the loop can go on from there.
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) {
      break;
    }
    // EILSEQ is a character that cannot be converted, EINVAL a sequence cut off at the end. Any
    // other error, such as a full output buffer, ends the loop with what has been written.
    if (errno != EILSEQ && errno != EINVAL) {
      break;
    }
    // A character without a form in the page: skip its bytes, write '?'.
    std::size_t skip = 1;
    // Continuation bytes are 10xxxxxx. A three-byte character such as E2 82 AC gives skip = 3, so
    // it becomes one '?' and not three.
    while (skip < inLeft && (static_cast<unsigned char>(inPtr[skip]) & 0xC0) == 0x80) {
      ++skip;
    }
    inPtr += skip;
    inLeft -= skip;
    if (outLeft == 0) {
      break;
    }
    *outPtr++ = '?';
    --outLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

MtoolsImage::MtoolsImage(const MtoolsOptions& options) {
  std::string templ = (std::filesystem::temp_directory_path() / "fatextents-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in templ itself. On failure ok_ stays false and
  // dir_ empty, which tells the destructor that there is nothing to remove.
  if (::mkdtemp(templ.data()) == nullptr) {
    error_ = "mkdtemp failed";
    return;
  }
  dir_ = templ;
  imagePath_ = dir_ + "/volume.img";
  confPath_ = dir_ + "/mtools.conf";
  codePage_ = options.codePage;
  // The temporary stream closes at the end of the statement, so the file is complete before a
  // command reads it. confPath_ and dir_ must be set before Run, which puts both into the
  // environment.
  std::ofstream(confPath_) << "default_codepage=" << options.codePage << "\n";
  std::vector<std::string> argv = {"mkfs.fat", "-C",
                                   "-F",       std::to_string(options.fatBits),
                                   "-s",       std::to_string(options.sectorsPerCluster),
                                   "-n",       options.label};
  if (options.rootEntries != 0) {
    argv.push_back("-r");
    argv.push_back(std::to_string(options.rootEntries));
  }
  if (options.bytesPerSector != 0) {
    argv.push_back("-S");
    argv.push_back(std::to_string(options.bytesPerSector));
  }
  // The image and its size in KiB are positional and come after the options; -C makes mkfs.fat
  // create the file itself.
  argv.push_back(imagePath_);
  argv.push_back(std::to_string(options.sizeKiB));
  std::string output;
  ok_ = Run(argv, &output);
}

MtoolsImage::~MtoolsImage() {
  if (!dir_.empty()) {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

// Starts the program directly, without a shell, so blanks and quotes in names need no escaping.
// Gathers its output until the pipe ends, then collects its exit status; only a normal exit with 0
// counts as success.
bool MtoolsImage::Run(const std::vector<std::string>& argv, std::string* output) {
  output->clear();
  // The child gets these variables alone, none of the caller's, so the user's locale and mtools
  // settings do not change the results.
  std::vector<std::string> env = {
      "MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "HOME=" + dir_, "MTOOLSRC=" + confPath_,
      "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
  // These pointers lead into the strings of env, which must stay unchanged until the spawn. The
  // same holds for argp and args.
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  std::transform(env.begin(), env.end(), std::back_inserter(envp),
                 [](std::string& e) { return e.data(); });
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  argp.reserve(args.size() + 1);
  std::transform(args.begin(), args.end(), std::back_inserter(argp),
                 [](std::string& a) { return a.data(); });
  argp.push_back(nullptr);

  int pipeFds[2];
  if (::pipe(pipeFds) != 0) {
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child carries these out in order: both dup2 calls must come before the pipe's own
  // descriptors are closed.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // The parent has closed its write end by now; while it was open, read would never report the end
  // of the output.
  if (spawned == 0) {
    char buffer[4096];
    ssize_t got = 0;
    // Read to the end before waitpid: a child with more output than the pipe holds would block in
    // its write and never exit.
    while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
      output->append(buffer, static_cast<std::size_t>(got));
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  const bool succeeded = spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
  // Covers a failed spawn too, where the output is empty. A later success does not clear error_.
  if (!succeeded) {
    error_ = argv[0] + ": " + *output;
  }
  return succeeded;
}

bool MtoolsImage::Mtools(const std::vector<std::string>& args, std::string* output) {
  // args needs at least the command name; at(0) throws on an empty list before args.begin() + 1 is
  // formed.
  std::vector<std::string> argv = {args.at(0), "-i", imagePath_};
  argv.insert(argv.end(), args.begin() + 1, args.end());
  return Run(argv, output);
}

bool MtoolsImage::Mkdir(const std::string& imagePath) {
  std::string output;
  return Mtools({"mmd", "::" + imagePath}, &output);
}

bool MtoolsImage::Write(const std::string& imagePath, const std::string& contents) {
  // The counter gives each call a source name of its own beside the image.
  const std::string source = dir_ + "/source-" + std::to_string(fileCounter_++);
  {
    // The enclosing braces close the stream, which flushes the contents to disk before mcopy opens
    // the file.
    std::ofstream file(source, std::ios::binary);
    file << contents;
    if (!file) {
      return false;
    }
  }
  std::string output;
  const bool copied = Mtools({"mcopy", "-D", "o", source, "::" + imagePath}, &output);
  std::filesystem::remove(source);
  return copied;
}

bool MtoolsImage::Delete(const std::string& imagePath) {
  std::string output;
  return Mtools({"mdel", "::" + imagePath}, &output);
}

bool MtoolsImage::ShowFat(const std::string& imagePath, std::vector<MtoolsRun>* runs) {
  runs->clear();
  std::string output;
  if (!Mtools({"mshowfat", "::" + imagePath}, &output)) {
    return false;
  }
  // "::/path <3-5> <9>": the runs follow the path.
  const std::string afterPath = output.substr(std::min(output.size(), 2 + imagePath.size()));
  for (const auto& [start, count] : ParseShowFatRuns(afterPath)) {
    runs->push_back({start, count});
  }
  return true;
}

bool MtoolsImage::ListTree(std::vector<MtoolsEntry>* entries) {
  entries->clear();
  std::string output;
  if (!Mtools({"mdir", "-/", "-a", "::/"}, &output)) {
    return false;
  }
  // One recursive listing holds every directory, so the tree is put together from its sections
  // without further commands. The empty paths stand for the root.
  BuildTree(ParseMdir(output, codePage_), "", "", entries);
  return true;
}

std::vector<std::uint8_t> MtoolsImage::Bytes() const {
  std::error_code failed;
  const auto size = std::filesystem::file_size(imagePath_, failed);
  // An unreadable size gives an empty buffer, and the resize to gcount below cuts off what a short
  // read did not fill.
  std::vector<std::uint8_t> bytes(failed ? 0 : static_cast<std::size_t>(size));
  std::ifstream file(imagePath_, std::ios::binary);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

// Gives -1 when the open fails. O_CLOEXEC keeps the descriptor out of programs started later, such
// as the mtools commands.
int MtoolsImage::OpenReadOnly() const { return ::open(imagePath_.c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace fatextents::testing
