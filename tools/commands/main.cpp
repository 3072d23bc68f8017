// The fatextents command: argument parsing and the choice of command.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/volume_options.h"
#include "output/output_stream.h"
#include "parallel/arena_room.h"

#ifndef FATEXTENTS_VERSION
// Used when the build defines no version; --version then prints "fatextents unknown". It must be a
// string literal, as Run appends it to a std::string.
#define FATEXTENTS_VERSION "unknown"
#endif

namespace {

using fatextents::tool::VolumeOptions;

// VOLUME and the options that find the volume in it, for a command that
// opens one.
void AddVolumeOptions(CLI::App* command, VolumeOptions* source) {
  // The callback runs only when the option is given, so without it source->partition keeps the
  // value it had. Numbers from 1 to 1048576 pass; 0 is a usage error.
  command
      ->add_option_function<unsigned>(
          "--partition", [source](unsigned number) { source->partition = number; },
          "Open partition N of a disk's partition table, numbered as `partitions` lists them")
      ->type_name("N")
      ->check(CLI::Range(1u, 1u << 20));
  // Given as text and turned into bytes by ParseByteCount: 1M, 1024K and 2048s all give 1048576.
  // The excludes at the end looks --partition up by name, so that option has to be added before
  // this one; giving both is a parse error.
  command
      ->add_option_function<std::string>(
          "--offset",
          [source](const std::string& text) {
            // The result is not looked at here because CLI11 runs the validator below before this
            // callback: text that does not parse never reaches it.
            std::uint64_t bytes = 0;
            fatextents::tool::ParseByteCount(text, &bytes);
            source->offset = bytes;
          },
          "Open the volume that starts at this byte of VOLUME: a count of bytes, with K, M or G "
          "(1024, 1024^2, 1024^3), or Ns for N 512-byte sectors")
      ->type_name("BYTES")
      ->check(CLI::Validator(
          [](const std::string& text) {
            // Parsed only to see whether it can be; the callback above parses it again for the
            // value. To CLI11 an empty string from a validator means accepted, and any other
            // string is the error shown.
            std::uint64_t bytes = 0;
            return fatextents::tool::ParseByteCount(text, &bytes)
                       ? std::string()
                       : "not a byte count (1048576, 1024K, 1M, 2048s): " + text;
          },
          "BYTES"))
      ->excludes("--partition");
  // Any text is accepted here. The default shown in the help is the value source->codePage holds
  // when the option is added.
  command
      ->add_option("--codepage", source->codePage,
                   "OEM code page of 8.3 names (437, 850, 852, 857, 858, 860, 863, 865, 866, ...)")
      ->capture_default_str();
  // Whether the system can convert the page is the command's to say: it
  // stops as it does for a volume it cannot use, in JSON too with --json.
  command
      ->add_option("VOLUME", source->volume,
                   "Image file or block device: a FAT volume, or a whole disk with an MBR or GPT "
                   "partition table")
      ->required();
}

// PATH operands: an empty one names nothing (the root is "/" or "C:\"),
// and is refused rather than taken for the root.
CLI::Validator NonEmptyPath() {
  // Shared by the PATH operands of runs and files; CLI11 applies it to each PATH given, so one
  // empty operand among several refuses the whole command line.
  return CLI::Validator(
      [](const std::string& text) {
        return text.empty() ? std::string("an empty PATH names no file (the root is / or C:\\)")
                            : std::string();
      },
      "PATH");
}

// Every command's options, filled by the parse.
struct Options {
  // The parser writes straight into these fields through pointers and references, and the run
  // functions read them afterwards, so the object has to stay in place from the building of the
  // commands until the chosen one returns.
  fatextents::tool::RunsOptions runs;
  fatextents::tool::ReportOptions report;
  fatextents::tool::MapOptions map;
  fatextents::tool::FilesOptions files;
  fatextents::tool::PartitionsOptions partitions;
  fatextents::tool::FreeOptions free;
};

// A command as the parser builds it: --json when json is set, then its own
// options, then VOLUME's when source is set, then its operands.
struct Command {
  // Commands() fills these by position, so a field added or moved here changes what each
  // initializer there means. A null pointer or an empty function makes Run leave that step out.
  const char* name;
  const char* help;
  bool* json = nullptr;
  std::function<void(CLI::App*)> options;
  fatextents::tool::VolumeOptions* source = nullptr;
  std::function<void(CLI::App*)> operands;
  std::function<int()> run;
  // Stays null for a command that was not built, which Run checks before asking whether it was
  // parsed.
  CLI::App* app = nullptr;  // once built
};

// The commands, in the order the help lists them.
std::vector<Command> Commands(Options& o) {
  using namespace fatextents::tool;
  // The functions stored here hold references to o, so o has to outlive the vector. Nothing is
  // parsed or run yet: the options and operands functions are called when Run builds a command,
  // and run after the parse.
  std::vector<Command> commands;
  commands.push_back(
      {"runs", "The runs of files, as the library returns them, with their byte ranges",
       &o.runs.json,
       [&o](CLI::App* c) {
         c->add_flag("--trace", o.runs.trace,
                     "Show the library's trace events on stderr (none on FAT12, which the library "
                     "does not open)");
       },
       &o.runs.source,
       [&o](CLI::App* c) {
         // Added after VOLUME, and CLI11 fills operands in the order they were added: the first
         // operand is the volume and the rest are paths. At least one path is required.
         c->add_option(
              "PATH", o.runs.paths,
              "Files or directories: /DCIM/Long Name.jpg, DCIM/x.jpg or C:\\DCIM\\x.jpg; "
              "/ or C:\\ alone is the root (on FAT12 and FAT16 a region of its own, shown as its "
              "sectors and bytes)")
             ->required()
             ->check(NonEmptyPath());
       },
       [&o] { return RunRunsCommand(o.runs); }});
  // Takes no operand but VOLUME, so the operands function is null. A --top of 0 is within the
  // range.
  commands.push_back(
      {"report", "Fragmentation and chain checks of the whole volume, read-only", &o.report.json,
       [&o](CLI::App* c) {
         c->add_option("--top", o.report.top, "How many of the most fragmented to list")
             ->capture_default_str()
             ->check(CLI::Range(0, 1000000));
       },
       &o.report.source, nullptr, [&o] { return RunReportCommand(o.report); }});
  // The json pointer is null, so map has no --json flag and giving one is a parse error.
  commands.push_back(
      {"map",
       "A cluster map of the volume as an SVG file: a cell per cluster or group of clusters, "
       "coloured by state, whose tooltip names its clusters and the files in them",
       nullptr,
       [&o](CLI::App* c) {
         c->add_option("--cells", o.map.cells,
                       "Most cells in the map, 1 to " + std::to_string(kMostMapCells) +
                           ": a cell groups as many clusters as it takes to fit")
             ->capture_default_str()
             ->check(CLI::Validator(
                 [](const std::string& text) {
                   const std::string words =
                       "1 to " + std::to_string(kMostMapCells) +
                       " cells (each is an SVG element with a title: more make a file too "
                       "large for a browser to open), not ";
                   // Only digits pass, so "-1" is refused here; std::stoull would take it and wrap
                   // it to a huge count. At most ten digits means at most 9999999999, which fits,
                   // so std::stoull below cannot throw. Leading zeros count towards the ten.
                   if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
                       text.size() > 10) {
                     return words + "'" + text + "'";
                   }
                   const unsigned long long count = std::stoull(text);
                   // Zero and counts above kMostMapCells get the same message, without the quotes
                   // put round text that is not a number.
                   return count >= 1 && count <= kMostMapCells ? std::string() : words + text;
                 },
                 "1-" + std::to_string(kMostMapCells)));
       },
       &o.map.source,
       [&o](CLI::App* c) {
         c->add_option("OUT", o.map.output,
                       "The SVG file to write, or - for standard output. It is written beside OUT "
                       "and renamed onto it once whole, and never onto VOLUME itself")
             ->required();
       },
       [&o] { return RunMapCommand(o.map); }});
  commands.push_back(
      {"files",
       "Every file and directory of the volume, or those at and under the PATHs, with its "
       "short path, size, first cluster, attributes, times, runs and byte ranges, read in one "
       "walk, in the order of the directories on disk",
       &o.files.json,
       [&o](CLI::App* c) {
         c->add_flag("--csv", o.files.csv,
                     "Print CSV: a header row, then one row per run (not with --json)");
         c->add_flag("--deleted", o.files.deleted,
                     "Also list the deleted (free) entries of the directories walked, their "
                     "first character shown as ?, with the clusters a contiguous allocation "
                     "from their first cluster would take, each run marked free or in use now");
       },
       &o.files.source,
       [&o](CLI::App* c) {
         // Not required, unlike the PATH of runs: with none given, RunFilesCommand filters nothing
         // and lists the whole volume.
         c->add_option("PATH", o.files.paths,
                       "Files or directories to list, each with everything under it: /DCIM, "
                       "DCIM/x.jpg or C:\\DCIM\\x.jpg (long or 8.3 names)")
             ->check(NonEmptyPath());
       },
       [&o] {
         // Checked after the parse and before the volume is opened, so nothing has gone to
         // standard output. Without it JSON would win silently, since MakeWriter looks at json
         // first.
         if (o.files.json && o.files.csv) {
           std::cerr << "fatextents files: --json and --csv: one output form at a time\n";
           return kExitUsage;
         }
         return RunFilesCommand(o.files);
       }});
  commands.push_back(
      {"free",
       "The free space of the volume for a defragmenter: each run of free clusters, and of "
       "clusters marked bad, in cluster order, with its first cluster, cluster count, byte "
       "offset into VOLUME and length, then the totals; from one read of the first FAT",
       &o.free.json,
       [&o](CLI::App* c) {
         c->add_flag("--csv", o.free.csv,
                     "Print CSV: a header row, then one row per run (not with --json)");
       },
       &o.free.source, nullptr,
       [&o] {
         // The same rule as for files; RunFreeCommand too would choose JSON if both flags reached
         // it.
         if (o.free.json && o.free.csv) {
           std::cerr << "fatextents free: --json and --csv: one output form at a time\n";
           return kExitUsage;
         }
         return RunFreeCommand(o.free);
       }});
  // source is null, so there is no VOLUME and no --partition, --offset or --codepage: the command
  // reads the table of a whole disk, named by its own DISK operand.
  commands.push_back(
      {"partitions",
       "The partition table of a disk: each partition's number, first sector, sector count, "
       "byte offset and length, type, and what its boot sector says it holds",
       &o.partitions.json, nullptr, nullptr,
       [&o](CLI::App* c) {
         c->add_option("DISK", o.partitions.disk, "Disk image file or block device")->required();
       },
       [&o] { return RunPartitionsCommand(o.partitions); }});
  return commands;
}

