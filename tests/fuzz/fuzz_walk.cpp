// Fuzz target: arbitrary bytes as a whole volume, read as `report` and `map`
// read it: the FAT view over the bytes in memory (or, on an exFAT volume,
// the exFAT reader and its walk into the same model), the walk into a model,
// the analysis both ways, the report's JSON document and the map's SVG.
//
// Input: one byte that sets the map's cell count (1 + byte × 64), then the
// volume image.
//
// Properties checked: the walk gives the same model on one listing thread
// and on four (nodes, names, walk errors, FAT and its counts), or fails the
// same way; the analysis with the owner of every cluster and with a bit per
// cluster agree on every figure; every chain's figures are within the
// volume; the JSON document serializes and parses back to itself; the SVG
// is well-formed (tags nest and close, attributes are quoted, text holds no
// bare '<', '&' or control character). A run that loops, takes minutes or
// grows its memory with the product of files and chain length is a finding
// of the fuzzer's own (-timeout, -rss_limit_mb).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/analysis.h"
#include "fatview/byte_source.h"
#include "fatview/code_page.h"
#include "fatview/volume.h"
#include "fuzz_check.h"
#include "model/volume_model.h"
#include "output/cell_titles.h"
#include "output/cluster_map.h"
#include "output/json_output.h"
#include "output/svg_writer.h"
#include "walk/exfat_model.h"
#include "walk/volume_walk.h"

