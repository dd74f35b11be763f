/*
 * Checks the line-based file functions on real files: splitting text into lines, writing a file
 * whole, appending to it and reading it back. Each test that touches the disk makes a folder of
 * its own first and loses it at the end of its scope. Written files are compared byte by byte,
 * apart from the reader under test, so an error shared by writer and reader cannot hide.
 */
#include "text/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace text;
namespace fs = std::filesystem;

namespace {
std::string slurp(const fs::path& p)
{
    // Binary mode keeps CR LF as it stands in the file on every platform.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TempDir {
    // The test's name keeps the folders of one run apart. It is asked of the running test, so a
    // TempDir can be made only inside one.
    fs::path path = fs::temp_directory_path() / ("kelvario-text-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears first what an aborted run may have left under the same name.
    TempDir() { fs::remove_all(path); fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
};
} // namespace

TEST(TextFile, SplitAcceptsEveryLineEnd)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (V{"a", "b", "c", "d"}));
    // A closing line end starts no further empty line; two in a row do give one.
    EXPECT_EQ(splitLines("a\r\n"), (V{"a"}));
    EXPECT_EQ(splitLines("a\r\n\r\n"), (V{"a", ""}));
    EXPECT_EQ(splitLines("\n\r"), (V{"", ""})) << "LF then CR is two line ends";
    EXPECT_EQ(splitLines(""), V{});
}

TEST(TextFile, WritesWholeAndAppendsWithCrLf)
{
    TempDir dir;
    const auto f = dir.path / "kelvprogconfig.txt";
    ASSERT_TRUE(writeLines(f, {"com1", "", "Dom\xB9"}));
    EXPECT_EQ(slurp(f), "com1\r\n\r\nDom\xB9\r\n");
    ASSERT_TRUE(writeLines(f, {"x"}));
    EXPECT_EQ(slurp(f), "x\r\n") << "rewritten whole";
    EXPECT_FALSE(fs::exists(dir.path / "kelvprogconfig.txt.tmp"));

    ASSERT_TRUE(appendLine(f, "y"));
    EXPECT_EQ(slurp(f), "x\r\ny\r\n");

    std::vector<std::string> lines;
    ASSERT_TRUE(readLines(f, lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"}));

    EXPECT_FALSE(readLines(dir.path / "missing.txt", lines));
    // A missing folder is not created on the way.
    EXPECT_FALSE(appendLine(dir.path / "no-such-dir" / "a.wsd", "z"));
    EXPECT_FALSE(writeLines(dir.path / "no-such-dir" / "a.txt", {"z"}));
}

TEST(TextFile, TellsAMissingFileFromOneThatCannotBeRead)
{
    TempDir dir;
    // Neither failing read may touch the caller's lines, so they start with a value that the last
    // check looks for.
    std::vector<std::string> lines{"kept"};
    EXPECT_EQ(readFileLines(dir.path / "missing.txt", lines), ReadResult::missing);
    // A folder of that name: the stream library would throw half-way through it.
    fs::create_directory(dir.path / "KELVCTRLconfig.txt");
    EXPECT_EQ(readFileLines(dir.path / "KELVCTRLconfig.txt", lines), ReadResult::unreadable);
    EXPECT_FALSE(readLines(dir.path / "KELVCTRLconfig.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"kept"}) << "nothing half-read";
}
