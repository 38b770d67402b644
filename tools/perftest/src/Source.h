// Base of every measurement source: the three wrapped steps, the printers and
// the exception with which a source ends a step.
#pragma once

#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <source_location>
#include <string>

#include "Measurement.h"

namespace QD::Benchmoor {

// Ends a step early: Source::runStep catches it and prints what(), which holds the message without
// the code.
class Exception : public std::exception {
public:
    Exception(std::int32_t code, std::string message) : m_message(std::move(message)), m_code(code) {}
    const char* what() const noexcept override { return m_message.c_str(); }
    std::int32_t code() const noexcept { return m_code; }

private:
    std::string m_message;
    std::int32_t m_code;
};

// The caller's view of a source. The steps are meant to run in the order Init, Process, Finish.
class ISource {
public:
    virtual bool Init() = 0;
    virtual bool Process(std::string& text) = 0;
    virtual bool Finish() = 0;
    virtual ~ISource() = default;
};

class IStatistics {
public:
    virtual ~IStatistics() = default;
    virtual MeasurementResults getMeasurementResults() const = 0;
};

// Derived sources override the *Intern hooks, of which only ProcessIntern is mandatory, and may
// throw from them; the public steps wrap these calls.
class Source : public ISource {
public:
    bool Init() override;
    bool Process(std::string& text) override;
    bool Finish() override;
    ~Source() override;

    // Where the source's console output goes (standard output and error by default).
    void setConsoleStreams(std::ostream& out, std::ostream& err) {
        // Only the addresses are kept, so both streams must outlive the source or be replaced
        // first.
        m_out = &out;
        m_err = &err;
    }
    // True once InitIntern has returned without throwing; nothing sets it back.
    bool isInitialised() const { return m_initialised; }
    const std::string& reportPath() const { return m_reportPath; }

protected:
    virtual void InitIntern() {}
    virtual void ProcessIntern(std::string& text) = 0;
    virtual void FinishIntern(std::ofstream& report) { (void)report; }

    // The default location is evaluated at the call, so the log names the calling function and
    // line.
    void logError(std::int32_t code, const std::string& text,
                  std::source_location location = std::source_location::current()) const;
    void throwError(std::int32_t code, const std::string& text,
                    std::source_location location = std::source_location::current()) const;
    void logWarning(const std::string& text) const;

    // Usable from const methods because the stream is reached through a pointer.
    std::ostream& out() const { return *m_out; }
    std::ostream& err() const { return *m_err; }
    void setReportPath(std::string path) { m_reportPath = std::move(path); }

private:
    template <class Hook>
    bool runStep(const char* stepText, Hook hook, std::source_location location);

    bool m_initialised = false;
    std::ofstream m_report;
    std::string m_reportPath;
    std::ostream* m_out = &std::cout;
    std::ostream* m_err = &std::cerr;
};

}  // namespace QD::Benchmoor