namespace {

using fatextents::tool::Analyze;
using fatextents::tool::ChainInfo;
using fatextents::tool::CrossLink;
using fatextents::tool::LostChain;
using fatextents::tool::Owners;
using fatextents::tool::VolumeAnalysis;
using fatextents::tool::VolumeModel;

struct Walked {
  bool ok = false;
  std::string error;
  VolumeModel model;
};

// The page the command reads 8.3 names in unless told otherwise.
const fatextents::fatview::CodePage& DefaultPage() {
  static const fatextents::fatview::CodePage page = [] {
    fatextents::fatview::CodePage loaded;
    (void)fatextents::fatview::CodePage::Load(850, &loaded);
    return loaded;
  }();
  return page;
}

// A fresh view over the bytes, as each command opens its own: FAT12, FAT16,
// FAT32 or exFAT. False when the command would refuse the volume (no usable
// BPB and no sound exFAT boot region).
bool Walk(const std::vector<std::uint8_t>& image, unsigned threads, Walked* out) {
  fatextents::fatview::MemoryByteSource source(image.data(), image.size());
  fatextents::fatview::Volume view;
  if (!view.Open(source, nullptr)) {
    fatextents::exfat::Volume exfat;
    std::string reason;
    if (!exfat.Open(source, &reason)) {
      return false;
    }
    out->ok =
        fatextents::tool::LoadExFatModel(exfat, source, &out->model, {}, &out->error, threads);
    return true;
  }
  out->ok = fatextents::tool::LoadVolumeModel(view, source, DefaultPage(), &out->model, {},
                                              &out->error, threads);
  return true;
}

void CheckSameModel(const Walked& one, const Walked& four) {
  FUZZ_CHECK(one.ok == four.ok);
  FUZZ_CHECK(one.error == four.error);
  if (!one.ok) {
    return;
  }
  const VolumeModel& a = one.model;
  const VolumeModel& b = four.model;
  FUZZ_CHECK(a.nodes.size() == b.nodes.size());
  for (std::size_t i = 0; i < a.nodes.size(); ++i) {
    FUZZ_CHECK(a.NameOf(i) == b.NameOf(i));
    FUZZ_CHECK(a.nodes[i].firstCluster == b.nodes[i].firstCluster);
    FUZZ_CHECK(a.nodes[i].Size() == b.nodes[i].Size());
    FUZZ_CHECK(a.nodes[i].parent == b.nodes[i].parent);
    FUZZ_CHECK(a.nodes[i].isDirectory == b.nodes[i].isDirectory);
  }
  FUZZ_CHECK(a.walkErrors == b.walkErrors);
  FUZZ_CHECK(a.fat == b.fat);
  FUZZ_CHECK(a.fatCounts == b.fatCounts);
  FUZZ_CHECK(a.layout.clusterCount == b.layout.clusterCount);
  FUZZ_CHECK(a.exFat.has_value() == b.exFat.has_value());
  if (a.exFat.has_value()) {
    const fatextents::tool::ExFatFacts& x = *a.exFat;
    const fatextents::tool::ExFatFacts& y = *b.exFat;
    FUZZ_CHECK(x.volumeProblems == y.volumeProblems);
    FUZZ_CHECK(x.entryProblems.size() == y.entryProblems.size());
    for (std::size_t i = 0; i < x.entryProblems.size(); ++i) {
      FUZZ_CHECK(x.entryProblems[i].node == y.entryProblems[i].node);
      FUZZ_CHECK(x.entryProblems[i].message == y.entryProblems[i].message);
    }
    FUZZ_CHECK(x.heldButFree == y.heldButFree);
    FUZZ_CHECK(x.heldButFreeNodes == y.heldButFreeNodes);
    FUZZ_CHECK(x.structureNodes == y.structureNodes);
  }
}

auto ChainKey(const ChainInfo& c) {
  return std::make_tuple(c.clusters, c.fragments, c.end, c.lastCluster, c.stopValue);
}

void CheckSameAnalysis(const VolumeModel& model, const VolumeAnalysis& owners,
                       const VolumeAnalysis& bits) {
  FUZZ_CHECK(owners.chains.size() == model.nodes.size());
  FUZZ_CHECK(bits.chains.size() == owners.chains.size());
  for (std::size_t i = 0; i < owners.chains.size(); ++i) {
    FUZZ_CHECK(ChainKey(owners.chains[i]) == ChainKey(bits.chains[i]));
    FUZZ_CHECK(owners.chains[i].clusters <= model.layout.clusterCount);
    FUZZ_CHECK(owners.chains[i].fragments <= owners.chains[i].clusters);
  }
  FUZZ_CHECK(owners.crossLinked == bits.crossLinked);
  FUZZ_CHECK(std::tie(owners.files, owners.directories, owners.filesWithClusters,
                      owners.fragmentedFiles, owners.fragmentedDirectories, owners.fileFragments,
                      owners.clustersUsed, owners.clustersFree, owners.clustersBad,
                      owners.clustersLost, owners.freeRuns) ==
             std::tie(bits.files, bits.directories, bits.filesWithClusters, bits.fragmentedFiles,
                      bits.fragmentedDirectories, bits.fileFragments, bits.clustersUsed,
                      bits.clustersFree, bits.clustersBad, bits.clustersLost, bits.freeRuns));
  FUZZ_CHECK(owners.clustersUsed + owners.clustersFree + owners.clustersBad ==
             model.layout.clusterCount);
  FUZZ_CHECK(owners.clustersLost <= owners.clustersUsed);
  FUZZ_CHECK(owners.largestFreeRun == bits.largestFreeRun);
  FUZZ_CHECK(owners.mostFragmented == bits.mostFragmented);
  FUZZ_CHECK(owners.brokenChains == bits.brokenChains);
  FUZZ_CHECK(owners.sizeMismatches.size() == bits.sizeMismatches.size());
  for (std::size_t i = 0; i < owners.sizeMismatches.size(); ++i) {
    FUZZ_CHECK(owners.sizeMismatches[i].node == bits.sizeMismatches[i].node);
  }
  FUZZ_CHECK(owners.crossLinks.size() == bits.crossLinks.size());
  for (std::size_t i = 0; i < owners.crossLinks.size(); ++i) {
    const CrossLink& o = owners.crossLinks[i];
    const CrossLink& b = bits.crossLinks[i];
    FUZZ_CHECK(std::tie(o.first, o.second, o.clusters, o.firstShared) ==
               std::tie(b.first, b.second, b.clusters, b.firstShared));
    FUZZ_CHECK(o.first < o.second);
    FUZZ_CHECK(o.clusters >= 1 && o.clusters <= owners.chains[o.second].clusters);
  }
  FUZZ_CHECK(owners.lostChains.size() == bits.lostChains.size());
  std::uint64_t lost = 0;
  for (std::size_t i = 0; i < owners.lostChains.size(); ++i) {
    const LostChain& o = owners.lostChains[i];
    const LostChain& b = bits.lostChains[i];
    FUZZ_CHECK(std::tie(o.start, o.clusters, o.circular) ==
               std::tie(b.start, b.clusters, b.circular));
    lost += o.clusters;
  }
  FUZZ_CHECK(lost == owners.clustersLost);
  FUZZ_CHECK(owners.owner.size() == model.fat.size());
}

// Well-formed as XML: every tag closed in order, attributes quoted, text
// and attribute values free of a bare '<', a bare '&' and control bytes.
bool WellFormedSvg(const std::string& svg) {
  std::vector<std::string> open;
  std::size_t i = 0;
  auto textOk = [](char c) { return static_cast<unsigned char>(c) >= 0x20 || c == '\n'; };
  auto entityAt = [&svg](std::size_t at) {
    const std::size_t end = svg.find(';', at);
    if (end == std::string::npos || end - at > 6) {
      return false;
    }
    const std::string name = svg.substr(at + 1, end - at - 1);
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
  };
  if (svg.compare(0, 5, "<?xml") == 0) {
    i = svg.find("?>");
    if (i == std::string::npos) {
      return false;
    }
    i += 2;
  }
  while (i < svg.size()) {
    const char c = svg[i];
    if (c == '&') {
      if (!entityAt(i)) {
        return false;
      }
      ++i;
      continue;
    }
    if (c != '<') {
      if (!textOk(c) || c == '>') {
        return false;
      }
      ++i;
      continue;
    }
    const bool closing = i + 1 < svg.size() && svg[i + 1] == '/';
    std::size_t j = i + (closing ? 2 : 1);
    const std::size_t nameStart = j;
    while (j < svg.size() && (std::isalnum(static_cast<unsigned char>(svg[j])) != 0 ||
                              svg[j] == '-' || svg[j] == ':')) {
      ++j;
    }
    const std::string name = svg.substr(nameStart, j - nameStart);
    if (name.empty()) {
      return false;
    }
    // Attributes: name="value", values without '<' or a bare '&'.
    for (;;) {
      while (j < svg.size() && svg[j] == ' ') {
        ++j;
      }
      if (j >= svg.size()) {
        return false;
      }
      if (svg[j] == '>' || (svg[j] == '/' && j + 1 < svg.size() && svg[j + 1] == '>')) {
        break;
      }
      if (closing) {
        return false;
      }
      while (j < svg.size() && svg[j] != '=' && svg[j] != ' ' && svg[j] != '>') {
        ++j;
      }
      if (j + 1 >= svg.size() || svg[j] != '=' || svg[j + 1] != '"') {
        return false;
      }
      j += 2;
      while (j < svg.size() && svg[j] != '"') {
        if (svg[j] == '<' || !textOk(svg[j]) || (svg[j] == '&' && !entityAt(j))) {
          return false;
        }
        ++j;
      }
      if (j >= svg.size()) {
        return false;
      }
      ++j;
    }
    const bool selfClosing = svg[j] == '/';
    if (closing) {
      if (open.empty() || open.back() != name) {
        return false;
      }
      open.pop_back();
    } else if (!selfClosing) {
      open.push_back(name);
    }
    i = j + (selfClosing ? 2 : 1);
  }
  return open.empty();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return -1;
  }
  const std::uint32_t cells = 1 + std::uint32_t{data[0]} * 64;
  const std::vector<std::uint8_t> image(data + 1, data + size);

