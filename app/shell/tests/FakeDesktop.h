// The shell parts' and the update dialogs' tests: a desktop that records every box and file
// chooser they ask for and answers from a script, instead of showing anything.
#pragma once

#include <deque>
#include <vector>

#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QStringList>

#include "shell/ShellServices.h"

namespace parttest {

class FakeDesktop {
public:
    struct Box {
        QMessageBox::Icon icon;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString informativeText;  // a box its owner built (runBox) only
    };
    struct Chooser {
        QString caption;
        QString start;  // the folder or proposed name it opens at
        QString filter;
    };

    // Answers in order; without one a box gets NoButton and a chooser is cancelled.
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> chosenFiles;

    std::vector<Box> boxes;
    QStringList choosers;               // "save: caption" or "open: caption"
    std::vector<Chooser> chooserCalls;  // the same choosers, whole
    QStringList opened;                 // addresses and programs

    brindle::shell::ShellServices services() {
        brindle::shell::ShellServices s;
        s.messageBox = [this](QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
            boxes.push_back({icon, title, text, buttons, defaultButton, QString()});
            return take(answers, QMessageBox::NoButton);
        };
        s.runBox = [this](QMessageBox& box) {
            boxes.push_back({box.icon(), box.windowTitle(), box.text(), box.standardButtons(),
                             box.standardButton(box.defaultButton()), box.informativeText()});
            return take(answers, QMessageBox::NoButton);
        };
        s.saveFileName = [this](QWidget*, const QString& caption, const QString& name, const QString& filter) {
            choosers << QStringLiteral("save: ") + caption;
            chooserCalls.push_back({caption, name, filter});
            return take(chosenFiles, QString());
        };
        s.openFileName = [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
            choosers << QStringLiteral("open: ") + caption;
            chooserCalls.push_back({caption, folder, filter});
            return take(chosenFiles, QString());
        };
        s.openUrl = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        s.runAndWait = [this](const QString& program) {
            opened << program;
            return true;
        };
        return s;
    }

    // "title: text" of every box so far.
    QStringList boxTexts() const {
        QStringList texts;
        for (const Box& box : boxes) texts << box.title + QStringLiteral(": ") + box.text;
        return texts;
    }

private:
    template <typename T>
    static T take(std::deque<T>& queue, T fallback) {
        if (queue.empty()) return fallback;
        T value = queue.front();
        queue.pop_front();
        return value;
    }
};

}  // namespace parttest
