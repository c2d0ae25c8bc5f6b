/*
 * Keeps added names under their device numbers and also as plain texts, so that a name which reads
 * as no number can still be found by Contains, though never by FindDevice.
 */
#include "OMSYMAPIDevNameIndex.h"

#include <climits>

#include "OmHostText.h"

long long OMSYMAPIDevNameIndex::DeviceNumber(const std::string& sName) {
    const long long v = omtext::readHexNumber(sName);
    return (v == LLONG_MAX || v == LLONG_MIN) ? 0 : v;
}

void OMSYMAPIDevNameIndex::Add(const std::string& sName) {
    m_names.push_back(sName);
    const std::string* pName = &m_names.back();
    m_texts.insert(sName);
    const long long v = DeviceNumber(sName);
    // emplace leaves an existing number alone, so the first added name stays.
    if (v != 0) m_byNumber.emplace(v, pName);
}

const std::string* OMSYMAPIDevNameIndex::FindDevice(const std::string& sDev) const {
    const long long v = DeviceNumber(sDev);
    if (v == 0) return nullptr;
    const auto it = m_byNumber.find(v);
    return it == m_byNumber.end() ? nullptr : it->second;
}

bool OMSYMAPIDevNameIndex::Contains(const std::string& sDev) const {
    return m_texts.count(sDev) != 0 || FindDevice(sDev) != nullptr;
}
