/*
 * Writes one error line to the plug-in's own logger, tagged with the operation.
 */
#include "OwnLog.h"

#include <brindle/log/log.h>

namespace brindle::frametrigger {

void logOwnError(const char* operation, const char* text) {
    BLOG_TO_TAG(::brindle::log::logger("0_3_ambersill"), ::brindle::log::Severity::error, operation) << text;
}

}  // namespace brindle::frametrigger
