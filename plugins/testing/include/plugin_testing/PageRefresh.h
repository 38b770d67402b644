// Runs one refresh of a shown page as its one-second timer does, with the given feature
// names reported changed: page tests that set the camera behind the library use it in
// place of waiting for polling.
#pragma once

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace brindle::plugintest {

inline void refreshPage(QWidget* page, const QStringList& changed) {
    for (const QString& name : changed) QMetaObject::invokeMethod(page, "OnFeatureChanged", Q_ARG(QString, name));
    QMetaObject::invokeMethod(page, "updateTimer");
}

}  // namespace brindle::plugintest
