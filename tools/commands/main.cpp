// The fatextents command: argument parsing and the choice of command.
#include <CLI/CLI.hpp>
#include <charconv>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

#include "commands/commands.h"
#include "fatview/code_page.h"
#include "output/output_stream.h"

#ifndef FATEXTENTS_VERSION
#define FATEXTENTS_VERSION "unknown"
#endif

namespace {

// The options of every command that opens a volume; VOLUME comes first of
// the command's arguments.
void AddVolumeOptions(CLI::App* command, fatextents::tool::VolumeOptions* source) {
  command
      ->add_option("--codepage", source->codePage,
                   "OEM code page of 8.3 names (437, 850, 852, 857, 858, 860, 863, 865, 866, ...)")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            unsigned number = 0;
            const auto [end, failed] =
                std::from_chars(text.data(), text.data() + text.size(), number);
            fatextents::fatview::CodePage page;
            if (failed == std::errc() && end == text.data() + text.size() &&
                fatextents::fatview::CodePage::Load(number, &page)) {
              return {};
            }
            return "code page " + text + " is not one this system can convert";
          },
          "CODEPAGE"));
  command->add_option("VOLUME", source->volume, "Image file or block device")->required();
}

int Run(int argc, char** argv) {
  using namespace fatextents::tool;
  CLI::App app{
      "Where files lie on a FAT16 or FAT32 volume (an image file or a block device).\n"
      "Exit status: 0 success; 1 some path not found (runs) or some directory not listed in "
      "full (report, map); 2 usage error, or a volume or output that cannot be opened or "
      "written. A closed pipe on standard output (| head) ends the output quietly and leaves "
      "the status as it would have been.",
      "fatextents"};
  app.set_version_flag("--version", std::string("fatextents ") + FATEXTENTS_VERSION);
  app.require_subcommand(1);

  RunsOptions runs;
  CLI::App* runsCommand = app.add_subcommand(
      "runs", "The runs of files, as the library returns them, with their byte ranges");
  runsCommand->add_flag("--json", runs.json, "Print one JSON document");
  runsCommand->add_flag("--trace", runs.trace, "Show the library's trace events on stderr");
  AddVolumeOptions(runsCommand, &runs.source);
  runsCommand
      ->add_option("PATH", runs.paths,
                   "Files or directories: /DCIM/Long Name.jpg, DCIM/x.jpg or C:\\DCIM\\x.jpg")
      ->required();

  ReportOptions report;
  CLI::App* reportCommand =
      app.add_subcommand("report", "Fragmentation and chain checks of the whole volume, read-only");
  reportCommand->add_flag("--json", report.json, "Print one JSON document");
  reportCommand->add_option("--top", report.top, "How many of the most fragmented to list")
      ->capture_default_str()
      ->check(CLI::Range(0, 1000000));
  AddVolumeOptions(reportCommand, &report.source);

  MapOptions map;
  CLI::App* mapCommand = app.add_subcommand("map", "A cluster map of the volume as an SVG file");
  mapCommand->add_option("--cells", map.cells, "Most cells in the map")
      ->capture_default_str()
      ->check(CLI::Range(1, 1 << 24));
  AddVolumeOptions(mapCommand, &map.source);
  mapCommand->add_option("OUT", map.output, "The SVG file to write")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version exit 0; every other parse error is a usage error.
    // What CLI11 prints goes through standard output's checks.
    std::ostringstream out;
    const int status = app.exit(e, out, std::cerr);
    StandardOutput().Write(out.str());
    return status == 0 ? kExitOk : kExitUsage;
  }

  if (runsCommand->parsed()) {
    return RunRunsCommand(runs);
  }
  if (reportCommand->parsed()) {
    return RunReportCommand(report);
  }
  return RunMapCommand(map);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace fatextents::tool;
  PrepareStandardStreams();
  int status = kExitUsage;
  try {
    status = Run(argc, argv);
  } catch (const std::exception& e) {
    // Only running out of memory gets here.
    std::cerr << "fatextents: " << e.what() << "\n";
  }
  return FinishStandardOutput() ? status : kExitUsage;
}
