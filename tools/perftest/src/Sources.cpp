// Measurement sources other than VYX, chosen by name in the compat strategy.
#include "DevevaSource.h"
#include "KitharaSource.h"
#include "Program.h"

namespace QD::Benchmoor {

const std::map<std::string, SourceFactory>& otherSourceFactories() {
    static const std::map<std::string, SourceFactory> factories = {
        {"GevDevevaLib", [] { return std::make_shared<Deveva::DevevaSrc>(); }},
        {"GevKithara", [] { return std::make_shared<Kithara::KitharaSrc>(); }},
    };
    return factories;
}

}  // namespace QD::Benchmoor
