// One candidate target volume of an ETERNUS array, as the target searches
// of SmisAction list it: the text of its CIM_StorageVolume object path and
// its UID (the volume's Name). Lists of candidates are vectors owned by the
// caller; the searches only append to them.
#pragma once

#include <string>

struct _EternusLun {
    _EternusLun();
    ~_EternusLun();
    _EternusLun(const _EternusLun& other);
    _EternusLun(_EternusLun&& other) noexcept;
    _EternusLun& operator=(const _EternusLun& other) = default;
    _EternusLun& operator=(_EternusLun&& other) noexcept = default;

    std::string sObjectPath;  // GetObjectPathString of the volume's path
    std::string sUID;         // the volume's Name
};

// The copy type of the ETERNUS target choice and of its candidate searches,
// read from its text by this one reader for all of them: the leading decimal
// number, 0 ("any") for a text without digits. False, with copyType 0, for a
// number outside 0-65535: an invalid parameter, never read modulo 65536.
bool OmReadEternusCopyType(const std::string& text, int& copyType);
