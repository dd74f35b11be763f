#pragma once
// The window's questions to the operator. None holds the event loop: each box or dialog
// opens and answers later through its callback, so timers and exchanges go on.
#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QFileDialog;
class QObject;
class QWidget;

namespace questions {

// Shows a dialog without modality, above its parent window.
void show(QDialog* dialog);

// A box named `objectName`, deleted once answered; `answer` (may be empty) hears true
// only for Yes. While a box of that name under `parent` is still open, that one is
// raised instead and `answer` is dropped.
QMessageBox* openBox(QWidget* parent, const QString& objectName, QMessageBox::Icon icon, const QString& title,
                     const QString& text, QMessageBox::StandardButtons buttons, std::function<void(bool yes)> answer);

// `dialog` opened on `folder` with `proposedName`; the full name chosen, or empty when
// cancelled. A dialog that is already open is left to its first question.
void askFileName(QFileDialog* dialog, QObject* context, const QString& folder, const QString& proposedName,
                 std::function<void(const QString& fileName)> answer);

} // namespace questions

// One question to the operator as its box shows it. Every member has its default, so a
// question may name only its first ones.
struct Question {
    QString name; // the box's objectName: which question it is
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QString subject{};         // what it is about (the file to write over), when it names one
    bool withoutOwner = false; // outlives the window: the program runs until it is read
};

// Every question the window puts to the operator goes through this one door. Answers
// come later through their callbacks, so nothing waits on the UI thread. The window
// holds the real boxes and dialogs; tests install a scripted one.
class Questions {
public:
    virtual ~Questions() = default;
    // Yes or no; `answer` hears true only for Yes. The same question asked while it
    // waits raises the one already open, whose first answer stands.
    virtual void ask(const Question& question, std::function<void(bool yes)> answer) = 0;
    // Tells; nothing to answer.
    virtual void tell(const Question& question) = 0;
    // The full name chosen in `dialog` opened on `folder` with `proposedName`, or empty
    // when cancelled.
    virtual void chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                            std::function<void(const QString& fileName)> answer) = 0;
    // A question still open that no longer counts goes away unanswered.
    virtual void withdraw(const QString& name) = 0;
};

namespace questions {
// "Plik istnieje czy nadpisać?" with Yes, No, Cancel, about `fileName`.
Question overwrite(const QString& name, const QString& fileName);
// An error the operator is told of: the one error box ("errorBox"), titled "KELVARIO".
Question error(const QString& message);
} // namespace questions

// The real boxes and dialogs: not modal, above `window` (or without owner when the
// question says so).
class BoxQuestions : public Questions {
public:
    explicit BoxQuestions(QWidget* window)
        : window_(window)
    {
    }
    void ask(const Question& question, std::function<void(bool yes)> answer) override;
    void tell(const Question& question) override;
    void chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                    std::function<void(const QString& fileName)> answer) override;
    void withdraw(const QString& name) override;

private:
    QWidget* window_;
};

// The window's one door for questions, made with the window and there as long as it is:
// the controllers hold it by reference. It passes each question to the questions
// installed, the real boxes unless a test has installed its own.
class QuestionsDoor : public Questions {
public:
    explicit QuestionsDoor(QWidget* window);
    ~QuestionsDoor() override;
    // `questions` answer from now on; nullptr brings the real boxes back.
    void install(std::unique_ptr<Questions> questions);

    void ask(const Question& question, std::function<void(bool yes)> answer) override;
    void tell(const Question& question) override;
    void chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                    std::function<void(const QString& fileName)> answer) override;
    void withdraw(const QString& name) override;

private:
    Questions& current() { return installed_ ? *installed_ : boxes_; }

    BoxQuestions boxes_;
    std::unique_ptr<Questions> installed_;
};
