// The process's code page for 8.3 names, and SetShortNameCodePage, which
// chooses it.
#include "platform/posix/short_name_code_page.h"

#include <mutex>

#include "fatextents.h"

namespace fatextents {
namespace {

constexpr unsigned kDefaultCodePage = 850;

struct ChosenPage {
  std::mutex mutex;
  bool loaded = false;  // page holds the chosen code page
  bool tried = false;   // the default has been asked for
  fatview::CodePage page;
};

ChosenPage& Chosen() {
  static ChosenPage chosen;
  return chosen;
}

}  // namespace

bool ShortNameCodePage(fatview::CodePage* page) {
  ChosenPage& chosen = Chosen();
  const std::lock_guard<std::mutex> lock(chosen.mutex);
  if (!chosen.loaded && !chosen.tried) {
    chosen.tried = true;
    chosen.loaded = fatview::CodePage::Load(kDefaultCodePage, &chosen.page);
  }
  if (chosen.loaded) {
    *page = chosen.page;
  }
  return chosen.loaded;
}

}  // namespace fatextents

extern "C" FATEXTENTS_API int SetShortNameCodePage(unsigned codePage) {
  fatextents::fatview::CodePage page;
  if (!fatextents::fatview::CodePage::Load(codePage, &page)) {
    return 0;
  }
  fatextents::ChosenPage& chosen = fatextents::Chosen();
  const std::lock_guard<std::mutex> lock(chosen.mutex);
  chosen.page = page;
  chosen.loaded = true;
  return 1;
}
