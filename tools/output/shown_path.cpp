// Paths for the text output.
#include "output/shown_path.h"

#include <string_view>

#include "text/escape.h"

namespace fatextents::tool {

// Turns nodes, short paths and walk errors into display strings by escaping each name separately
// and joining the names with separators that are left as they are. The two node paths share one
// walk, NodePathShown, and differ in the escape they hand to it.
std::string TextPath(const VolumeModel& model, std::size_t node) {
  return NodePathShown(model, node, [](std::string_view name, bool top) {
    // The top node's name is a path of its own: "/" and the name of a root
    // entry ("/" alone for the FAT32 root).
    if (top && !name.empty() && name.front() == '/') {
      std::string shown(1, '/');
      shown += TerminalName(name.substr(1));
      return shown;
    }
    return TerminalName(name);
  });
}

std::string PlainPath(const VolumeModel& model, std::size_t node) {
  return NodePathShown(model, node, [](std::string_view name, bool top) {
    std::string shown;
    // The leading "/" is a separator, so it is set aside before the escape, which is meant for
    // what lies inside a name.
    if (top && !name.empty() && name.front() == '/') {
      shown = '/';
      name.remove_prefix(1);
    }
    AppendPlainName(name, &shown);
    return shown;
  });
}

std::string TextShortPath(std::string_view shortPath) {
  std::string shown;
  shown.reserve(shortPath.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = shortPath.find('\\', start);
    // For the last name end is npos, and end - start is then a huge count, which substr cuts to
    // the end of the string.
    shown += TerminalName(shortPath.substr(start, end - start));
    if (end == std::string_view::npos) {
      return shown;
    }
    shown += '\\';
    start = end + 1;
  }
}

std::string TextWalkError(const VolumeModel& model, const WalkError& error) {
  // kWholeVolume and kRootRegion stand in place of a node, so both are dealt with before TextPath
  // could take them for an index.
  if (error.node == kWholeVolume) {
    return TerminalText(error.message);
  }
  std::string text = error.node == kRootRegion ? std::string("/") : TextPath(model, error.node);
  text += ": ";
  text += TerminalText(error.message);
  return text;
}

}  // namespace fatextents::tool