// Builds the parser, parses into options and runs the command that was parsed. Parse errors are
// turned into an exit status here; other exceptions go on to main.
int Run(int argc, char** argv) {
  using namespace fatextents::tool;
  CLI::App app{
      "Where files lie on a FAT12, FAT16, FAT32 or exFAT volume (an image file or a block "
      "device); runs asks the library, which reads FAT16 and FAT32, and follows FAT12 chains "
      "itself.\n"
      "On exFAT the command reads the volume itself: names match without regard to case as the "
      "volume's up-case table says, and report gives its dirty and media-failure flags too.\n"
      "VOLUME may be a FAT volume, or a whole disk with an MBR or a GPT: without --partition "
      "or --offset, a disk whose table holds one FAT (FAT12, FAT16 or FAT32) or exFAT partition "
      "opens that one. "
      "Partitions are numbered as Linux numbers them: MBR primary partitions 1-4 by their "
      "slot, logical ones from 5 in the order of their chain; GPT entries from 1 by their "
      "slot. Byte offsets in every output are offsets into VOLUME as given, so that "
      "`dd if=VOLUME bs=1 skip=OFFSET count=LENGTH` reads them.\n"
      "Exit status, as fsck.fat -n gives it: 0 success, and for report, map and files a clean "
      "volume; 1 damage found by report, map or files (a chain that disagrees with its file's "
      "size, a broken or circular chain, a cross-link, lost clusters, a directory not listed in "
      "full: counted on stderr; for report also what of the volume's health fsck.fat -n reports "
      "as needing repair: a dirty bit, FATs that differ, a broken FSInfo, an image cut short), or "
      "for runs and files a path not found, or for runs a file "
      "whose chain disagrees with its size (its runs still printed); 2 usage error, or a volume "
      "or output that cannot be opened, used or written. A closed pipe on standard output "
      "(| head) ends the output quietly and leaves the status as it would have been.",
      "fatextents"};
  app.set_version_flag("--version", std::string("fatextents ") + FATEXTENTS_VERSION);
  // Exactly one command: with none, the parse fails as a usage error.
  app.require_subcommand(1);

  // The command named first is built alone: building every command's
  // options took a twentieth of a small report (docs/performance.md).
  // Anything else (--help, --version, a name that is no command) builds
  // them all, as the help lists them and an error names them.
  Options options;
  // The parser keeps pointers into options, and the loops below use the elements of commands in
  // place, so both live until Run returns.
  std::vector<Command> commands = Commands(options);
  // Empty when there are no arguments; that matches no command, so all are built and the parser
  // reports the missing one.
  const std::string_view first = argc > 1 ? argv[1] : "";
  // The whole word has to match. "fatextents report disk.img" builds report alone, while
  // "fatextents --help" or a misspelt name finds no match and builds all six.
  const bool oneNamed = std::any_of(commands.begin(), commands.end(),
                                    [&](const Command& c) { return first == c.name; });
  for (Command& command : commands) {
    if (!oneNamed || first == command.name) {
      // The order of the steps below is the order of the help and, for operands, of the command
      // line: AddVolumeOptions has to come before the command's own operands, or a PATH or OUT
      // would be taken before VOLUME.
      command.app = app.add_subcommand(command.name, command.help);
      if (command.json != nullptr) {
        command.app->add_flag("--json", *command.json, "Print one JSON document");
      }
      if (command.options) {
        command.options(command.app);
      }
      if (command.source != nullptr) {
        AddVolumeOptions(command.app, command.source);
      }
      if (command.operands) {
        command.operands(command.app);
      }
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version exit 0; every other parse error is a usage error.
    // What CLI11 prints goes through standard output's checks.
    std::ostringstream out;
    // CLI11 writes help and version text to out and errors to std::cerr, so for an error out stays
    // empty. Its error codes are its own numbers, so any status but 0 becomes kExitUsage.
    const int status = app.exit(e, out, std::cerr);
    StandardOutput().Write(out.str());
    return status == 0 ? kExitOk : kExitUsage;
  }

  // A command left unbuilt has a null app and is passed over; of those built, the one the user
  // named is marked as parsed.
  for (const Command& command : commands) {
    if (command.app != nullptr && command.app->parsed()) {
      return command.run();
    }
  }
  return kExitUsage;  // CLI11 requires one command
}

}  // namespace

// The exit status is settled in the last line: Run gives the command's own, and a failure to
// finish standard output overrides it.
int main(int argc, char** argv) {
  using namespace fatextents::tool;
  ReserveMallocArenaRoom();
  PrepareStandardStreams();
  // Stays at this value when Run throws, so an exception ends in the same status as a usage error.
  int status = kExitUsage;
  try {
    status = Run(argc, argv);
  } catch (const std::exception& e) {
    // Only running out of memory gets here.
    std::cerr << "fatextents: " << e.what() << "\n";
  }
  // Outside the try, so output already buffered is finished after an exception too. When it
  // returns false, even a status of 0 or 1 becomes kExitUsage, so a script does not take output
  // that was cut short for a result.
  return FinishStandardOutput() ? status : kExitUsage;
}
