// Measurement sources other than VYX, chosen by name in the compat strategy.
#include "DevevaSource.h"
#include "Program.h"

namespace QD::Benchmoor {

const std::map<std::string, SourceFactory>& otherSourceFactories() {
    // The real-time kit source ("GevKithara") registers here once it is built.
    static const std::map<std::string, SourceFactory> factories = {
        {"GevDevevaLib", [] { return std::make_shared<Deveva::DevevaSrc>(); }},
    };
    return factories;
}

}  // namespace QD::Benchmoor
