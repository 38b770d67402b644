// Measurement sources other than VYX, chosen by name in the compat strategy.
#include "Program.h"

namespace QD::Benchmoor {

const std::map<std::string, SourceFactory>& otherSourceFactories() {
    // The real-time kit source ("GevKithara") and the DevevaLib source
    // ("GevDevevaLib") register here once they are built.
    static const std::map<std::string, SourceFactory> factories;
    return factories;
}

}  // namespace QD::Benchmoor
