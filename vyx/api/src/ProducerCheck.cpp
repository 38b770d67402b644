// Both sides of the producer check: the steps the helper takes and says, and the verdict
// the library reads from them.
#include "ProducerCheck.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include <vyx/gentl/GenTLException.h>
#include <vyx/gentl/GenTLProducer.h>
#include <vyx/gentl/Modules.h>

namespace VYX {
namespace {

// One line each: "S\t<step>" before a step, "F\t<L|E>\t<text>" a step threw (L: the
// loader refused the file), "K\t<interfaces>" every step done.
void say(const std::string& line) {
    // Exception text may hold line breaks. The reader cuts the output at each newline, so they
    // become blanks to keep one message on one line.
    std::string text = line;
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed per line, because a crash or forced end in the next step would lose whatever still
    // sits in the stdout buffer.
    std::fflush(stdout);
}

// Splits at tabs and keeps empty fields: "F\tL\t" gives "F", "L" and "". An empty line gives one
// empty field, so parts[0] exists for every line read.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

}  // namespace

// Each step is announced before its call, so the last announced step names the call that hung or
// crashed. The exit code is 0 after a caught exception too: the verdict travels in the lines.
int runProducerCheck(const std::string& file) {
    try {
        say("S\tGCInitLib");
        auto producer = std::make_shared<GenTLCpp::GenTLProducer>(file);
        say("S\tTLOpen");
        std::shared_ptr<GenTLCpp::TransportLayer> transportLayer = producer->createTransportLayer();
        say("S\tTLUpdateInterfaceList");
        transportLayer->updateInterfaceList(500);
        say("S\tTLGetNumInterfaces");
        const std::uint32_t interfaces = transportLayer->getNumInterfaces();
        say("S\tTLClose");
        transportLayer->close();
        say("S\tGCCloseLib");
        producer->close();
        // Said only after both closes, so a producer that fails while closing is not reported as
        // good.
        say("K\t" + std::to_string(interfaces));
    } catch (const GenTLCpp::LoadLibraryException& e) {
        say(std::string("F\tL\t") + e.what());
    } catch (const std::exception& e) {
        say(std::string("F\tE\t") + e.what());
    } catch (...) {
        say("F\tE\tan exception that is not a standard one");
    }
    return 0;
}

// The first F or K line decides, however the process ended afterwards. Without one, the verdict
// comes from the way the run ended and the last step announced.
ProducerCheckResult readProducerCheck(const brindle::os::CheckRun& run, const brindle::os::CheckLimits& limits) {
    ProducerCheckResult result;
    if (run.end == brindle::os::CheckEnd::StartFailed || run.end == brindle::os::CheckEnd::Cancelled) {
        // The kind stays Unchecked, its default: nothing was learnt about the producer.
        result.reason = "the check did not run: " + brindle::os::describeCheckEnd(run, limits);
        return result;
    }
    std::string step;
    std::size_t start = 0;
    while (start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        // A last line without its end was cut short: the step it names had not been said.
        if (end == std::string::npos) break;
        const std::vector<std::string> parts = fields(run.output.substr(start, end - start));
        start = end + 1;
        if (parts[0] == "S" && parts.size() >= 2) {
            step = parts[1];
        } else if (parts[0] == "F" && parts.size() >= 3) {
            result.kind = parts[1] == "L" ? ProducerCheckKind::NotLoadable : ProducerCheckKind::Failed;
            result.reason = parts[2].empty() ? "no description" : parts[2];
            return result;
        } else if (parts[0] == "K" && parts.size() >= 2) {
            result.kind = ProducerCheckKind::Good;
            // Text that is no number counts as 0 interfaces.
            result.interfaces = static_cast<std::uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
            return result;
        }
    }
    // With the output "S\tGCInitLib\nS\tTLOpen\n" and a timeout, the reason reads "the producer
    // did not return in TLOpen". Without a complete step line it reads "while being loaded".
    const std::string where = step.empty() ? std::string("while being loaded") : "in " + step;
    result.kind = ProducerCheckKind::Failed;
    switch (run.end) {
        case brindle::os::CheckEnd::TimedOut:
            result.reason = "the producer did not return " + where + " (" + brindle::os::describeCheckEnd(run, limits) +
                            " in a separate check process)";
            break;
        case brindle::os::CheckEnd::Signalled:
            result.reason = "the producer crashed the separate check process " + where + " (" +
                            brindle::os::describeCheckEnd(run, limits) + ")";
            break;
        // Covers a helper that ended in another way without giving a verdict, for instance because
        // the producer called exit.
        default:
            result.reason = "the producer ended the separate check process " + where + " (" +
                            brindle::os::describeCheckEnd(run, limits) + ")";
            break;
    }
    return result;
}

}  // namespace VYX
