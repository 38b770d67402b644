// The program's start, as one function that main and the tests call.
#pragma once

#include <memory>

class MarloApplication;
class QApplication;
class QObject;
class MarloMainWindow;

namespace brindle::shell {

// The application object and its main window as the program builds them. The window
// goes before the application; Qt's messages go back to Qt's own handler at the end.
class Desktop {
public:
    Desktop(int& argc, char** argv);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    MarloApplication& application() { return *m_application; }
    MarloMainWindow& window() { return *m_window; }

    // Shows the window and runs the event loop until the window asks to quit.
    int run();

private:
    std::unique_ptr<MarloApplication> m_application;
    std::unique_ptr<MarloMainWindow> m_window;
};

// Names the organisation and application, creates the application object (and the
// process log), routes Qt's messages to the process log, selects the Fusion style,
// registers the pictures and builds the main window, whose exitApplication() ends the
// event loop. The window is not shown yet.
std::unique_ptr<Desktop> buildApplication(int& argc, char** argv);

// Registers the window's pictures (buildApplication does it; tests that build the window call it).
void registerResources();

// What every window of the program shares (buildApplication does it, after the pictures):
// the program's icon on every window, every window within the screen as far as its smallest
// size allows, and message boxes wide enough for their whole title.
// Gives the event filter it installs (owned by the application).
QObject* applyWindowConventions(QApplication& application);

}  // namespace brindle::shell
