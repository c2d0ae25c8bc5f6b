// Host configuration values of the SMI-S layer. Every value is read from
// the host-agent section (OMPlatformInfo::getSectionName("Hostmod"), i.e.
// "~Hostmod") at the moment it is needed, so a changed value takes effect
// with the next operation.
#pragma once

#include <string>

// Number values, 0 when absent.
constexpr const char OM_SMIS_CLIENT_TIMEOUT_IN_SEC[] = "OM_SMIS_CLIENT_TIMEOUT_IN_SEC";
constexpr const char OM_PEGASUS_FAULT_RETRY[] = "OM_PEGASUS_FAULT_RETRY";
constexpr const char OM_PEGASUS_DISABLE_CONNLOCK[] = "OM_PEGASUS_DISABLE_CONNLOCK";
// Text value: the trust store (PEM file of CA certificates or a directory of
// hashed CA certificates) that verifies an SMI-S provider's certificate;
// absent or empty = the system trust store.
constexpr const char OM_SMIS_TRUST_STORE[] = "OM_SMIS_TRUST_STORE";
// Text value: the class-name prefix of an LSI-family provider; when present
// (even empty) it overrides the snap-engine setting below.
constexpr const char LSI_OEM_CLASSNAME_PREFIX[] = "LSI_OEM_CLASSNAME_PREFIX";
// Snap-engine setting (read through the host snapshot descriptor): the
// class-name prefix of an LSI-family provider; empty or absent = not set.
constexpr const char SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX[] = "SMCONFIG_NAME_SMIS_CIM_CLASSNAME_PREFIX";

// Signed number value: the volume cache of the UUID lookup (0 or absent: no
// cache; greater than 0: cached, refreshed once per call on a miss; less
// than 0: cached, never refreshed).
constexpr const char OM_SMIS_CACHE_VOLUME_INSTANCES[] = "OM_SMIS_CACHE_VOLUME_INSTANCES";

// Number value: any non-zero value keeps the IBM SVC storage hardware IDs
// enumerated by the masking-view lookup between calls (per provider).
constexpr const char OM_IBMSVC_CACHE_HBA_INSTANCES[] = "OM_IBMSVC_CACHE_HBA_INSTANCES";

// Number value: non-zero keeps the LSI family's cluster host groups out of
// the volumes' views for initiator ports (0 or absent: they count).
constexpr const char nLSIDisableCtlrAll[] = "nLSIDisableCtlrAll";

namespace OmSmisConfig {

// The section every value of this layer is read from.
std::string HostmodSection();

// An unsigned number of the section; 0 when absent (or not a number).
unsigned long GetNumber(const char* name);

// A signed number of the section (decimal, within the range of int); 0
// when absent (or not a number).
int GetInt(const char* name);

// The same two reads for settings with a preset of their own: true with the
// value when the setting is present (and a number); false with the value
// untouched otherwise, so the caller's preset stays.
bool GetNumber(const char* name, unsigned long& value);
bool GetInt(const char* name, int& value);

// A text value of the section; false (value untouched) when absent.
bool GetString(const char* name, std::string& value);

}  // namespace OmSmisConfig
