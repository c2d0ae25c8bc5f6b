/*
 * Builds the full text once, as 'tag: message (unit:line)'; the code is stored apart from it.
 */
#include "host/OmException.h"

OmException::OmException(const char* tag, const std::string& message, const char* unit, int line, int code)
    : tag_(tag ? tag : ""), message_(message), unit_(unit ? unit : ""), line_(line), code_(code) {
    full_ = tag_ + ": " + message_ + " (" + unit_ + ":" + std::to_string(line_) + ")";
}
