// Compiled into every test program: the windows of the tests run offscreen, and the
// browser engine, started as root on a machine without a GPU, runs without its sandbox
// and without background traffic. Temporary folders go under the build folder, where
// a test that dies leaves nothing in the system's temporary folder and the next run
// clears them (scripts/test). Set before main(), so before any QApplication.
// Under AddressSanitizer the processes a test starts unwind their allocations fully
// (see unwindChildrenFully).
#include "support/ChildErrors.h"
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

#if defined(__SANITIZE_ADDRESS__)
#define KELVARIO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARIO_ASAN 1
#endif
#endif

// The fast unwinder follows frame pointers, which the system's libraries are built
// without: an allocation made in one of them (in a plugin unloaded before the leak check
// at exit, say) gets a stack that ends in a frame naming no library, so no "leak:LIBRARY"
// line of tests/lsan.supp can match it, and the station's process fails a test for a
// leak that is not ours. The processes a test starts (the station, the monitor, the
// simulators) therefore unwind fully, from the unwind tables, and their stacks name the
// libraries. The test program itself keeps the fast unwinder: ASan read its options
// before this runs, and full unwinding on every allocation of the in-process window
// tests would double the sanitizer run.
void unwindChildrenFully()
{
#ifdef KELVARIO_ASAN
    QByteArray options = qgetenv("ASAN_OPTIONS");
    if (options.contains("fast_unwind_on_malloc"))
        return;
    if (!options.isEmpty())
        options += ':';
    qputenv("ASAN_OPTIONS", options + "fast_unwind_on_malloc=0");
#endif
}

struct TestEnvironment {
    TestEnvironment()
    {
        useLoopbackEnvironment();
        unwindChildrenFully();
        testsupport::currentTestFailed = [] { return ::testing::Test::HasFailure(); };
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
