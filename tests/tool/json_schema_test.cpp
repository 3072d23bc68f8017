// The JSON documents of the command against docs/fatextents.schema.json: what
// runs, report, partitions (and files, where the command has it) print on a
// real volume, the error document of every kind of stop, and wrong shapes
// that the schema must refuse. Damaged, hostile-name and partitioned volumes
// are validated by their own tests (report_command_test, hostile_names_test,
// hostile_volume_test, disk_command_test) through the same check.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "support/disk_image.h"
#include "tool/json_schema_check.h"
#include "tool/tool_fixture.h"
#include "tool/tool_test_support.h"

namespace fatextents::testing {
namespace {

using nlohmann::json;

// One volume is made for the whole suite and the tests share it, so a test must not change the
// image. JsonStopTest inherits the static functions: its suite builds a volume of its own in the
// same pointer, after the teardown of the suite before it has cleared that pointer.
class JsonSchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixture_ = new PopulatedImage(MakePopulatedImage(16));
    ASSERT_TRUE(fixture_->error.empty()) << fixture_->error;
  }
  static void TearDownTestSuite() {
    delete fixture_;
    fixture_ = nullptr;
  }
  static const std::string& Image() { return fixture_->image->path(); }
  static const std::string& Directory() { return fixture_->image->directory(); }

  // runs --json for every entry of the fixture.
  static ToolResult RunsOfEveryEntry() {
    std::vector<std::string> args = {"runs", "--json", Image()};
    for (const MtoolsEntry& entry : fixture_->tree) {
      args.push_back(entry.longPath);
    }
    return RunTool(args);
  }

  // Owned by the running suite: null before SetUpTestSuite and after TearDownTestSuite. Image()
  // and Directory() dereference it unchecked, so call them only from a running test.
  static PopulatedImage* fixture_;
};

PopulatedImage* JsonSchemaTest::fixture_ = nullptr;

TEST_F(JsonSchemaTest, EveryCommandsDocumentOnARealVolumeValidates) {
  const ToolResult runs = RunsOfEveryEntry();
  ASSERT_EQ(runs.status, 0) << runs.err;
  EXPECT_EQ(SchemaFaults(runs.out, "runs_document"), "");
  // A path that is not there puts an error beside the files.
  const ToolResult missing = RunTool({"runs", "--json", Image(), "/DCIM", "/No such file.txt"});
  // Status 1, not 2: the command went on past the missing path and still printed a runs document.
  // A stop gives 2 and an error document, as JsonStopTest checks.
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(SchemaFaults(missing.out, "runs_document"), "");

  const ToolResult report = RunTool({"report", "--json", "--top", "1000", Image()});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(SchemaFaults(report.out, "report_document"), "");
  // With an empty list the check above would have passed without looking at a single list item.
  EXPECT_FALSE(json::parse(report.out)["most_fragmented"].empty());

  const ToolResult partitions = RunTool({"partitions", "--json", Image()});
  ASSERT_EQ(partitions.status, 0) << partitions.err;
  EXPECT_EQ(SchemaFaults(partitions.out, "partitions_document"), "");

  // Each also passes the schema as a whole, and none passes as another kind.
  for (const auto& [document, kind] :
       {std::pair{runs.out, "runs_document"}, std::pair{report.out, "report_document"},
        std::pair{partitions.out, "partitions_document"}}) {
    EXPECT_EQ(SchemaFaults(document, "any"), "") << kind;
    for (const char* other : {"report_document", "partitions_document", "error_document"}) {
      // Compared through std::string, since both sides are const char* and would otherwise be
      // compared by address. The runs document is tried against all three kinds, the other two
      // against the two that are not their own.
      if (std::string(other) != kind) {
        EXPECT_NE(SchemaFaults(document, other), "") << kind << " passed as " << other;
      }
    }
  }
}

// Every document starts with the same three keys, in this order.
TEST_F(JsonSchemaTest, EveryDocumentStartsWithVolumePartitionAndOffset) {
  // The last case names an image that does not exist, so the order is checked on an error document
  // as well.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"runs", "--json", Image(), "/DCIM"},
        std::vector<std::string>{"report", "--json", Image()},
        std::vector<std::string>{"partitions", "--json", Image()},
        std::vector<std::string>{"report", "--json", Image() + ".missing"}}) {
    const ToolResult result = RunTool(args);
    // ordered_json keeps the keys as they were printed. Plain json sorts them by name, which would
    // hide the order this test is about.
    const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(result.out);
    std::vector<std::string> keys;
    for (const auto& item : doc.items()) {
      keys.push_back(item.key());
    }
    // Guards the begin() + 3 below from running past the end, and asks for at least one key after
    // the common three.
    ASSERT_GE(keys.size(), 4u) << args[0];
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
              (std::vector<std::string>{"volume", "partition", "offset"}))
        << args[0];
  }
}

