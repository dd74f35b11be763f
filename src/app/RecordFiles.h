#pragma once
// The station's record files at run time: the writers of the measurement file and of
// the module records (.wsd), the retry that keeps trying lines waiting for their file
// (so that they get there also after the series has stopped), the panel's texts about
// them, and the question before the window closes with lines still waiting.
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstddef>
#include <functional>
#include <memory>

#include "acquisition/RecordWriter.h"

class Questions;
class StatusPanels;

class RecordFiles : public QObject {
    Q_OBJECT
public:
    // How often lines waiting for their file are tried again.
    static constexpr int retryMs = 3000;

    // `refreshFileList` re-reads the file list when a file has been made; the texts go
    // to the message panel of `panels`.
    RecordFiles(StatusPanels& panels, std::function<void()> refreshFileList, Questions& questions,
                QObject* parent = nullptr);

    records::RecordWriter& measurements() { return measurements_; }
    records::RecordWriter& moduleRecords() { return moduleRecords_; }
    // The file layer both writers use; nullptr gives back the system's (tests).
    void useFileLayer(records::FileLayer* files);

    // After a writer's turn from outside: its texts on the panel (when `show`), a new
    // file listed, and the retry running while lines wait.
    void take(const records::WriteReport& report, bool show = true);
    // Starts the retry when lines wait (after a turn whose texts were shown already).
    void keepTrying();
    // A file has been made by a turn shown elsewhere: the file list reads it.
    void listNewFile();

    // Lines of both files still waiting.
    std::size_t waitingLines() const;

    // Before the window closes: true when it may close now. With lines waiting the
    // operator is asked first (not modally) and false is given; after "Tak" the lines
    // are tried once more and `closeAnyway` runs, to close the window again, which
    // this time goes through. "Nie" leaves the window open.
    bool readyToClose(std::function<void()> closeAnyway);

private:
    void retry();
    // One more try for every waiting line, however many; what happens is shown.
    void flush();
    // "Nie zapisano do pliku: …" for each file with lines waiting, and the question.
    QString closeQuestionText() const;

    StatusPanels& panels;
    std::function<void()> refreshFileList;
    Questions& questions;
    records::RecordWriter measurements_;
    records::RecordWriter moduleRecords_;
    QTimer retryTimer;
    bool closingAnyway = false;
};
