// Matching one 8.3 path component against the 32-byte entries of a directory
// buffer: how a name becomes the 11-byte DIR_Name pattern, and which entries
// the scan passes over.
#include "files/dir_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_platform.h"

namespace fatextents::testing {
namespace {

using namespace std::string_literals;

// One 32-byte slot of the buffer: its DIR_Name (11 bytes) and DIR_Attr.
struct Slot {
  Slot(std::string name11_, std::uint8_t attributes_ = 0x20)
      : name11(std::move(name11_)), attributes(attributes_) {}
  std::string name11;
  std::uint8_t attributes;
};

struct MatchCase {
  MatchCase(const char* what_, std::string name_, std::vector<Slot> slots_, int expected_,
            std::string pattern_ = "", std::optional<std::uint32_t> length_ = std::nullopt)
      : what(what_),
        name(std::move(name_)),
        slots(std::move(slots_)),
        expected(expected_),
        pattern(std::move(pattern_)),
        length(length_) {}
  const char* what;
  std::string name;                     // the component searched for
  std::vector<Slot> slots;              // the buffer, in order
  int expected;                         // index of the slot returned, -1 for null
  std::string pattern;                  // when set: the 11 bytes the name turns into
  std::optional<std::uint32_t> length;  // default: every slot
};

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

const MatchCase kCases[] = {
    // The worked patterns: each name is found in the entry holding its
    // pattern, and not in the decoy in front of it that a plausible wrong
    // pattern would give.
    {"foo_txt_is_foo_five_blanks_txt",
     "FOO.TXT",
     {{"FOO TXT    "}, {"FOO     TXT"}},
     1,
     "FOO     TXT"},
    {"readme_has_a_blank_extension",
     "README",
     {{"README  TXT"}, {"README     "}},
     1,
     "README     "},
    {"eight_character_base_fills_the_base", "ABCDEFGH.TXT", {{"ABCDEFGHTXT"}}, 0, "ABCDEFGHTXT"},
    {"ninth_character_is_skipped_and_the_dot_ends_the_extension",
     "ABCDEFGHIJ.TXT",
     {{"ABCDEFGHTXT"}, {"ABCDEFGHIJ."}, {"ABCDEFGHJ  "}},
     2,
     "ABCDEFGHJ  "},
    {"nine_characters_drop_the_ninth",
     "ABCDEFGHI",
     {{"ABCDEFGHI  "}, {"ABCDEFGH   "}},
     1,
     "ABCDEFGH   "},
    {"twelve_characters_keep_three_after_the_ninth",
     "ABCDEFGHIJKL",
     {{"ABCDEFGHIJK"}, {"ABCDEFGHJKL"}},
     1,
     "ABCDEFGHJKL"},
    {"second_dot_ends_the_extension",
     "A.B.X",
     {{"A       B.X"}, {"A       B  "}},
     1,
     "A       B  "},
    {"extension_is_cut_to_three", "A.TEXT", {{"A       TEX"}}, 0, "A       TEX"},
    {"trailing_dot_gives_a_blank_extension", "FOO.", {{"FOO        "}}, 0, "FOO        "},
    {"leading_dot_gives_a_blank_base", ".TXT", {{"        TXT"}}, 0, "        TXT"},
    {"empty_name_is_eleven_blanks", "", {{Blanks(11)}}, 0, Blanks(11)},
    {"single_dot_never_matches_the_dot_entries",
     ".",
     {{".          ", 0x10}, {"..         ", 0x10}},
     -1,
     Blanks(11)},
    {"two_dots_never_match_the_dot_entries",
     "..",
     {{".          ", 0x10}, {"..         ", 0x10}},
     -1,
     Blanks(11)},

    // The scan.
    {"comparison_is_case_sensitive", "foo.txt", {{"FOO     TXT"}}, -1, "foo     txt"},
    {"an_equal_entry_passed_over_as_free_is_no_second_one",
     "FOO.TXT",
     {{"FOO     TXT"}, {"\xE5OO     TXT"}},
     0},
    // Past the end-of-directory mark every entry is free.
    {"an_equal_entry_past_the_end_mark_is_no_second_one",
     "FOO.TXT",
     {{"FOO     TXT"}, {std::string(11, '\0'), 0}, {"FOO     TXT"}},
     0},
    {"long_name_entry_is_passed_over", "FOO.TXT", {{"FOO     TXT", 0x0F}, {"FOO     TXT"}}, 1},
    // Any other attribute with 0x08 set is no file: a volume label, or
    // nothing valid. The scan goes on to the file behind it.
    {"attribute_0x2f_is_passed_over_as_a_label",
     "FOO.TXT",
     {{"FOO     TXT", 0x2F}, {"FOO     TXT"}},
     1},
    {"attribute_0x3f_is_passed_over_as_a_label",
     "FOO.TXT",
     {{"FOO     TXT", 0x3F}, {"FOO     TXT"}},
     1},
    {"label_bit_beside_the_directory_bit_is_passed_over",
     "EFI",
     {{"EFI        ", 0x18}, {"EFI        ", 0x10}},
     1},
    {"archived_label_is_passed_over", "NOTES", {{"NOTES      ", 0x28}, {"NOTES      "}}, 1},
    {"free_entry_is_passed_over", "FOO.TXT", {{"\xE5OO     TXT"}, {"FOO     TXT"}}, 1},
    {"name_starting_with_0xe5_is_never_found", "\xE5OO.TXT", {{"\xE5OO     TXT"}}, -1},
    // 0xE5 marks a free entry, so a name whose first byte is 0xE5 is stored
    // with 0x05.
    {"name_starting_with_0xe5_matches_a_stored_0x05", "\xE5OO.TXT", {{"\x05OO     TXT"}}, 0},
    {"stored_0x05_is_found_behind_a_free_entry_of_the_same_name",
     "\xE5OO.TXT",
     {{"\xE5OO     TXT"}, {"\x05OO     TXT"}},
     1},
    {"only_the_first_byte_stands_for_0xe5", "A\xE5.TXT", {{"A\x05      TXT"}}, -1},
    {"stored_0x05_compares_as_itself", "\x05OO.TXT", {{"\x05OO     TXT"}}, 0},
    {"scan_goes_on_past_the_end_of_directory_mark",
     "FOO.TXT",
     {{std::string(11, '\0'), 0}, {"BAR     TXT"}, {"FOO     TXT"}},
     2},
    {"directory_entry_is_found_by_its_name", "SUBDIR", {{"SUBDIR     ", 0x10}}, 0},
    {"volume_label_is_passed_over", "MYVOLUME", {{"MYVOLUME   ", 0x08}}, -1},
    {"directory_named_as_the_label_is_found_behind_it",
     "EFI",
     {{"EFI        ", 0x08}, {"EFI        ", 0x10}},
     1},
    {"file_named_as_the_label_is_found_in_front_of_it",
     "NOTES",
     {{"NOTES      "}, {"NOTES      ", 0x08}},
     0},
    {"no_match_gives_null", "FOO.TXT", {{"FOO     TX "}, {"FO      TXT"}}, -1},
    {"length_zero_reads_nothing", "FOO.TXT", {{"FOO     TXT"}}, -1, "", 0},
    {"entries_beyond_the_length_are_not_searched",
     "FOO.TXT",
     {{"BAR     TXT"}, {"FOO     TXT"}},
     -1,
     "",
     32},
    {"trailing_part_of_an_entry_is_not_read",
     "FOO.TXT",
     {{"BAR     TXT"}, {"FOO     TXT"}},
     -1,
     "",
     48},
};

class FindEntryInClusterTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(FindEntryInClusterTest, FindsTheEntryOfTheName) {
  const MatchCase& c = GetParam();
  if (!c.pattern.empty()) {
    std::uint8_t pattern[11];
    BuildSearchPattern(c.name.c_str(), pattern);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(pattern), 11), c.pattern);
  }

