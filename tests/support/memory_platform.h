// Test doubles behind the platform seam.
//
// MemoryPlatform installs a table that serves volumes from images in memory
// (bound to drive letters), counts every call, and takes page buffers and
// lists from the C heap so that AddressSanitizer sees any access outside
// them. FaultInjector wraps whatever table is in force and makes the Nth call
// of an operation fail, or a read come back short. TraceRecorder collects the
// library's trace events.
//
//   MemoryPlatform platform;              // installed until destroyed
//   platform.SetImage('C', image);
//   TraceRecorder trace;
//   ASSERT_EQ(InitializeGetFATFileExtents('c'), 1);
//   ...
//   EXPECT_EQ(platform.OutstandingPages(), 0u);
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fatextents.h"
#include "platform/platform.h"

namespace fatextents::testing {

struct ReadCall {
  std::uint64_t offset;
  std::uint32_t count;
  std::uint32_t delivered;
};

class MemoryPlatform {
 public:
  using ShortPathFunction = std::function<std::uint32_t(const char* longPath, char* out,
                                                        std::uint32_t size, std::uint32_t* pError)>;

  // Installs the table and resets the library's volume record.
  MemoryPlatform();
  // Closes whatever the library left open, restores the previous table and
  // resets the volume record.
  ~MemoryPlatform();
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  void SetImage(char letter, std::vector<std::uint8_t> image);
  std::vector<std::uint8_t>& Image(char letter);

  // By default the short path is resolved on the image like the POSIX
  // layer does; a test may answer instead.
  void SetShortPath(ShortPathFunction function) { shortPath_ = std::move(function); }
  // By default the OEM conversion changes nothing, as on POSIX; a test may
  // convert instead.
  void SetToOem(std::function<void(char* text)> function) { toOem_ = std::move(function); }

  const PlatformOps& Ops() const { return ops_; }

  // Observations.
  int opens = 0;
  int closes = 0;
  int seeks = 0;
  int shortPathCalls = 0;
  int oemConversions = 0;
  int pageAllocations = 0;
  int listAllocations = 0;
  std::vector<std::string> openedPaths;
  std::vector<ReadCall> reads;
  std::vector<std::size_t> pageSizes;  // size of every page allocation, in order
  std::size_t OutstandingPages() const { return pages_.size(); }
  std::size_t OutstandingLists() const { return lists_.size(); }
  std::size_t OpenHandles() const { return handles_.size(); }
  int badFrees = 0;  // a block freed that was not handed out, or freed twice

 private:
  struct Handle {
    char letter;
    std::uint64_t position;
  };
  static MemoryPlatform* current_;
  static VolumeHandle Open(const char* devicePath);
  static void Close(VolumeHandle hVolume);
  static std::uint32_t Seek(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh);
  static int Read(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                  std::uint32_t* pDelivered);
  static std::uint32_t ShortPath(const char* longPath, char* out, std::uint32_t size);
  static void Upper(char* text);
  static void ToOem(char* text);
  static void* AllocPages(std::size_t size);
  static void FreePages(void* pBlock);
  static void* AllocList(std::size_t size);
  static void FreeList(void* pBlock);
  static std::uint32_t LastError();

  PlatformOps ops_{};
  PlatformOps previous_{};
  std::map<char, std::vector<std::uint8_t>> images_;
  std::map<VolumeHandle, Handle> handles_;
  VolumeHandle nextHandle_ = 100;
  std::map<void*, std::size_t> pages_;
  std::map<void*, std::size_t> lists_;
  ShortPathFunction shortPath_;
  std::function<void(char* text)> toOem_;
  std::uint32_t lastError_ = 0;
};

enum class Op { kOpen, kSeek, kRead, kShortPath, kAllocPages, kAllocList };

// Wraps the table in force. Every call is counted per operation; a planned
// failure makes the Nth call (1-based) fail with the given error, a planned
// short read makes the Nth read deliver only the given number of bytes.
class FaultInjector {
 public:
  FaultInjector();
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  void FailNth(Op op, int n, std::uint32_t error);
  void ShortReadNth(int n, std::uint32_t bytes);
  int Calls(Op op) const;
  // True once a planned failure or short read has been delivered.
  bool Fired() const { return fired_; }

 private:
  struct Plan {
    Op op;
    int n;
    std::uint32_t error;
    bool shortRead;
    std::uint32_t bytes;
  };
  static FaultInjector* current_;
  const Plan* Due(Op op);
  static VolumeHandle Open(const char* devicePath);
  static std::uint32_t Seek(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh);
  static int Read(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                  std::uint32_t* pDelivered);
  static std::uint32_t ShortPath(const char* longPath, char* out, std::uint32_t size);
  static void* AllocPages(std::size_t size);
  static void* AllocList(std::size_t size);
  static std::uint32_t LastError();

  PlatformOps inner_{};
  std::map<Op, int> calls_;
  std::vector<Plan> plans_;
  bool fired_ = false;
  bool errorPending_ = false;
  std::uint32_t error_ = 0;
};

struct TraceEvent {
  int shape;
  int code;
  std::string text;
  bool operator==(const TraceEvent&) const = default;
};

std::string ToString(const TraceEvent& event);

class TraceRecorder {
 public:
  TraceRecorder();
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  std::vector<TraceEvent> events;
  void Clear() { events.clear(); }
  bool Contains(const TraceEvent& event) const;
  // The events that are not entry or exit events, in order.
  std::vector<TraceEvent> Reports() const;
  std::string Dump() const;

  static TraceEvent Entry(const std::string& name) { return {FATEXTENTS_TRACE_ENTRY, 0, name}; }
  static TraceEvent Exit() { return {FATEXTENTS_TRACE_EXIT, 0, ""}; }
  static TraceEvent Status(int code, const std::string& text) {
    return {FATEXTENTS_TRACE_STATUS, code, text};
  }
  static TraceEvent Error(const std::string& text, int code) {
    return {FATEXTENTS_TRACE_ERROR, code, text};
  }
  static TraceEvent Text(const std::string& text) { return {FATEXTENTS_TRACE_TEXT, 0, text}; }
  static TraceEvent Formatted(const std::string& text) {
    return {FATEXTENTS_TRACE_FORMATTED, 0, text};
  }

 private:
  static void Sink(const FATEXTENTS_TRACE_EVENT* event, void* context);
};

}  // namespace fatextents::testing
