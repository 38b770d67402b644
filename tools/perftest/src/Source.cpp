/*
 * Runs a source's three steps, Init, Process and Finish, through one wrapper that prints the step,
 * calls the hook and turns exceptions into an error line and a false result. Init sets the flag
 * that the other two test, so after a failed Init they skip their hooks and still return true.
 */
#include "Source.h"

namespace QD::Benchmoor {

// The location is passed in so that the error line names the step's public method and not this
// wrapper.
template <class Hook>
bool Source::runStep(const char* stepText, Hook hook, std::source_location location) {
    bool ok = true;
    std::string error;
    out() << "Info: " << stepText << "\n";
    try {
        hook();
    } catch (const Exception& e) {
        ok = false;
        error = e.what();
    } catch (...) {
        ok = false;
        error = "Unknown Exception";
    }
    if (!ok) {
        err() << "Error: " << error << ", Function: " << location.function_name() << ", Line: " << location.line()
              << "\n";
    }
    return ok;
}

bool Source::Init() {
    return runStep(
        "Initialise Performance Test",
        [this] {
            InitIntern();
            // Reached only if InitIntern didn't throw.
            m_initialised = true;
        },
        std::source_location::current());
}

bool Source::Process(std::string& text) {
    return runStep(
        "Run Acquisition",
        [this, &text] {
            if (m_initialised) ProcessIntern(text);
        },
        std::source_location::current());
}

bool Source::Finish() {
    return runStep(
        "Finish Performance Test",
        [this] {
            if (m_initialised) FinishIntern(m_report);
        },
        std::source_location::current());
}

Source::~Source() {
    if (m_report.is_open()) m_report.close();
}

void Source::logError(std::int32_t code, const std::string& text, std::source_location location) const {
    if (code == 0) return;
    err() << "Error: " << code << ", " << text << ", Function: " << location.function_name()
          << ", Line: " << location.line() << "\n";
}

// Code 0 returns quietly, so a call's result can be passed straight in. Otherwise the error is
// logged with the caller's location, and runStep prints its text again when it catches the
// exception.
void Source::throwError(std::int32_t code, const std::string& text, std::source_location location) const {
    if (code == 0) return;
    logError(code, text, location);
    throw Exception(code, text);
}

void Source::logWarning(const std::string& text) const { out() << "Warning: " << text << "\n"; }

}  // namespace QD::Benchmoor