  // The buffer holds exactly `length` bytes on the heap, so that a read past
  // the length is an AddressSanitizer error.
  std::vector<std::uint8_t> image(c.slots.size() * kDirEntryBytes, 0);
  for (std::size_t i = 0; i < c.slots.size(); ++i) {
    ASSERT_EQ(c.slots[i].name11.size(), 11u);
    std::memcpy(&image[i * 32], c.slots[i].name11.data(), 11);
    image[i * 32 + kDirAttr] = c.slots[i].attributes;
    image[i * 32 + 26] = static_cast<std::uint8_t>(i + 2);  // a first cluster, for a real entry
  }
  const std::uint32_t length = c.length.value_or(static_cast<std::uint32_t>(image.size()));
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[length]);
  std::memcpy(buffer.get(), image.data(), length);

  TraceRecorder trace;
  const std::uint8_t* found = FindEntryInCluster(buffer.get(), length, c.name.c_str());

  std::vector<TraceEvent> expected = {TraceRecorder::Entry("FindEntryInCluster")};
  if (c.expected < 0) {
    EXPECT_EQ(found, nullptr);
  } else {
    EXPECT_EQ(found, buffer.get() + static_cast<std::ptrdiff_t>(c.expected) * 32);
    expected.push_back(TraceRecorder::Formatted("File Entry " + c.name + " found in cluster"));
  }
  expected.push_back(TraceRecorder::Exit());
  EXPECT_EQ(trace.events, expected) << trace.Dump();
}

