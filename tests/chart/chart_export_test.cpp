// Export of the shown samples: the files' bytes, which channels are written,
// and what is refused or fails.
#include "chart/chart_export.h"

#include "forms/text_file.h"
#include "support/system_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kvn {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the "\r\n" line ends are compared byte for byte.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Concatenates `times` copies of `line`; a count of zero or less gives an empty string.
std::string Repeat(const std::string& line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

class ChartExportTest : public ::testing::Test {
 protected:
  // Every channel gets its defaults, and each test then marks in use only the channels it exports.
  ChartExportTest() {
    for (int n = 0; n < kChartSources; ++n) SetChannelDefaults(table, n);
    dir = fs::current_path() / "exe";  // each test runs in a folder of its own
    fs::create_directory(dir);
    // The trailing slash matters because the export puts the file name straight after the folder,
    // as the missing-folder test's expected path shows.
    saveDir = dir.string() + "/";
    // Channel c reads c - 1.5 at load, so channel 0 is negative.
    model->load([](int c) { return c - 1.5; });
  }
  // Sorted so that the expected lists do not depend on the order in which the directory iterator
  // yields entries.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ChanTable table{};
  std::unique_ptr<StripChartModel> model = std::make_unique<StripChartModel>();
  fs::path dir;
  std::string saveDir;
};

TEST_F(ChartExportTest, FileHoldsTheWindowInFileFormWithTheWritePosColumnAsItStands) {
  // A nonzero InUse marks the channel in use.
  table[0].InUse = -1;
  // After load the window is columns 0..70; column 70 is writePos, never
  // written yet.
  ASSERT_EQ(model->writePos(), model->winEnd());
  EXPECT_EQ(ExportShownSamples(table, *model, saveDir), std::nullopt);
  // There are 71 lines for columns 0..70: seventy loaded readings of 0 - 1.5, then the writePos
  // column as " 0 ". A negative number starts with its minus sign, any other with a space, and
  // each is followed by a space before "\r\n".
  EXPECT_EQ(Read(dir / "Ana1.txt"), Repeat("-1.5 \r\n", 70) + " 0 \r\n");

  TickInputs in;
  ChartFrame frame;
  // The tick reads 0.25 for channel 0.
  model->tick(table, in, [](int c) { return c + 0.25; }, frame);
  EXPECT_EQ(ExportShownSamples(table, *model, saveDir), std::nullopt);
  // The file keeps 69 loaded readings, then .25 written without its leading zero, then the zero of
  // the column not yet written.
  EXPECT_EQ(Read(dir / "Ana1.txt"), Repeat("-1.5 \r\n", 69) + " .25 \r\n" + " 0 \r\n");
  const std::string once = Read(dir / "Ana1.txt");
  EXPECT_EQ(ExportShownSamples(table, *model, saveDir), std::nullopt);
  // A second export replaces the file instead of appending to it.
  EXPECT_EQ(Read(dir / "Ana1.txt"), once) << "saved twice without a tick: the same file";
  EXPECT_EQ(model->winStart(), 1) << "the chart is not moved";
}

TEST_F(ChartExportTest, WritesAnalogChannelsInUseOnlyAndTheLaterOfTwoSameNames) {
  // Channels 8 and 9 are in use but get no file; channel 3 is written to Press.txt.
  for (int c : {0, 3, 8, 9}) table[static_cast<std::size_t>(c)].InUse = -1;
  EXPECT_EQ(ExportShownSamples(table, *model, saveDir), std::nullopt);
  EXPECT_EQ(files(), (std::vector<std::string>{"Ana1.txt", "Press.txt"}));
  // Channel 3 loaded 3 - 1.5 = 1.5.
  EXPECT_EQ(Read(dir / "Press.txt"), Repeat(" 1.5 \r\n", 70) + " 0 \r\n");

  table[5].InUse = table[6].InUse = -1;
  table[5].Abbrev = table[6].Abbrev = "Same";
  EXPECT_EQ(ExportShownSamples(table, *model, saveDir), std::nullopt);
  // Channels 5 and 6 share a name, and the file holds 6 - 1.5 = 4.5, so the channel later in
  // channel order overwrites the earlier one's file.
  EXPECT_EQ(Read(dir / "Same.txt"), Repeat(" 4.5 \r\n", 70) + " 0 \r\n") << "channel 6's samples";
}

TEST_F(ChartExportTest, UnsafeNamesAreSkippedInOneMessageAndTheOthersWritten) {
  const char* names[] = {"../up", "", "c:x", "Ana3", "a*b", "bell\a", "settings", "Ana7"};
  for (int c = 0; c < 8; ++c) {
    table[static_cast<std::size_t>(c)].InUse = -1;
    table[static_cast<std::size_t>(c)].Abbrev = names[c];
  }
  const auto message = ExportShownSamples(table, *model, saveDir);
  ASSERT_TRUE(message);
  // The message is one header line, then one line per refused channel in channel order, joined by
  // "\r\n" with none after the last.
  EXPECT_EQ(*message,
            "Not all of the chart data was saved.\r\n"
            "Channel 0 was not saved: its short name \"../up\" cannot name a file, it holds a path separator.\r\n"
            "Channel 1 was not saved: its short name \"\" cannot name a file, it is empty.\r\n"
            "Channel 2 was not saved: its short name \"c:x\" cannot name a file, it holds a colon.\r\n"
            "Channel 4 was not saved: its short name \"a*b\" cannot name a file, it holds a wildcard character.\r\n"
            "Channel 5 was not saved: its short name \"bell\a\" cannot name a file, it holds a control character.\r\n"
            "Channel 6 was not saved: its short name \"settings\" cannot name a file, its file would replace the chart settings file.");
  EXPECT_EQ(files(), (std::vector<std::string>{"Ana3.txt", "Ana7.txt"}));
  // "../up" must not have created up.txt in the parent folder.
  EXPECT_FALSE(fs::exists(dir.parent_path() / "up.txt"));

  // These are refused as well: dot-only and double-dot names, a backslash, further wildcard and
  // shell characters, a quote and the DEL byte.
  for (const char* name : {"..", "a..b", "a\\b", "x?", "p|q", "<a>", "q\"", "\x7f"})
    EXPECT_TRUE(ExportNameProblem(name)) << name;
  // Spaces, a single dot, non-ASCII bytes and names that only begin with "Settings" are accepted.
  for (const char* name : {"Ana1", "Temp 2", "a.b", "Druck-ü", "Settings2"})
    EXPECT_FALSE(ExportNameProblem(name)) << name;
}

TEST_F(ChartExportTest, ALatin1ShortNameNamesItsFileInTheSystemCodePage) {
  table[0].InUse = -1;
  table[0].Abbrev = std::string("Temp") + test::kLatin1E;
  const std::string folder = JoinPath(dir.string(), std::string("Donn") + test::kLatin1E + "es");
  ASSERT_TRUE(test::MakeFolderInSystemCodePage(folder));
  // The folder is passed here without a trailing separator, yet the file is still expected inside
  // it.
  EXPECT_EQ(ExportShownSamples(table, *model, folder), std::nullopt);
  const std::string file = JoinPath(folder, "Temp\xE9.txt");
  EXPECT_TRUE(test::ExistsInSystemCodePage(file)) << file;
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            Repeat("-1.5 \r\n", 70) + " 0 \r\n");
}

TEST_F(ChartExportTest, FolderThatCannotBeWrittenIsToldWithTheFileAndReason) {
  table[0].InUse = -1;
  // This folder does not exist, so opening the file in it fails.
  const std::string missing = (dir / "missing").string() + "/";
  const auto message = ExportShownSamples(table, *model, missing);
  ASSERT_TRUE(message);
  // The message names the channel and the full path that failed, followed by the system's reason.
  EXPECT_NE(message->find("Channel 0 could not be saved to " + missing + "Ana1.txt: "),
            std::string::npos)
      << *message;
#ifdef _WIN32
  const std::string reason = WindowsErrorText(3);  // ERROR_PATH_NOT_FOUND
#else
  const std::string reason = "No such file or directory";
#endif
  EXPECT_NE(message->find(reason), std::string::npos) << *message;
}

}  // namespace
}  // namespace kvn
