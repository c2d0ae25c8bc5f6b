// Device and copy-session records of the VMAX array interface.
//
// Device names one array device as the EMC provider does: its number, the
// number's name ("%05X"), the volume's label, the array id and a short
// display form ("<last two characters of the array id>:<name>"). Copies of a
// Device share its DevProps and CopySessions through reference-counted
// pointers. CopySession is one synchronization relation between two
// devices, CopySessions all relations of one device, DevicePair a source and
// a target handed to the list operations.
#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

// Properties of a device's Symm_StorageVolume instance.
class DevProps {
public:
    DevProps() = default;
    ~DevProps() = default;

    std::uint64_t numberOfBlocks = 0;  // NumberOfBlocks
    std::string caption;               // Caption
    std::string wwn;                   // EMCWWN
    bool isComposite = false;          // EMCIsComposite
    std::uint16_t opStatus = 0;        // first value of OperationalStatus
    std::string statusDescription;     // first value of StatusDescriptions
};

class CopySessions;

class Device {
public:
    Device();
    ~Device();
    Device(const Device&) = default;
    Device(Device&&) = default;
    Device& operator=(const Device&) = default;
    Device& operator=(Device&&) = default;

    // Stores the number and names it "%05X" (eight digits stay eight).
    void setId(std::uint32_t id);
    std::uint64_t getId() const { return id; }
    // Reads the text as a hexadecimal number (leading blanks, a sign and
    // "0x" allowed; no digit gives 0) and calls setId with it.
    void setName(std::string text);
    std::string getName() const { return name; }
    void setLabel(std::string text) { label = std::move(text); }
    std::string getLabel() const { return label; }
    // The array id from a system name: "SYMMETRIX-+-<id>" gives <id>; any
    // other text the part after its first '+' (the whole text without one).
    void setArray(std::string systemName);
    std::string getArray() const { return array; }

    // Same array id (exactly) and same number; labels do not count.
    bool operator==(const Device& other) const;
    bool operator!=(const Device& other) const { return !(*this == other); }

    // The display form, valid until the record next changes.
    const char* str() const { return displayStr.c_str(); }
    void updateStr();

    boost::shared_ptr<DevProps> devProps;
    boost::shared_ptr<CopySessions> copySessions;

private:
    std::uint64_t id = 0;
    std::string name;
    std::string label;
    std::string array;
    std::string reserved;  // kept for the record's layout; never set
    std::string displayStr;
};

class CopySession {
public:
    CopySession() = default;
    ~CopySession() = default;
    CopySession(const CopySession&) = default;
    CopySession(CopySession&&) = default;
    CopySession& operator=(const CopySession&) = default;
    CopySession& operator=(CopySession&&) = default;

    std::string path;  // object-path text of the relation
    Device source;     // SystemElement
    Device target;     // SyncedElement
    std::int32_t copyType = 0;
    std::int32_t copyState = 0;
    std::int32_t syncType = 0;
    std::int32_t syncState = 0;
    std::int32_t emcReplicationType = 0;
    std::uint32_t emcCopyState = 0;
    std::string emcCopyStateDesc;
    std::int32_t progressStatus = 0;
    std::uint16_t percentSynced = 0;
};

class CopySessions {
public:
    CopySessions() = default;
    ~CopySessions() = default;

    // True when the relation naming the device's source has both ends.
    bool hasSource() const;

    CopySession sourceSession;                // the device is its target
    std::vector<CopySession> targetSessions;  // the device is their source, in the provider's order
};

class DevicePair {
public:
    std::uint64_t reserved = 0;  // read and written by nothing
    Device source;
    Device target;
};