// Two live entries of one name are damage, and neither is the answer: the
// host would get the runs of whichever comes first.
TEST(FindEntryInClusterAmbiguity, TwoLiveEntriesOfOneNameInTheBufferAreRefused) {
  std::vector<std::uint8_t> buffer(4 * 32, 0);
  std::memcpy(buffer.data(), "FOO     TXT", 11);
  std::memcpy(buffer.data() + 32, "BAR     TXT", 11);
  std::memcpy(buffer.data() + 64, "BAZ     TXT", 11);
  std::memcpy(buffer.data() + 96, "FOO     TXT", 11);
  TraceRecorder trace;
  EXPECT_EQ(FindEntryInCluster(buffer.data(), static_cast<std::uint32_t>(buffer.size()), "FOO.TXT"),
            nullptr);
  EXPECT_EQ(trace.events,
            (std::vector<TraceEvent>{
                TraceRecorder::Entry("FindEntryInCluster"),
                TraceRecorder::Status(0, "FindEntryInCluster - two entries of one name"),
                TraceRecorder::Exit()}))
      << trace.Dump();
  // The other name, once, is found as ever.
  EXPECT_EQ(FindEntryInCluster(buffer.data(), static_cast<std::uint32_t>(buffer.size()), "BAR.TXT"),
            buffer.data() + 32);
}

INSTANTIATE_TEST_SUITE_P(PatternsAndScan, FindEntryInClusterTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MatchCase>& param) {
                           return std::string(param.param.what);
                         });

TEST(FindEntryInClusterNull, NullBufferGivesNullAndTheStatusLine) {
  for (const std::uint32_t length : {0u, 32u, 4096u}) {
    TraceRecorder trace;
    EXPECT_EQ(FindEntryInCluster(nullptr, length, "FOO.TXT"), nullptr);
    const std::vector<TraceEvent> expected = {
        TraceRecorder::Entry("FindEntryInCluster"),
        TraceRecorder::Status(0, "FindEntryInCluster - Invalid Parameter: pCluster == NULL"),
        TraceRecorder::Exit()};
    EXPECT_EQ(trace.events, expected) << "length " << length << "\n" << trace.Dump();
  }
}

}  // namespace
}  // namespace fatextents::testing
