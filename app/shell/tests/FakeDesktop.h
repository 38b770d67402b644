// The shell parts' tests: a desktop that records every box and file chooser a part asks
// for and answers from a script, instead of showing anything.
#pragma once

#include <deque>
#include <vector>

#include <QMessageBox>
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
    };

    // Answers in order; without one a box gets NoButton and a chooser is cancelled.
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> chosenFiles;

    std::vector<Box> boxes;
    QStringList choosers;  // "save: caption" or "open: caption"
    QStringList opened;    // addresses and programs

    brindle::shell::ShellServices services() {
        brindle::shell::ShellServices s;
        s.messageBox = [this](QMessageBox::Icon icon, QWidget*, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton) {
            boxes.push_back({icon, title, text, buttons});
            return take(answers, QMessageBox::NoButton);
        };
        s.saveFileName = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            choosers << QStringLiteral("save: ") + caption;
            return take(chosenFiles, QString());
        };
        s.openFileName = [this](QWidget*, const QString& caption, const QString&, const QString&) {
            choosers << QStringLiteral("open: ") + caption;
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
