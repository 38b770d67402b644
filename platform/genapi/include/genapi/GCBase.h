// GenICam base types of the node-map layer: text types, the exception family,
// environment-variable expansion and named log categories.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#define BRINDLE_GENAPI_API __attribute__((visibility("default")))

namespace GenICam {

using gcstring = std::string;
using gcstring_vector = std::vector<gcstring>;

// Base of every exception the layer raises. what() and GetDescription() give
// the same text; the source position says where it was raised.
class BRINDLE_GENAPI_API GenericException : public std::exception {
public:
    explicit GenericException(std::string description, const char* sourceFile = nullptr, unsigned sourceLine = 0);
    ~GenericException() override;
    const char* what() const noexcept override;
    const char* GetDescription() const noexcept;
    const char* GetSourceFileName() const noexcept;
    unsigned GetSourceLine() const noexcept;
    // Short name of the exception class, e.g. "AccessException".
    virtual const char* GetExceptionType() const noexcept;

private:
    std::string m_description;
    std::string m_sourceFile;
    unsigned m_sourceLine;
};

#define BRINDLE_GENAPI_EXCEPTION(Name)                          \
    class BRINDLE_GENAPI_API Name : public GenericException {   \
    public:                                                     \
        using GenericException::GenericException;               \
        ~Name() override;                                       \
        const char* GetExceptionType() const noexcept override; \
    }

BRINDLE_GENAPI_EXCEPTION(BadAllocException);
BRINDLE_GENAPI_EXCEPTION(InvalidArgumentException);
BRINDLE_GENAPI_EXCEPTION(OutOfRangeException);
BRINDLE_GENAPI_EXCEPTION(PropertyException);
BRINDLE_GENAPI_EXCEPTION(RuntimeException);
BRINDLE_GENAPI_EXCEPTION(LogicalErrorException);
BRINDLE_GENAPI_EXCEPTION(AccessException);
BRINDLE_GENAPI_EXCEPTION(TimeoutException);
BRINDLE_GENAPI_EXCEPTION(DynamicCastException);

#undef BRINDLE_GENAPI_EXCEPTION

// Expands every "$(NAME)" in buffer with the value of the environment variable
// NAME. With replaceBlankBy20 every blank of the result becomes "%20".
// Variables that are not set expand to nothing; after the whole text has been
// expanded, InvalidArgumentException names the first of them. A "$(" without
// closing ")" is left as it is. Returns true when the text changed.
BRINDLE_GENAPI_API bool ReplaceEnvironmentVariables(gcstring& buffer, bool replaceBlankBy20 = false);

// A named log category (the producers' "TLProxy" category, for example).
// Records go to brindle::log::logger(name) with the name as tag; that logger
// writes nothing until it is given a maximum severity and a sink.
class BRINDLE_GENAPI_API LogCategory {
public:
    const gcstring& GetName() const noexcept { return m_name; }
    void error(const gcstring& message) const;
    void warn(const gcstring& message) const;
    void info(const gcstring& message) const;
    void debug(const gcstring& message) const;
    // printf-style forms.
    void error(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void warn(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void debug(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    explicit LogCategory(gcstring name) : m_name(std::move(name)) {}

private:
    gcstring m_name;
};

class BRINDLE_GENAPI_API CLog {
public:
    // The category of that name, created on first request and kept for the
    // life of the process. Never null.
    static LogCategory& GetLogger(const gcstring& name);
};

}  // namespace GenICam