TEST_F(JsonSchemaTest, FilesDocumentValidatesWhereTheCommandHasIt) {
  if (RunTool({"--help"}).out.find("\n  files ") == std::string::npos) {
    GTEST_SKIP() << "this build has no files command";
  }
  const ToolResult files = RunTool({"files", "--json", Image()});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_EQ(SchemaFaults(files.out, "files_document"), "");
  // Its file objects are those of runs, for the same entries, with the
  // entry's attributes and times besides.
  const json listed = json::parse(files.out);
  const json asked = json::parse(RunsOfEveryEntry().out);
  std::map<std::string, json> byPath;
  // Taken by value, because the loop erases keys from its copy before storing it.
  for (json file : listed["files"]) {
    for (const char* key : {"attributes", "attribute_byte", "modified", "created", "accessed"}) {
      // erase returns how many keys it removed, so this both strips the key and checks that it was
      // there. The root has no directory entry on a FAT volume, hence nothing to take attributes
      // or times from: 0 is expected for it and 1 for any other path.
      EXPECT_EQ(file.erase(key), file["path"] == "/" ? 0u : 1u) << key << " of " << file["path"];
    }
    byPath[file["path"]] = file;
  }
  for (const json& file : asked["files"]) {
    // Must come before the lookup below, where operator[] would insert a null for an unknown path.
    // The loop goes over what runs printed, so an additional entry in the files document is no
    // failure here.
    ASSERT_EQ(byPath.count(file["path"]), 1u) << file["path"];
    EXPECT_EQ(byPath[file["path"]], file);
  }
}

// A stop, made in dir: the arguments of the command, and what its message
// holds.
struct StopCase {
  // Becomes the last part of the test's name, so it has to be unique and made of characters that
  // GoogleTest accepts in a name: letters, digits and underscores.
  const char* name;
  // A function, not a finished list: the cases are built when the tests are registered, before
  // SetUpTestSuite has made the directory and the image. The list must contain "--json", which the
  // test later takes out.
  std::function<std::vector<std::string>(const std::string& dir, const std::string& image)> args;
  const char* messageHas;
  // nullptr becomes JSON null, so a case that sets neither field expects the keys to be present
  // with null in them.
  json partition = nullptr;  // the document's "partition" and "offset": as asked
  json offset = nullptr;
};

