#pragma once
// A station started in a start directory of its own: a fresh temporary folder that
// may hold settings files, made current only while the window is created, so the
// test's own current directory never moves. The distance sensor, should start-up
// switch it on, is looked for on this machine only.
#include "app/ProgramSettings.h"
#include "app/TForm1.h"
#include "support/Loopback.h"
#include "text/QtText.h"
#include "text/TextFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

class StationStart {
public:
    StationStart()
    {
        qputenv("KELVARIO_SENSOR_ADDRESS", QByteArray(loopbackSensorAddress));
        path = QDir(dir.path()).canonicalPath();
    }

    bool valid() const { return dir.isValid() && !path.isEmpty(); }
    QString file(const QString& name) const { return QDir(path).filePath(name); }

    bool writeBytes(const QString& name, const QByteArray& bytes) const
    {
        QFile f(file(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    QByteArray readBytes(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool writeLines(const QString& name, const std::vector<std::string>& lines) const
    {
        return writeBytes(name, QByteArray::fromStdString(text::joinLines(lines)));
    }
    bool writeSettings(const settings::ProgramSettings& s) const
    {
        return writeLines(QString::fromLatin1(settings::programFileName), settings::composeProgramSettings(s));
    }

    // Settings for a start that leaves the sensor off, the measurement file in `dir`.
    static settings::ProgramSettings quiet(const QString& measurementDirectory)
    {
        settings::ProgramSettings s;
        settings::applyDefaults(s, "", loopbackSensorAddress);
        s.measurementDirectory = text::fromQt(measurementDirectory);
        s.readDistance = false;
        s.pollController = false;
        s.height = TForm1::designHeight;
        return s;
    }

    std::unique_ptr<TForm1> open() const
    {
        const QString before = QDir::currentPath();
        QDir::setCurrent(path);
        auto form = std::make_unique<TForm1>();
        QDir::setCurrent(before);
        return form;
    }

    QString path; // canonical
private:
    QTemporaryDir dir;
};
