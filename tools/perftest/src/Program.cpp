/*
 * Runs the tool from arguments to exit code: it prints the help or else fills the shared settings,
 * picks a source by name and drives it through Init, Process and Finish. Settings must be parsed
 * before the source is created, since only the VYX source is handed its options directly.
 * Exceptions end in runMeasurement, which then closes the shared log stream.
 */
#include "Program.h"

#include <fmt/format.h>

#include "LegacySettings.h"
#include "VyxSource.h"

namespace QD::Benchmoor {

namespace {

// The parentheses matter: braces would make a string of two characters instead of 89 hyphens.
const std::string kRule(89, '-');

// The caller picks trailingBlanks so that the title line matches the rule: 4 + 29 + 21 + 31 + 4 =
// 89 for the plain title.
void printBanner(std::ostream& out, const std::string& title, std::size_t trailingBlanks) {
    out << kRule << "\n"
        << "----" << std::string(29, ' ') << title << std::string(trailingBlanks, ' ') << "----\n"
        << kRule << "\n\n";
}

}  // namespace

std::string chooseSourceName(const char* const* argv, int argc) {
    // Without the compat strategy a --gev_lib argument has no influence on the choice.
    if (!isCompatStrategy(argv, argc)) return "VYX";
    std::string value;
    return findOptionValue(argv, argc, "--gev_lib", value) ? value : std::string("VYX");
}

std::shared_ptr<ISource> createSource(const std::string& name, const ArgumentMap& arguments) {
    if (name == "VYX") {
        ArgumentMap options = arguments;
        // Help and common options are consumed by the program itself, so they are removed from a
        // copy before the source sees the rest.
        for (const auto& [key, help] : helpOptions()) options.erase(key);
        for (const auto& [key, help] : commonOptions()) options.erase(key);
        auto source = std::make_shared<VYXAPI::VYXSrc>();
        source->setOptionValues(std::move(options));
        return source;
    }
    const auto& others = otherSourceFactories();
    if (const auto it = others.find(name); it != others.end()) return it->second();
    return {};
}

ArgumentMap parseCommandLine(const char* const* argv, int argc) {
    legacySettings() = parseLegacySettings(argv, argc);
    return buildArgumentMap(argv, argc);
}

int runMeasurement(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    int result = -1;
    ArgumentMap arguments;
    try {
        arguments = parseCommandLine(argv, argc);
        const std::string name = chooseSourceName(argv, argc);
        std::shared_ptr<ISource> source = createSource(name, arguments);
        if (!source) {
            err << fmt::format("Error: no measurement source is named \"{}\"\n", name);
        } else {
            std::string text;
            // The chain stops at the first step that returns false. That only prints a message and
            // the result is still 0; -1 is left for an unknown source name or an exception.
            if (!source->Init())
                out << "Init Failed";
            else if (!source->Process(text))
                out << "Process Failed";
            else if (!source->Finish())
                out << "Finish Failed";
            result = 0;
            source.reset();
        }
    } catch (const Exception& e) {
        out << "Unhandled Performance Test Exception: \n\n" << e.what();
    } catch (const std::exception& e) {
        out << "Unhandled Exception: \n\n" << e.what();
    } catch (...) {
        out << "Unknown Exception: \n\n";
    }
    arguments.clear();
    // Reached after success and after a caught exception alike; by then the local source pointer
    // is gone.
    if (legacySettings().logStream.is_open()) legacySettings().logStream.close();
    out.flush();
    return result;
}

int programMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const std::string version = fmt::format("Detailed Version Info: {}\n", revisionText());
    if (isHelpRequested(argv, argc) || argc < 2) {
        printBanner(out, "VadU Zuzivevuzoz Uvav - Command Help", 16);
        out << version;
        printHelp(out, buildHelpTable(isCompatStrategy(argv, argc)));
        out.flush();
        return 0;
    }
    printBanner(out, "VadU Zuzivevuzoz Uvav", 31);
    out << version;
    return runMeasurement(argc, argv, out, err);
}

}  // namespace QD::Benchmoor