// A GPT disk with two copies of the fixture: no partition is taken on its
// own.
std::string TwoFatPartitions(const std::string& dir, const std::string& image) {
  const std::string path = dir + "/two-fat.img";
  std::ifstream probe(path);
  // More than one case uses this disk. Whichever runs first makes it and the next finds it, so the
  // cases may run in any order or alone.
  if (!probe) {
    // Each line gives start and size in 512-byte sectors. The first partition covers 2048 to 18431
    // and the second starts right behind it, at 2048 + 16384 = 18432, and ends before 34816. That
    // is 17 MiB of the 20 MiB file, which leaves room for the backup GPT at the end. The offsets
    // given to CopyInto must follow these starts.
    EXPECT_EQ(MakeSfdiskDisk(path, 20 << 20,
                             "label: gpt\n2048,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                             "18432,16384,EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"),
              "");
    EXPECT_TRUE(CopyInto(image, path, 2048 * 512));
    EXPECT_TRUE(CopyInto(image, path, 18432 * 512));
  }
  return path;
}

std::string EmptyFile(const std::string& dir) {
  const std::string path = dir + "/empty.img";
  // Opening creates the file with length zero, and the temporary closes it at the end of the
  // statement. The member call matters: std::ofstream(path); alone would be parsed as the
  // declaration of a variable named path.
  std::ofstream(path).flush();
  return path;
}

// Uses WithParamInterface, not TestWithParam, because JsonSchemaTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class JsonStopTest : public JsonSchemaTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(JsonStopTest, ErrorDocumentOnStdoutAndTheLineOnStderr) {
  const StopCase& c = GetParam();
  const std::vector<std::string> args = c.args(Directory(), Image());
  const ToolResult result = RunTool(args);
  EXPECT_EQ(result.status, 2) << result.err;
  // An ASSERT, because the lines below index into errors and read its message, which only a
  // document of this kind is sure to have.
  ASSERT_EQ(SchemaFaults(result.out, "error_document"), "") << result.out;
  const json doc = json::parse(result.out);
  ASSERT_EQ(doc["errors"].size(), 1u);
  const std::string message = doc["errors"][0]["message"];
  EXPECT_NE(message.find(c.messageHas), std::string::npos) << message;
  EXPECT_EQ(doc["partition"], c.partition);
  EXPECT_EQ(doc["offset"], c.offset);
  // The line on stderr says the same (its first line: a partition list may
  // follow on both).
  const std::string firstLine = message.substr(0, message.find('\n'));
  EXPECT_NE(result.err.find("fatextents: " + firstLine + "\n"), std::string::npos) << result.err;

  // Without --json, the line alone.
  std::vector<std::string> text = args;
  // Relies on every case passing "--json": were it absent, find would return end(), which erase
  // must not be given.
  text.erase(std::find(text.begin(), text.end(), "--json"));
  const ToolResult plain = RunTool(text);
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.out, "");
  // The same arguments are run again, so a message must not contain anything that differs from run
  // to run.
  EXPECT_EQ(plain.err, result.err);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, JsonStopTest,
    ::testing::Values(
        StopCase{"RunsOnAMissingFile",
                 [](const std::string& dir, const std::string&) {
                   return std::vector<std::string>{"runs", "--json", dir + "/none.img", "/x"};
                 },
                 "none.img: cannot open: No such file or directory"},
        StopCase{"ReportOnADirectory",
                 [](const std::string& dir, const std::string&) {
                   return std::vector<std::string>{"report", "--json", dir};
                 },
                 "is a directory"},
        StopCase{"PartitionsOnAMissingFile",
                 [](const std::string& dir, const std::string&) {
                   return std::vector<std::string>{"partitions", "--json", dir + "/none.img"};
                 },
                 "cannot open"},
        StopCase{"PartitionsOnAnEmptyFile",
                 [](const std::string& dir, const std::string&) {
                   return std::vector<std::string>{"partitions", "--json", EmptyFile(dir)};
                 },
                 "is an empty file"},
        StopCase{
            "ReportOnADiskOfTwoFatPartitions",
            [](const std::string& dir, const std::string& image) {
              return std::vector<std::string>{"report", "--json", TwoFatPartitions(dir, image)};
            },
            "\n"},  // the partition list follows the line
        StopCase{"RunsOnAPartitionThatIsNotThere",
                 [](const std::string& dir, const std::string& image) {
                   // The disk has two partitions, so number 7 does not exist. The document must
                   // still say which one was asked for.
                   return std::vector<std::string>{
                       "runs", "--json", "--partition", "7", TwoFatPartitions(dir, image), "/x"};
                 },
                 "partition 7", 7},
        StopCase{"ReportAtAnOffsetPastTheEnd",
                 [](const std::string&, const std::string& image) {
                   // The document must give the offset as a plain number of bytes: 1G comes back
                   // as 1 << 30 = 1073741824.
                   return std::vector<std::string>{"report", "--json", "--offset", "1G", image};
                 },
                 "", nullptr, std::uint64_t{1} << 30},
        StopCase{"RunsWithACodePageTheSystemCannotConvert",
                 [](const std::string&, const std::string& image) {
                   return std::vector<std::string>{"runs", "--json", "--codepage",
                                                   "1",    image,    "/x"};
                 },
                 "code page 1 is not one this system can convert"},
        StopCase{"ReportWithACodePageTheSystemCannotConvert",
                 [](const std::string&, const std::string& image) {
                   return std::vector<std::string>{"report", "--json", "--codepage", "7", image};
                 },
                 "code page 7 is not one this system can convert"}),
    [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

// A change to a valid document that the schema must refuse.
struct WrongShape {
  const char* what;
  const char* definition;
  // Gets a fresh copy of a valid document each time, so changes do not add up from one shape to
  // the next.
  std::function<void(json*)> change;
  bool wrongForAll = true;  // false: a shape another document may have
};

TEST_F(JsonSchemaTest, TheSchemaRefusesWrongShapes) {
  // "/DCIM" gives the document a files[0] and "/x", which is not on the volume, an errors[0]. The
  // shapes below edit both.
  const json runs = json::parse(RunTool({"runs", "--json", Image(), "/DCIM", "/x"}).out);
  const json report = json::parse(RunTool({"report", "--json", Image()}).out);
  // A directory given as the image stops the command, which yields a real error document.
  const json stop = json::parse(RunTool({"report", "--json", Directory()}).out);
  // The unchanged documents have to pass first, or a refusal below would say nothing about the
  // change that was made.
  ASSERT_EQ(SchemaFaults(runs.dump(), "runs_document"), "");
  ASSERT_EQ(SchemaFaults(report.dump(), "report_document"), "");
  ASSERT_EQ(SchemaFaults(stop.dump(), "error_document"), "");
  const std::vector<WrongShape> shapes = {
      {"a key the file object does not have", "runs_document",
       [](json* d) { (*d)["files"][0]["clusters"] = 1; }},
      {"a file object without allocated", "runs_document",
       [](json* d) { (*d)["files"][0].erase("allocated"); }},
      {"fragments as a string", "runs_document",
       [](json* d) { (*d)["files"][0]["fragments"] = "1"; }},
      {"an empty file as one run at cluster 0", "runs_document",
       [](json* d) {
         // The count and both lists are changed together, so that all of them speak of a single
         // run.
         json& f = (*d)["files"][0];
         f["first_cluster"] = 0;
         f["fragments"] = 1;
         f["extents"] = json::array({json::array({0, 1})});
         f["byte_ranges"] = json::array({json::array({0, 0})});
       }},
      {"no runs but bytes allocated", "runs_document",
       [](json* d) {
         // The count and both lists agree that there are no runs, while allocated keeps its old
         // value. The fault lies between the fields, not in the type of any one of them.
         json& f = (*d)["files"][0];
         f["fragments"] = 0;
         f["extents"] = json::array();
         f["byte_ranges"] = json::array();
       }},
      {"an extent of three numbers", "runs_document",
       [](json* d) { (*d)["files"][0]["extents"][0].push_back(1); }},
      {"a path that does not start at the root", "runs_document",
       [](json* d) { (*d)["files"][0]["path"] = "DCIM"; }},
      {"name_hex in upper case", "runs_document",
       [](json* d) { (*d)["files"][0]["name_hex"] = "C3"; }},
      {"a path not found without its path", "runs_document",
       [](json* d) { (*d)["errors"][0].erase("path"); },
       false},  // as a files document's error, it may be about no path
      {"no partition key", "runs_document", [](json* d) { d->erase("partition"); }},
      {"report's file count under the name of a list", "report_document",
       [](json* d) {
         (*d)["files"] = (*d)["file_count"];
         // Erased only after the copy: in the other order operator[] would insert a null
         // file_count and copy that.
         d->erase("file_count");
       }},
      {"a count as a string", "report_document",
       [](json* d) { (*d)["cluster_counts"]["used"] = "12"; }},
      {"a key the geometry does not have", "report_document",
       [](json* d) { (*d)["geometry"]["fats"] = 2; }},
      {"a most fragmented file with one fragment", "report_document",
       [](json* d) { (*d)["most_fragmented"][0]["fragments"] = 1; }},
      {"a cross-link by two bare paths", "report_document",
       [](json* d) {
         (*d)["cross_links"] = json::array(
             {{{"paths", {"/a", "/b"}}, {"shared_cluster_count", 1}, {"first_shared", 5}}});
       }},
      {"a walk error as a bare line", "report_document",
       [](json* d) { (*d)["walk_errors"] = json::array({"/DCIM: cannot read"}); }},
      {"an error document without errors", "error_document",
       [](json* d) { (*d)["errors"] = json::array(); }},
      {"an error without its message", "error_document",
       [](json* d) { (*d)["errors"][0].erase("message"); }},
  };
  // Grouped so that the validator starts once for each definition and not once for each shape:
  // three runs here and a fourth for "any", for 18 shapes.
  std::map<std::string, std::vector<std::string>> byDefinition;
  std::vector<std::string> all;
  std::vector<std::string> allWhat;
  for (const WrongShape& shape : shapes) {
    json doc = std::string(shape.definition) == "runs_document"     ? runs
               : std::string(shape.definition) == "report_document" ? report
                                                                    : stop;
    shape.change(&doc);
    byDefinition[shape.definition].push_back(doc.dump());
    if (shape.wrongForAll) {
      // all and allWhat grow together, so that one index finds a document's fault and its
      // description.
      all.push_back(doc.dump());
      allWhat.push_back(shape.what);
    }
  }
  for (const auto& [definition, documents] : byDefinition) {
    const std::vector<std::string> faults = SchemaFaultsOfEach(documents, definition);
    std::size_t k = 0;
    // k counts only the shapes of this definition, which were pushed in this same order. For
    // report_document, faults[0] belongs to the file count shape, although ten runs_document
    // shapes stand before it in the list.
    for (const WrongShape& shape : shapes) {
      if (shape.definition == definition) {
        EXPECT_NE(faults[k++], "") << shape.what;
      }
    }
  }
  // "any" accepts whatever one of the definitions accepts, so a wrong shape must not slip through
  // as another kind of document. Shapes marked wrongForAll = false are left out.
  const std::vector<std::string> faults = SchemaFaultsOfEach(all, "any");
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_NE(faults[i], "") << allWhat[i];
  }
}

}  // namespace
}  // namespace fatextents::testing
