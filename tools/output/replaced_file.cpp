// Writing a file through a temporary one beside it.
#include "output/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace fatextents::tool {

namespace {

// The directory part of path ("." for none) and the name after it.
void SplitPath(const std::string& path, std::string* directory, std::string* name) {
  // "out/a.svg" gives "out" and "a.svg", and "/a.svg" gives "/" and "a.svg".
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *directory = ".";
    *name = path;
    return;
  }
  *directory = slash == 0 ? std::string("/") : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

}  // namespace

ReplacedFile::~ReplacedFile() { Discard(); }

void ReplacedFile::Discard() {
  if (file_ != nullptr) {
    (void)std::fclose(file_);
    file_ = nullptr;
  }
  // Empty when the target is written in place or the rename has been done, so neither of those is
  // ever removed.
  if (!temporary_.empty()) {
    (void)::unlink(temporary_.c_str());
    temporary_.clear();
  }
}

bool ReplacedFile::Create(const std::string& path, std::string* reason) {
  Discard();
  target_ = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // Replace what the link leads to; a link that leads nowhere is
    // replaced itself.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) {
      target_ = resolved;
    }
  }
  // A device or a pipe cannot be replaced by renaming, so it is opened and written in place.
  // temporary_ stays empty, which tells Commit to skip the rename.
  if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      *reason = std::strerror(EISDIR);
      return false;
    }
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
      *reason = std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
      }
      return false;
    }
    return true;
  }

  std::string directory;
  std::string name;
  SplitPath(target_, &directory, &name);
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    (void)std::snprintf(suffix, sizeof suffix, "%06x", random() & 0xFFFFFFu);
    std::string temporary = directory;
    // For "out/a.svg" and suffix 0a1b2c this is "out/.a.svg.0a1b2c.tmp". It lies in the target's
    // own directory because rename does not work across file systems.
    temporary.append("/.").append(name).append(".").append(suffix).append(".tmp");
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      *reason = std::strerror(errno);
      return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      *reason = std::strerror(errno);
      ::close(fd);
      (void)::unlink(temporary.c_str());
      return false;
    }
    // Recorded only once the stream is open; the failures above clean up for themselves.
    temporary_ = std::move(temporary);
    return true;
  }
  *reason = std::strerror(EEXIST);
  return false;
}

bool ReplacedFile::Commit(std::string* reason) {
  if (file_ == nullptr) {
    *reason = std::strerror(EBADF);
    return false;
  }
  errno = 0;
  const bool flushed = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int error = errno;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  // The flush's errno comes first, and that of fclose counts only when the flush left none.
  if (error == 0) {
    error = errno;
  }
  // fclose ends the stream even when it fails, so Discard must not close it again.
  file_ = nullptr;
  if (!flushed || !closed) {
    *reason = std::strerror(error != 0 ? error : EIO);
    Discard();
    return false;
  }
  if (!temporary_.empty()) {
    // The rename puts the whole new file in place in one step; until then a regular target keeps
    // its old content, and a failure leaves it so.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
      *reason = std::strerror(errno);
      Discard();
      return false;
    }
    temporary_.clear();
  }
  return true;
}

}  // namespace fatextents::tool
