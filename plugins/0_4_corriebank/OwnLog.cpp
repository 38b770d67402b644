/*
 * Writes one error record per call to the plug-in's named logger, tagged with the operation.
 */
#include "OwnLog.h"

#include <brindle/log/log.h>

namespace brindle::linetrigger {

void logOwnError(const char* operation, const char* text) {
    BLOG_TO_TAG(::brindle::log::logger("0_4_corriebank"), ::brindle::log::Severity::error, operation) << text;
}

}  // namespace brindle::linetrigger
