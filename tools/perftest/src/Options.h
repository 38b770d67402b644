// Command-line tables and the help listing of benchmoor.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace QD::Benchmoor {

// Option name -> help text, ordered byte-wise by name; the first pair with a
// given name wins.
using OptionTable = std::map<std::string, std::string>;
// Argument text -> value text, as typed (keys keep their leading hyphens).
using ArgumentMap = std::map<std::string, std::string>;

OptionTable makeOptionTable(const std::vector<std::pair<std::string, std::string>>& pairs);

const OptionTable& helpOptions();
const OptionTable& commonOptions();
const OptionTable& legacyOptions();

// Identifies the source revision; fixed at build time.
const char* revisionText();

// Whether any argument (argv[0] included) starts with `name`; `value` receives
// the argument after the last such one (empty when it is the last argument).
bool findOptionValue(const char* const* argv, int argc, const std::string& name, std::string& value);
bool isHelpRequested(const char* const* argv, int argc);
bool isCompatStrategy(const char* const* argv, int argc);

// Pairs (argv[1], argv[2]), (argv[3], argv[4]) ...; a trailing single argument is dropped.
ArgumentMap buildArgumentMap(const char* const* argv, int argc);

// " key value" for every entry, concatenated.
std::string optionsToText(const std::map<std::string, std::string>& options);

// The help table: help options, the VYX source's options and, in the compat
// strategy, the legacy keys.
OptionTable buildHelpTable(bool compat);
void printHelp(std::ostream& out, const OptionTable& table);

}  // namespace QD::Benchmoor
