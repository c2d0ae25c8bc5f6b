/*
 * Implements the factory behind the array interface, which builds an ArrayAPI_SMIS whichever type
 * is asked.
 */
#include "ArrayAPI.h"

#include "ArrayAPI_SMIS.h"

ArrayAPI::ArrayAPI(OmSnapLogger& logger) : m_Logger(logger) {}

ArrayAPI::~ArrayAPI() = default;

boost::shared_ptr<ArrayAPI> ArrayAPI::getInstance(OmSnapLogger& logger, ArrayAPIType) {
    return boost::shared_ptr<ArrayAPI>(new ArrayAPI_SMIS(logger));
}
