// Creating devices on a simulated array (what a provider's replica creation
// does when it is given no target: a new device of the source's size).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simarray/model.h"

namespace simarray {

/** Canonical names for `count` new devices, numbered on from the array's
 *  highest device; empty when they would pass device number FFFFF. */
std::vector<std::string> nextDeviceNames(const Array& a, size_t count);

/** Adds a ready device of that canonical name, size, configuration (1
 *  standard, 21 virtual) and label, without paths, its WWN derived from the
 *  array and name. False when the name is not canonical or taken, the size
 *  is 0 or the label longer than kMaxDeviceLabel. */
bool createDevice(Array& a, const std::string& name, uint32_t cylinders, uint32_t config = 1,
                  const std::string& label = "");

}  // namespace simarray
