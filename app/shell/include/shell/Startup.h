// The program's start, as one function that main and the tests call.
#pragma once

namespace brindle::shell {

// Names the organisation and application, creates the application object (and the
// process log), selects the Fusion style, registers the pictures, shows the main window
// and runs the event loop until the window asks to quit. Returns the loop's result.
int runApplication(int& argc, char** argv);

// Registers the window's pictures (main does it once; tests that build the window call it).
void registerResources();

}  // namespace brindle::shell
