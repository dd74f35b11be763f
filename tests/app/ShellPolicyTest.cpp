// The shell's policies without the window: what start-up says of each settings file it
// could not read, a file that is there but unreadable left alone at close, the write
// through a temporary file, the closing box's text; and where the viewer is found.
#include "app/ProgramSettings.h"
#include "app/SettingsFiles.h"
#include "app/ViewerLookUp.h"
#include "text/Cp1250.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using settings::SettingsFiles;

namespace {

class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("kelvario-settings-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directories(dir));
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string bytes(const char* name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string utf8(const std::string& cp1250) { return text::cp1250ToUtf8(cp1250); }

    fs::path dir;
    SettingsFiles files;
};

TEST_F(SettingsFilesTest, EachFileReadOrSaysWhyNot)
{
    std::ofstream(dir / settings::programFileName, std::ios::binary) << "com3\r\n/dane\r\n";
    fs::create_directories(dir / settings::regulationFileName / "inside");

    const SettingsFiles::Read program = files.read(dir, settings::programFileName);
    EXPECT_EQ(program.result, text::ReadResult::read);
    EXPECT_EQ(program.lines, (std::vector<std::string>{"com3", "/dane"}));
    EXPECT_EQ(program.message, "");

    const SettingsFiles::Read regulation = files.read(dir, settings::regulationFileName);
    EXPECT_EQ(regulation.result, text::ReadResult::unreadable);
    EXPECT_EQ(utf8(regulation.message), "Nie można odczytać pliku: KELVCTRLconfig.txt");

    // Missing: the program file is told of, the editor's file (kept only when asked) not.
    fs::remove(dir / settings::programFileName);
    EXPECT_EQ(utf8(files.read(dir, settings::programFileName).message), "Nie znaleiono pliku: kelvprogconfig.txt");
    const SettingsFiles::Read editor = files.read(dir, settings::editorFileName);
    EXPECT_EQ(editor.result, text::ReadResult::missing);
    EXPECT_EQ(editor.message, "");
}

TEST_F(SettingsFilesTest, AnUnreadableFileIsLeftAloneAtCloseAndTheOthersAreWritten)
{
    fs::create_directories(dir / settings::editorFileName / "inside");
    ASSERT_EQ(files.read(dir, settings::editorFileName).result, text::ReadResult::unreadable);

    EXPECT_EQ(files.write(dir, settings::programFileName, {"com1", "\xB3\xF3" "d\x9F"}), "");
    EXPECT_EQ(bytes(settings::programFileName), "com1\r\n\xB3\xF3" "d\x9F\r\n");
    const std::string kept = files.write(dir, settings::editorFileName, {"nowe"});
    EXPECT_EQ(utf8(kept), "Nie można było odczytać pliku: kelveditline.txt, pozostawiono go bez zmian.");
    EXPECT_TRUE(fs::is_directory(dir / settings::editorFileName / "inside"));

    // A write that cannot go through keeps the old file and says so.
    fs::create_directories(dir / (std::string(settings::regulationFileName) + ".tmp"));
    std::ofstream(dir / settings::regulationFileName, std::ios::binary) << "stary\r\n";
    const std::string failed = files.write(dir, settings::regulationFileName, {"nowy"});
    EXPECT_EQ(utf8(failed), "Nie można zapisać pliku: KELVCTRLconfig.txt");
    EXPECT_EQ(bytes(settings::regulationFileName), "stary\r\n");

    EXPECT_EQ(SettingsFiles::failureText({kept, failed}), kept + "\n" + failed);
    EXPECT_EQ(SettingsFiles::failureText({}), "");
}

// The start directory first, then the station's folder; only an executable file
// counts, and a folder not given is skipped.
TEST_F(SettingsFilesTest, TheViewerIsTheFirstExecutableOfTheFolders)
{
    const fs::path start = dir / "start";
    const fs::path own = dir / "own";
    fs::create_directories(start);
    fs::create_directories(own);
    auto place = [](const fs::path& folder, bool executable) {
        std::ofstream(folder / viewer::programName) << "#!/bin/sh\n";
        fs::permissions(folder / viewer::programName,
                        executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    };
    EXPECT_TRUE(viewer::lookUp({start, own}).empty());
    place(own, true);
    EXPECT_EQ(viewer::lookUp({start, own}), own / viewer::programName);
    EXPECT_EQ(viewer::lookUp({fs::path(), own}), own / viewer::programName);
    place(start, false);
    EXPECT_EQ(viewer::lookUp({start, own}), own / viewer::programName) << "not executable: passed over";
    place(start, true);
    EXPECT_EQ(viewer::lookUp({start, own}), start / viewer::programName);
    fs::remove(start / viewer::programName);
    fs::create_directories(start / viewer::programName);
    EXPECT_EQ(viewer::lookUp({start, own}), own / viewer::programName) << "a folder of its name is no program";
}

} // namespace
