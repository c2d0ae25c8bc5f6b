// Device names looked up in constant time the way compareDevs compares them:
// as device numbers, where a name that does not read as a nonzero hexadecimal
// number matches nothing. Target selection keeps one beside each list of
// devices it asks about for every candidate (devices in use, targets already
// handed out, sources of the request), so that a batch of N sources does not
// compare each candidate with every entry.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

class OMSYMAPIDevNameIndex {
public:
    OMSYMAPIDevNameIndex() = default;
    // Copies refer to their own names.
    OMSYMAPIDevNameIndex(const OMSYMAPIDevNameIndex&) = delete;
    OMSYMAPIDevNameIndex& operator=(const OMSYMAPIDevNameIndex&) = delete;

    // Adds a name. Of several names of one device, the first added is the one
    // FindDevice answers.
    void Add(const std::string& sName);
    // The first added name that compareDevs finds equal to sDev, or null.
    const std::string* FindDevice(const std::string& sDev) const;
    // Whether an added name is sDev, as text or by compareDevs.
    bool Contains(const std::string& sDev) const;
    std::size_t Size() const { return m_names.size(); }

    // The device number compareDevs reads from a name; 0 when it reads none.
    static long long DeviceNumber(const std::string& sName);

private:
    std::deque<std::string> m_names;  // stable addresses for the maps below
    std::unordered_map<long long, const std::string*> m_byNumber;
    std::unordered_set<std::string> m_texts;
};
