// The program frame of benchmoor: banner, help, argument map, source choice and
// the three source steps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>

#include "Options.h"
#include "Source.h"

namespace QD::Benchmoor {

using SourceFactory = std::function<std::shared_ptr<ISource>()>;

// The sources besides "VYX", by name ("GevKithara", "GevDevevaLib"); they take
// no arguments.
const std::map<std::string, SourceFactory>& otherSourceFactories();

// "VYX", or in the compat strategy the --gev_lib value.
std::string chooseSourceName(const char* const* argv, int argc);

// Sets the legacy settings from the command line and answers its option pairs.
ArgumentMap parseCommandLine(const char* const* argv, int argc);

// Empty for an unknown name.
std::shared_ptr<ISource> createSource(const std::string& name, const ArgumentMap& arguments);

int runMeasurement(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
int programMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace QD::Benchmoor
