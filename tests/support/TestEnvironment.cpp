// Compiled into every test program: the windows of the tests run offscreen, and the
// browser engine, started as root on a machine without a GPU, runs without its sandbox
// and without background traffic. Temporary folders go under the build folder, where
// a test that dies leaves nothing in the system's temporary folder and the next run
// clears them (scripts/test). Set before main(), so before any QApplication.
#include "support/Loopback.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace {

// Every test runs in an empty current directory of its own, removed after it: the
// main window reads its settings files from the directory it starts in and writes
// them there when it closes, and no test may meet another's files, nor leave its own
// in the source or build tree.
class OwnCurrentDirectory : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        static std::atomic<int> count{0};
        std::error_code ec;
        home = std::filesystem::current_path(ec);
        dir = std::filesystem::temp_directory_path(ec)
            / ("kelvario-cwd-" + std::to_string(QCoreApplication::applicationPid()) + "-" + std::to_string(++count));
        std::filesystem::create_directories(dir, ec);
        if (!ec)
            std::filesystem::current_path(dir, ec);
    }
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::error_code ec;
        std::filesystem::current_path(home, ec);
        std::filesystem::remove_all(dir, ec);
    }

    std::filesystem::path home, dir;
};

struct TestEnvironment {
    TestEnvironment()
    {
        useLoopbackEnvironment();
#ifdef KELVARIO_TEST_TMP
        std::error_code ec;
        std::filesystem::create_directories(KELVARIO_TEST_TMP, ec);
        if (!ec)
            qputenv("TMPDIR", QByteArray(KELVARIO_TEST_TMP));
#endif
        ::testing::UnitTest::GetInstance()->listeners().Append(new OwnCurrentDirectory);
    }
} const testEnvironment;
} // namespace
