// Fills a file dialog from the test as it opens, for tests that save through the real
// dialog answered by the ModalResponder.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QObject>
#include <QString>

namespace glviewtest {

// Fills the save dialog as it shows: the name filter that contains `filter` (if given)
// and the file. QFileDialog::selectFile leaves the name field alone once it has the focus,
// so the responder's own selectFile may come too late; it then finds the path in place.
class SaveDialogPreset : public QObject {
public:
    SaveDialogPreset(QString path, QString filter) : m_path(std::move(path)), m_filter(std::move(filter)) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* files = qobject_cast<QFileDialog*>(watched);
        if (files && event->type() == QEvent::Show) {
            for (const QString& name : files->nameFilters())
                if (!m_filter.isEmpty() && name.contains(m_filter)) files->selectNameFilter(name);
            files->selectFile(m_path);
        }
        return false;
    }

private:
    QString m_path;
    QString m_filter;
};

}  // namespace glviewtest