  Walked one;
  if (!Walk(image, 1, &one)) {
    return 0;
  }
  Walked four;
  FUZZ_CHECK(Walk(image, 4, &four));
  CheckSameModel(one, four);
  if (!one.ok) {
    return 0;
  }
  const VolumeModel& model = one.model;
  const VolumeAnalysis owners = Analyze(model, 10, Owners::kAlways);
  const VolumeAnalysis bits = Analyze(model, 10, Owners::kIfNeeded);
  CheckSameAnalysis(model, owners, bits);

  // Names that are no UTF-8 are the output's to escape, and its tests
  // check that; here they are replaced, so that the document's shape is
  // checked on every input.
  using fatextents::tool::Json;
  const Json doc =
      fatextents::tool::ReportJson("volume.img", fatextents::tool::VolumeLocation{}, model, bits);
  const std::string text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
  const Json back = Json::parse(text, nullptr, false);
  FUZZ_CHECK(!back.is_discarded());
  FUZZ_CHECK(back["file_count"] == doc["file_count"]);
  FUZZ_CHECK(back["cross_links"].size() == owners.crossLinks.size());
  FUZZ_CHECK(back["walk_errors"].size() == model.walkErrors.size());

  const fatextents::tool::ClusterMap map = BuildClusterMap(model, owners, cells);
  FUZZ_CHECK(!map.cells.empty() && map.cells.size() <= cells);
  const std::string title =
      model.nodes.empty() ? std::string("map") : fatextents::tool::NodePath(model, 0);
  fatextents::tool::CellTitles titles(model, owners, map);
  const std::string svg = RenderSvg(map, title, {"a summary line", title},
                                    [&titles](std::uint32_t cell, std::vector<std::string>* lines) {
                                      return titles.Lines(cell, lines);
                                    });
  FUZZ_CHECK(WellFormedSvg(svg));
  return 0;
}
