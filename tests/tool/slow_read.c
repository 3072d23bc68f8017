/* A disk that answers slowly, for the tests of the progress bar: preloaded
 * into the command (LD_PRELOAD), it makes every pread wait SLOW_READ_MS
 * milliseconds before it reads. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static void Wait(void) {
  const char* text = getenv("SLOW_READ_MS");
  const long ms = text != NULL ? atol(text) : 0;
  if (ms > 0) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0) {
    }
  }
}

typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFn real = NULL;
  if (real == NULL) {
    real = (PreadFn)dlsym(RTLD_NEXT, "pread");
  }
  Wait();
  return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  static PreadFn real = NULL;
  if (real == NULL) {
    real = (PreadFn)dlsym(RTLD_NEXT, "pread64");
  }
  Wait();
  return real(fd, buffer, count, offset);
}
