/*
 * Picks names for new devices in an array and appends device records to it, turning down input
 * that breaks the naming, size or uniqueness rules.
 */
#include "simarray/devices.h"

namespace simarray {

namespace {
const uint32_t kMaxDeviceNumber = 0xFFFFF;
}

std::vector<std::string> nextDeviceNames(const Array& a, size_t count) {
  uint32_t highest = 0;
  bool any = false;
  for (const Device& d : a.devices) {
    uint32_t n = 0;
    if (parseDeviceNumber(d.name, n) && (!any || n > highest)) {
      highest = n;
      any = true;
    }
  }
  // Numbering goes on after the highest number found, so gaps stay unused: devices 0, 1 and 5 make
  // the next one 6.
  const uint64_t first = any ? uint64_t(highest) + 1 : 0;
  if (count == 0 || first + count - 1 > kMaxDeviceNumber) return {};
  std::vector<std::string> names;
  for (uint64_t n = first; n < first + count; ++n) names.push_back(canonicalDeviceName(static_cast<uint32_t>(n)));
  return names;
}

bool createDevice(Array& a, const std::string& name, uint32_t cylinders, uint32_t config, const std::string& label) {
  // Requiring the canonical form keeps one device from being stored under two spellings.
  if (cylinders == 0 || label.size() > kMaxDeviceLabel || canonicalDeviceName(name) != name || findDevice(a, name))
    return false;
  Device d;
  d.name = name;
  d.config = config;
  d.status = 0;
  d.cylinders = cylinders;
  d.wwn = deviceWwn(a.symmId, name);
  d.label = label;
  a.devices.push_back(d);
  return true;
}

}  // namespace simarray
