/*
 * Looks options up in the raw argument list and builds and prints the help tables. Two views of
 * the command line exist side by side: findOptionValue scans every argument by prefix, while
 * buildArgumentMap takes strict pairs after the program name. Help and strategy checks use the
 * scan, so they work wherever the word stands.
 */
#include "Options.h"

#include <cstring>

#include "LegacySettings.h"
#include "VyxSource.h"

#ifndef BENCHMOOR_REVISION
// A build that defines this macro must give it a quoted string, because revisionText returns it as
// a const char*.
#define BENCHMOOR_REVISION "unknown"
#endif

namespace QD::Benchmoor {

namespace {
constexpr std::size_t kNameWidth = 30;
constexpr std::size_t kHelpWidth = 100;
}  // namespace

OptionTable makeOptionTable(const std::vector<std::pair<std::string, std::string>>& pairs) {
    OptionTable table;
    for (const auto& [name, help] : pairs) table.emplace(name, help);
    return table;
}

const OptionTable& helpOptions() {
    static const OptionTable table = makeOptionTable({{"--help", "(Common) Performance tool options"}});
    return table;
}

const OptionTable& commonOptions() {
    static const OptionTable table = makeOptionTable({
        {"--gev_lib", "(Common) Acquisition library to use: VYX, GevKithara or GevDevevaLib"},
        {"--strategy", "(Common) Use old implementation strategy for backward compatibility tests: compat"},
    });
    return table;
}

const char* revisionText() { return BENCHMOOR_REVISION; }

bool findOptionValue(const char* const* argv, int argc, const std::string& name, std::string& value) {
    bool found = false;
    for (int i = 0; i < argc; ++i) {
        // Only the first name.size() characters are compared, so a longer argument with the same
        // beginning matches too. The scan does not stop at a match: `width 100 width 200` yields
        // 200.
        if (argv[i] == nullptr || std::strncmp(argv[i], name.c_str(), name.size()) != 0) continue;
        found = true;
        value = (i + 1 < argc && argv[i + 1] != nullptr) ? argv[i + 1] : "";
    }
    return found;
}

bool isHelpRequested(const char* const* argv, int argc) {
    std::string value;
    return findOptionValue(argv, argc, "--help", value);
}

bool isCompatStrategy(const char* const* argv, int argc) {
    std::string value;
    return findOptionValue(argv, argc, "--strategy", value) && value == "compat";
}

ArgumentMap buildArgumentMap(const char* const* argv, int argc) {
    ArgumentMap map;
    // With four arguments, program name included, only the first pair is stored. A repeated key
    // keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) map[argv[i]] = argv[i + 1];
    return map;
}

std::string optionsToText(const std::map<std::string, std::string>& options) {
    std::string text;
    for (const auto& [key, value] : options) text += " " + key + " " + value;
    return text;
}

OptionTable buildHelpTable(bool compat) {
    OptionTable table = helpOptions();
    {
        VYXAPI::VYXSrc source;
        // insert leaves existing keys alone, so an earlier table's text wins over a later one for
        // the same name.
        for (const auto& entry : source.optionTable()) table.insert(entry);
    }
    if (compat) {
        for (const auto& entry : legacyOptions()) table.insert(entry);
    }
    return table;
}

void printHelp(std::ostream& out, const OptionTable& table) {
    out << "VadU Zuzivevuzoz Uvav Arguments (Alphabetically ordered)\n\n";
    for (const auto& [name, help] : table) {
        // A name as wide as the column still gets one blank before its text.
        const std::size_t pad = name.size() < kNameWidth ? kNameWidth - name.size() : 1;
        out << name << std::string(pad, ' ') << help << "\n";
    }
    out << "\nVadU Zuzivevuzoz Uvav Arguments (Use case ordered)\n\n";
    std::map<std::string, std::string> byHelp;
    // Swapping key and value sorts by help text, which groups options by their leading tag such as
    // (Common). Of several names with the same text, only the alphabetically first is listed.
    for (const auto& [name, help] : table) byHelp.emplace(help, name);
    for (const auto& [help, name] : byHelp) {
        const std::size_t pad = help.size() < kHelpWidth ? kHelpWidth - help.size() : 0;
        out << help << std::string(pad, ' ') << ": " << name << "\n";
    }
    out << "\n";
}

}  // namespace QD::Benchmoor
