#pragma once
// The operator as a test plays it: every question is recorded, and answered as the
// test says, at once or later.
#include "app/Questions.h"

#include <QFileDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ScriptedQuestions : public Questions {
public:
    std::vector<Question> asked; // yes/no questions, in order
    std::vector<Question> told;
    QStringList withdrawn;
    // How a yes/no question is answered; empty: not at all.
    std::function<void(const Question&, std::function<void(bool yes)>)> onAsk;
    // Hears what the operator is told (it may outlive the window).
    std::function<void(const Question&)> onTell;
    // How a file name is chosen; empty: not at all.
    std::function<void(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                       std::function<void(const QString& fileName)>)>
        onChooseFile;

    void ask(const Question& q, std::function<void(bool yes)> answer) override
    {
        asked.push_back(q);
        if (onAsk)
            onAsk(q, std::move(answer));
    }
    void tell(const Question& q) override
    {
        told.push_back(q);
        if (onTell)
            onTell(q);
    }
    void chooseFile(QFileDialog* dialog, const QString& folder, const QString& proposedName,
                    std::function<void(const QString& fileName)> answer) override
    {
        if (onChooseFile)
            onChooseFile(dialog, folder, proposedName, std::move(answer));
    }
    void withdraw(const QString& name) override { withdrawn << name; }
};

// Installs a scripted operator in `form` and returns it (the form owns it).
template <class Form>
ScriptedQuestions* scriptQuestions(Form& form)
{
    auto scripted = std::make_unique<ScriptedQuestions>();
    ScriptedQuestions* kept = scripted.get();
    form.setQuestions(std::move(scripted));
    return kept;
}
