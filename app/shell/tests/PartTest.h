// What every shell part test sets up the same way: the test class's start and end, and the
// window and message log a part is given.
#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QTest>
#include <QTextEdit>
#include <QWidget>

#include <qttest/QtTestSupport.h>

#include "model/qt/ConfigData.h"
#include "shell/MessageLog.h"
#include "vyx/vyx.h"
#include "FakeDesktop.h"

namespace parttest {

// Base of a part's test class: connect warnings fail it, each case starts without a settings
// file, and a part that works on cameras has the real library open for the whole program.
class PartTest : public QObject {
    Q_OBJECT

protected:
    enum class Library { Unused, Opened };
    explicit PartTest(Library library = Library::Unused) : m_library(library) {}

    // A test's own steps: for the program after the library opened and before it closes, for
    // each case after the settings file went and at its end.
    virtual void initProgram() {}
    virtual void cleanupProgram() {}
    virtual void initCase() {}
    virtual void cleanupCase() {}

private slots:
    void initTestCase() {
        brindle::qttest::failOnConnectWarnings();
        if (m_library == Library::Opened) QVERIFY(vyxInit(0, nullptr, nullptr) == 0);
        initProgram();
    }
    void cleanupTestCase() {
        cleanupProgram();
        if (m_library == Library::Opened) vyxClose();
    }
    void init() {
        QFile::remove(ConfigData::getIniFilePath());
        initCase();
    }
    void cleanup() { cleanupCase(); }

private:
    Library m_library;
};

// The window a part works in and the message log it writes to, whose boxes and choosers go to
// the fake desktop. A test's rig derives from it, so these go after the rig's own members.
struct Desk {
    QWidget window;
    QTextEdit pane;
    FakeDesktop desktop;
    brindle::shell::MessageLog log{&pane, &window, desktop.services(), QString(), QString()};
};

}  // namespace parttest
