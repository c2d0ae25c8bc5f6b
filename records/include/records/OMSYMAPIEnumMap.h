// Translation between the engine's enumeration values and SYMAPI's, and the
// name tables that log lines print.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/OMSYMAPITypes.h"
#include "symapi/symapi_enums.h"

// One row of a map table. A table ends with the row (-1, -1); a walk stops at
// the first row whose engine value is -1.
struct OMSYMAPIEnumMap {
    std::int32_t nOMSYMValue;  // the engine's value
    std::int32_t nSYMValue;    // SYMAPI's value
};

extern const OMSYMAPIEnumMap OMSYMAPI_InitAccessModeMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_FSTypeMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_BCVActionMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_DeviceConfigMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_ConfigChangeActionMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_BCVStateMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_BCVStateFlagsMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_SnapStateMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_SnapStateFlagsMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_DeviceStatusMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_DeviceStatusControlMap[];
extern const OMSYMAPIEnumMap OMSYMAPI_SyncTypeMap[];

namespace OMSYMAPIEnumMapDetail {
// Walks the table until its end row. Exact mode writes the first match and
// gives 0, or gives 1 and leaves out unchanged. Flag mode ORs the target value
// of every row whose source value shares a bit with value into out (which the
// caller preset) and gives 0.
template <typename T>
OMSYMAPIERROR lookup(const OMSYMAPIEnumMap* table, int value, T& out, bool flags, bool toSYM) {
    if (table == nullptr) {
        return OMSYMAPI_FAILURE;
    }
    bool found = false;
    for (const OMSYMAPIEnumMap* row = table; row->nOMSYMValue != -1; ++row) {
        const std::int32_t from = toSYM ? row->nOMSYMValue : row->nSYMValue;
        const std::int32_t to = toSYM ? row->nSYMValue : row->nOMSYMValue;
        if (flags) {
            if ((from & value) != 0) {
                out = static_cast<T>(static_cast<std::int32_t>(out) | to);
            }
        } else if (from == value) {
            out = static_cast<T>(to);
            found = true;
            break;
        }
    }
    if (flags || found) {
        return OMSYMAPI_SUCCESS;
    }
    return OMSYMAPI_FAILURE;
}
}  // namespace OMSYMAPIEnumMapDetail

// Engine value to SYMAPI value.
template <typename T>
OMSYMAPIERROR MapOMSYMToSYM(const OMSYMAPIEnumMap* table, int value, T& out, bool flags) {
    return OMSYMAPIEnumMapDetail::lookup(table, value, out, flags, true);
}

// SYMAPI value to engine value.
template <typename T>
OMSYMAPIERROR MapSYMToOMSYM(const OMSYMAPIEnumMap* table, int value, T& out, bool flags) {
    return OMSYMAPIEnumMapDetail::lookup(table, value, out, flags, false);
}

// Name tables, indexed by value. A value outside the table has no name.
constexpr std::size_t OMSYMAPIBCVActionStringsCount = 21;
constexpr std::size_t SYMAPIBCVActionStringsCount = 24;
constexpr std::size_t RemoteReqTypeStringsCount = 16;
constexpr std::size_t SyncTypeStringsCount = 27;

extern const char* const OMSYMAPIBCVActionStrings[OMSYMAPIBCVActionStringsCount];
extern const char* const SYMAPIBCVActionStrings[SYMAPIBCVActionStringsCount];
extern const char* const RemoteReqTypeStrings[RemoteReqTypeStringsCount];
extern const char* const SyncTypeStrings[SyncTypeStringsCount];

// The name of value in a name table, or null when value lies outside it.
template <std::size_t N>
const char* OMSYMAPIEnumName(const char* const (&table)[N], long long value) {
    if (value < 0 || static_cast<unsigned long long>(value) >= N) {
        return nullptr;
    }
    return table[value];
}
