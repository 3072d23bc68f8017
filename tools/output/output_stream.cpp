// Writing the commands' output and telling whether it arrived.
#include "output/output_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iostream>  // std::cerr

namespace fatextents::tool {

void OutputStream::Failed(int error) {
  // The first error is kept, as it is the one that explains why the output stopped.
  if (error_ == 0) {
    // A stdio call that fails without an errno of its own still failed.
    error_ = error != 0 ? error : EIO;
  }
}

void OutputStream::Write(std::string_view text) {
  if (error_ != 0 || text.empty()) {
    return;
  }
  // Cleared so that an errno left by some earlier call is not taken for the reason of this
  // failure.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    Failed(errno);
  }
}

bool OutputStream::Flush(std::string* reason) {
  if (error_ == 0) {
    errno = 0;
    // stdio buffers, so a failed write may show up only here, after each Write seemed to succeed.
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) {
      Failed(errno);
    }
  }
  if (error_ == 0 || error_ == EPIPE) {
    return true;
  }
  if (reason != nullptr) {
    *reason = std::strerror(error_);
  }
  return false;
}

OutputStream& StandardOutput() {
  static OutputStream stream(stdout);
  return stream;
}

void PrepareStandardStreams() {
  (void)std::signal(SIGPIPE, SIG_IGN);
  // F_GETFD fails on a descriptor that is not open.
  if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    const int fd = ::open("/dev/null", O_RDONLY);
    // open takes the lowest free number, which is often 1 itself, and then nothing is left to do.
    // If descriptor 0 is closed too, it returns 0, which is copied to 1 and closed.
    if (fd >= 0 && fd != STDOUT_FILENO) {
      ::dup2(fd, STDOUT_FILENO);
      ::close(fd);
    }
  }
  if (::fcntl(STDERR_FILENO, F_GETFD) == -1) {
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0 && fd != STDERR_FILENO) {
      ::dup2(fd, STDERR_FILENO);
      ::close(fd);
    }
  }
}

bool FinishStandardOutput() {
  std::string reason;
  if (StandardOutput().Flush(&reason)) {
    return true;
  }
  std::cerr << "fatextents: standard output: cannot write: " << reason << "\n";
  return false;
}

}  // namespace fatextents::tool
