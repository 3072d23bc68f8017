// Test doubles behind the platform seam.
#include "support/memory_platform.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/vol_data.h"
#include "fatview/byte_source.h"
#include "fatview/short_path.h"

namespace fatextents::testing {

// The functions in the platform table receive no object, so they find theirs through this pointer.
// It holds one instance at a time, and the destructor sets it to null, not to an earlier one.
MemoryPlatform* MemoryPlatform::current_ = nullptr;
FaultInjector* FaultInjector::current_ = nullptr;

MemoryPlatform::MemoryPlatform() {
  // The initializers are positional and must keep the order of PlatformOps' members.
  ops_ = PlatformOps{Open,
                     Close,
                     Seek,
                     Read,
                     ShortPath,
                     Upper,
                     ToOem,
                     AllocPages,
                     FreePages,
                     AllocList,
                     FreeList,
                     LastError,
                     NativePlatform().IsLeadByte};
  // Set before the table is installed, so that no call through the table can meet a null pointer.
  current_ = this;
  previous_ = SetPlatform(ops_);
  VolData = VOL_DATA{};
}

MemoryPlatform::~MemoryPlatform() {
  // Puts its own table back in force first, so that the library's cleanup releases handles and
  // blocks through the functions that track them. The previous table returns only after that, and
  // current_ must stay set until then.
  SetPlatform(ops_);
  ExitGetFATFileExtents();
  SetPlatform(previous_);
  // Releases what is still registered after the cleanup. Pages came from calloc and lists from
  // operator new, so each kind needs its own release.
  for (auto& [block, size] : pages_) {
    std::free(block);
  }
  for (auto& [block, size] : lists_) {
    ::operator delete(block);
  }
  current_ = nullptr;
  VolData = VOL_DATA{};
}

// Bind upper-case letters: ShortPath folds the letter of a path to upper case before it looks
// here, while Open compares the letter as given.
void MemoryPlatform::SetImage(char letter, std::vector<std::uint8_t> image) {
  images_[letter] = std::move(image);
}

// Asking for an unbound letter creates an empty image, after which Open succeeds for that letter.
std::vector<std::uint8_t>& MemoryPlatform::Image(char letter) { return images_[letter]; }

VolumeHandle MemoryPlatform::Open(const char* devicePath) {
  MemoryPlatform& self = *current_;
  // Counted and recorded before the path is checked, so refused opens show up too.
  ++self.opens;
  self.openedPaths.emplace_back(devicePath);
  // Accepts only the six-character device form, \\.\C: for drive C, with a letter that has an
  // image.
  if (std::strlen(devicePath) != 6 || std::strncmp(devicePath, "\\\\.\\", 4) != 0 ||
      devicePath[5] != ':' || self.images_.count(devicePath[4]) == 0) {
    self.lastError_ = kErrorFileNotFound;
    return kInvalidHandle;
  }
  // Numbers are not reused, so a handle kept after Close stays unknown to Seek and Read.
  const VolumeHandle handle = self.nextHandle_++;
  self.handles_[handle] = Handle{devicePath[4], 0};
  self.lastError_ = 0;
  return handle;
}

void MemoryPlatform::Close(VolumeHandle hVolume) {
  MemoryPlatform& self = *current_;
  ++self.closes;
  self.handles_.erase(hVolume);
}

std::uint32_t MemoryPlatform::Seek(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh) {
  MemoryPlatform& self = *current_;
  ++self.seeks;
  auto it = self.handles_.find(hVolume);
  if (it == self.handles_.end()) {
    self.lastError_ = kErrorInvalidHandle;
    return kInvalidSetFilePointer;
  }
  // Joins the halves: high 1 and low 0x200 give 0x100000200. The position is not checked against
  // the image; a read beyond the end delivers nothing.
  it->second.position = (static_cast<std::uint64_t>(*pHigh) << 32) | low;
  // Cleared so that a low half equal to the failure value can be told from a failure through
  // LastError.
  self.lastError_ = 0;
  return low;
}

int MemoryPlatform::Read(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                         std::uint32_t* pDelivered) {
  MemoryPlatform& self = *current_;
  auto it = self.handles_.find(hVolume);
  if (it == self.handles_.end()) {
    self.lastError_ = kErrorInvalidHandle;
    return 0;
  }
  // Looked up by letter at each read, so a test that changes the image after the open changes what
  // the handle reads.
  const std::vector<std::uint8_t>& image = self.images_[it->second.letter];
  const std::uint64_t position = it->second.position;
  std::uint32_t delivered = 0;
  // Reading at or past the end succeeds with 0 bytes, and a read across it is cut: 512 bytes asked
  // at 512 of a 1,000-byte image deliver 488.
  if (position < image.size()) {
    const std::uint64_t left = image.size() - position;
    delivered = static_cast<std::uint32_t>(left < count ? left : count);
    std::memcpy(buffer, image.data() + position, delivered);
  }
  it->second.position += delivered;
  // Records the position from before the advance. Calls on an unknown handle returned earlier and
  // are not recorded.
  self.reads.push_back(ReadCall{position, count, delivered});
  *pDelivered = delivered;
  self.lastError_ = 0;
  return 1;
}

std::uint32_t MemoryPlatform::ShortPath(const char* longPath, char* out, std::uint32_t size) {
  MemoryPlatform& self = *current_;
  ++self.shortPathCalls;
  std::uint32_t error = 0;
  std::uint32_t result = 0;
  // A test's own function takes precedence and sees the path unchecked, even one without a drive
  // letter.
  if (self.shortPath_) {
    result = self.shortPath_(longPath, out, size, &error);
  } else if (longPath[0] == '\0' || longPath[1] != ':') {
    error = kErrorInvalidName;
  } else {
    char letter = longPath[0];
    if (letter >= 'a' && letter <= 'z') {
      letter = static_cast<char>(letter - 'a' + 'A');
    }
    auto image = self.images_.find(letter);
    if (image == self.images_.end()) {
      error = kErrorPathNotFound;
    } else {
      // Works on the image's bytes without a volume handle, so these lookups leave opens, seeks
      // and reads unchanged.
      fatview::MemoryByteSource source(image->second.data(), image->second.size());
      result = fatview::ShortPathOnVolume(source, longPath, out, size, &error);
    }
  }
  // A result of 0 means failure; an error reported along with a nonzero result is dropped.
  self.lastError_ = result == 0 ? error : 0;
  return result;
}

void MemoryPlatform::Upper(char* text) {
  for (; *text != '\0'; ++text) {
    // Converts ASCII letters only; bytes above 127 pass unchanged.
    if (*text >= 'a' && *text <= 'z') {
      *text = static_cast<char>(*text - 'a' + 'A');
    }
  }
}

void MemoryPlatform::ToOem(char* text) {
  MemoryPlatform& self = *current_;
  ++self.oemConversions;
  if (self.toOem_) {
    self.toOem_(text);
  }
}

void* MemoryPlatform::AllocPages(std::size_t size) {
  MemoryPlatform& self = *current_;
  ++self.pageAllocations;
  // Recorded before the outcome is known, so sizes of refused requests are listed as well.
  self.pageSizes.push_back(size);
  if (size == 0) {
    self.lastError_ = kErrorInvalidParameter;
    return nullptr;
  }
  // Hands out zeroed memory, so callers see the same contents on every run.
  void* block = std::calloc(1, size);
  if (block == nullptr) {
    self.lastError_ = kErrorNotEnoughMemory;
    return nullptr;
  }
  self.pages_[block] = size;
  return block;
}

void MemoryPlatform::FreePages(void* pBlock) {
  MemoryPlatform& self = *current_;
  // A block not on record is counted and left alone, which keeps a double free from reaching the
  // heap. Null counts as a bad free here, unlike in FreeList.
  if (self.pages_.erase(pBlock) == 0) {
    ++self.badFrees;
    return;
  }
  std::free(pBlock);
}

void* MemoryPlatform::AllocList(std::size_t size) {
  MemoryPlatform& self = *current_;
  ++self.listAllocations;
  void* block = AllocListWithNew(size);
  // A failed allocation is counted but not registered, and lastError_ keeps its former value.
  if (block != nullptr) {
    self.lists_[block] = size;
  }
  return block;
}

void MemoryPlatform::FreeList(void* pBlock) {
  if (pBlock == nullptr) {
    return;
  }
  MemoryPlatform& self = *current_;
  if (self.lists_.erase(pBlock) == 0) {
    ++self.badFrees;
    return;
  }
  FreeListWithDelete(pBlock);
}

std::uint32_t MemoryPlatform::LastError() { return current_->lastError_; }

// --- FaultInjector ---------------------------------------------------------

FaultInjector::FaultInjector() {
  current_ = this;
  // Keeps the table that was in force for forwarding and for the destructor. Operations not
  // replaced below, such as closing and freeing, go straight to it. An injector must therefore be
  // destroyed before the platform it wraps.
  inner_ = Platform();
  PlatformOps ops = inner_;
  ops.OpenVolume = Open;
  ops.SeekVolume = Seek;
  ops.ReadVolume = Read;
  ops.GetShortPath = ShortPath;
  ops.AllocPages = AllocPages;
  ops.AllocList = AllocList;
  ops.LastError = LastError;
  SetPlatform(ops);
}

FaultInjector::~FaultInjector() {
  SetPlatform(inner_);
  current_ = nullptr;
}

// The count runs from the injector's construction, not from this call: after three reads, n = 4
// fails the next one, and an n of 3 or less does not fire.
void FaultInjector::FailNth(Op op, int n, std::uint32_t error) {
  plans_.push_back(Plan{op, n, error, false, 0});
}

void FaultInjector::ShortReadNth(int n, std::uint32_t bytes) {
  plans_.push_back(Plan{Op::kRead, n, 0, true, bytes});
}

int FaultInjector::Calls(Op op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// Counts the call and returns the first plan that matches it, or null to let it through. Each
// wrapped call first withdraws the pending error, so an injected error is visible only until the
// next wrapped call of any kind.
const FaultInjector::Plan* FaultInjector::Due(Op op) {
  const int call = ++calls_[op];
  errorPending_ = false;
  for (const Plan& plan : plans_) {
    if (plan.op == op && plan.n == call) {
      fired_ = true;
      // A short read is a successful call, so it leaves no error pending.
      if (!plan.shortRead) {
        errorPending_ = true;
        error_ = plan.error;
      }
      return &plan;
    }
  }
  return nullptr;
}

VolumeHandle FaultInjector::Open(const char* devicePath) {
  FaultInjector& self = *current_;
  // A planned failure returns before the inner table is called, so the wrapped platform neither
  // counts nor records it. The other wrappers fail the same way.
  if (self.Due(Op::kOpen) != nullptr) {
    return kInvalidHandle;
  }
  return self.inner_.OpenVolume(devicePath);
}

std::uint32_t FaultInjector::Seek(VolumeHandle hVolume, std::uint32_t low, std::uint32_t* pHigh) {
  FaultInjector& self = *current_;
  if (self.Due(Op::kSeek) != nullptr) {
    return kInvalidSetFilePointer;
  }
  return self.inner_.SeekVolume(hVolume, low, pHigh);
}

int FaultInjector::Read(VolumeHandle hVolume, void* buffer, std::uint32_t count,
                        std::uint32_t* pDelivered) {
  FaultInjector& self = *current_;
  const Plan* plan = self.Due(Op::kRead);
  if (plan == nullptr) {
    return self.inner_.ReadVolume(hVolume, buffer, count, pDelivered);
  }
  if (!plan->shortRead) {
    return 0;
  }
  // Deliver only the first bytes; the rest of the buffer keeps its contents.
  std::vector<std::uint8_t> whole(count);
  std::uint32_t delivered = 0;
  // Reads the full count into a scratch buffer, so the inner position advances by all that was
  // delivered there, not by the part passed on. With a plan of 100 bytes, a full read of 512 hands
  // over 100 and moves the position by 512.
  const int result = self.inner_.ReadVolume(hVolume, whole.data(), count, &delivered);
  if (result == 0) {
    return 0;
  }
  // The plan is an upper limit: a read that delivers less anyway, as at the end of an image, keeps
  // its smaller count.
  const std::uint32_t kept = plan->bytes < delivered ? plan->bytes : delivered;
  std::memcpy(buffer, whole.data(), kept);
  *pDelivered = kept;
  return 1;
}

std::uint32_t FaultInjector::ShortPath(const char* longPath, char* out, std::uint32_t size) {
  FaultInjector& self = *current_;
  if (self.Due(Op::kShortPath) != nullptr) {
    return 0;
  }
  return self.inner_.GetShortPath(longPath, out, size);
}

void* FaultInjector::AllocPages(std::size_t size) {
  FaultInjector& self = *current_;
  if (self.Due(Op::kAllocPages) != nullptr) {
    return nullptr;
  }
  return self.inner_.AllocPages(size);
}

void* FaultInjector::AllocList(std::size_t size) {
  FaultInjector& self = *current_;
  if (self.Due(Op::kAllocList) != nullptr) {
    return nullptr;
  }
  return self.inner_.AllocList(size);
}

std::uint32_t FaultInjector::LastError() {
  FaultInjector& self = *current_;
  // An injected error hides the inner one while it is pending, because the inner platform never
  // saw the failed call.
  return self.errorPending_ ? self.error_ : self.inner_.LastError();
}

// --- TraceRecorder -----------------------------------------------------------

std::string ToString(const TraceEvent& event) {
  static const char* const kShapes[] = {"?",     "entry", "exit",     "status",
                                        "error", "text",  "formatted"};
  // The table is indexed by the shape's value, so its order must follow the FATEXTENTS_TRACE
  // constants; values outside 1 to 6 print as "?".
  const int shape = event.shape >= 1 && event.shape <= 6 ? event.shape : 0;
  std::ostringstream out;
  out << kShapes[shape] << "(" << event.code << ", \"" << event.text << "\")";
  return out.str();
}

TraceRecorder::TraceRecorder() { SetDebugTraceSink(Sink, this); }
// Removes the sink without restoring an earlier one, so after nested recorders the outer one
// receives nothing more.
TraceRecorder::~TraceRecorder() { SetDebugTraceSink(nullptr, nullptr); }

void TraceRecorder::Sink(const FATEXTENTS_TRACE_EVENT* event, void* context) {
  // Copies the text into a std::string, so recorded events do not depend on the library's buffer
  // after the callback returns.
  static_cast<TraceRecorder*>(context)->events.push_back(
      TraceEvent{event->Shape, event->Code, event->Text});
}

bool TraceRecorder::Contains(const TraceEvent& event) const {
  for (const TraceEvent& e : events) {
    if (e == event) {
      return true;
    }
  }
  return false;
}

std::vector<TraceEvent> TraceRecorder::Reports() const {
  std::vector<TraceEvent> reports;
  for (const TraceEvent& e : events) {
    if (e.shape != FATEXTENTS_TRACE_ENTRY && e.shape != FATEXTENTS_TRACE_EXIT) {
      reports.push_back(e);
    }
  }
  return reports;
}

std::string TraceRecorder::Dump() const {
  std::string out;
  for (const TraceEvent& e : events) {
    out += ToString(e) + "\n";
  }
  return out;
}

}  // namespace fatextents::testing
