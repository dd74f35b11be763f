#pragma once
// A child process's standard error, kept where a failing test can show it: the last
// lines of a sanitizer's report or a fatal message explain a failure that an exit code
// alone does not. Each holder prints them when the test it ran in has failed.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryFile>

#include <cstdio>
#include <string>

namespace testsupport {

// The last `count` lines of `text`.
inline std::string lastLines(const QByteArray& text, int count = 40)
{
    QList<QByteArray> lines = text.trimmed().split('\n');
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join('\n').toStdString();
}

// Whether the running test has failed: set in every test program by
// support/TestEnvironment.cpp; the benchmarks, which share these helpers, show nothing.
inline bool (*currentTestFailed)() = nullptr;

// Prints `what`'s last error lines on the test's output when the running test failed.
inline void showIfFailed(const std::string& what, const QByteArray& errors)
{
    if (!currentTestFailed || !currentTestFailed() || errors.trimmed().isEmpty())
        return;
    std::fprintf(stderr, "--- last lines of %s's standard error:\n%s\n---\n", what.c_str(),
                 lastLines(errors).c_str());
}

// Standard error sent to a file rather than a pipe: the browser engine's helper
// processes of a killed station may outlive it and would hold a pipe of the test open.
class ChildErrors {
public:
    explicit ChildErrors(std::string what) : what_(std::move(what))
    {
        file_.setFileTemplate(QDir::tempPath() + QStringLiteral("/child-stderr-XXXXXX"));
        if (file_.open())
            file_.close();
    }
    ~ChildErrors() { showIfFailed(what_, text()); }
    ChildErrors(const ChildErrors&) = delete;
    ChildErrors& operator=(const ChildErrors&) = delete;

    // Call before the process starts.
    void attach(QProcess& process) { process.setStandardErrorFile(file_.fileName()); }
    QByteArray text() const
    {
        QFile f(file_.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    std::string what_;
    QTemporaryFile file_;
};

} // namespace testsupport
