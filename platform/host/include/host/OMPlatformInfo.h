// Host configuration: values by section and name.
//
// The values come from an INI file named by the environment variable
// OMSO_HOST_CONFIG, read on first use:
//
//   # comment           ; comment
//   [~Hostmod]
//   bSymmSyncBeforeMap = 1
//   [EventManager]
//   dEVLOGDIR = /var/log/omso
//   SYMAPI_LIB_NAME = libsymapi64.so
//   [OMSOHost]            (this host's own switches)
//   LogFile = /path       host log file (default <dEVLOGDIR>/omsohost.log)
//   VirtualSleep = 1      test only: LUSLEEP_InTeRnAl records instead of sleeping
//   VirtualSleepRealMsPerSec = N   test only, with VirtualSleep: each virtual
//                         second also takes N ms of real time (processes
//                         that wait on one another)
//   FailOMSOFxInstantiate = 1   test only: the value writer cannot be created
//   FailDeviceList, FailRescan, FailInitiators = 1   test only: HostOSUtil's
//                         device lists, rescans, initiators fail
//   LogLevel = detail|production   host log level (see host/HostLog.h):
//                         production drops detail lines before they are
//                         formatted; default detail (everything)
//   SanStateDir = DIR     SAN mode: devices, lists, initiators and rescans
//                         from the simulated SAN's state (host/SanHost.h)
// A file that turns on a test-only switch is reported with one warning line
// on the host log when it is read.
//
// Names and values are trimmed of surrounding blanks; a value may be empty.
// Section names are taken as written, so "~Hostmod/inst1" is a section.
//
// Every lookup tells an absent value from a present one and leaves the
// output untouched when the value is absent (or cannot be read as asked,
// e.g. a number that is not a number: that is logged on the host debug log).
//
// Tests and the host program set values in-process with the static setters;
// they replace what the file said until reset() (which also forgets the file
// so that the next lookup reads OMSO_HOST_CONFIG again).
#pragma once

#include <cstddef>
#include <map>
#include <string>

class OMPlatformInfo {
public:
    OMPlatformInfo() = default;

    // Integer value: decimal (leading zeros allowed, so "010" is 10; an
    // optional sign), within the range of int. True when present.
    bool getRegInt(const char* section, const char* name, int* value);
    // Text value into a string. Non-zero when present.
    int getString(const char* section, const char* name, std::string& value);
    // Text value into a caller buffer. On entry *length is the buffer size in
    // bytes; the text and its terminating zero must fit, else nothing is
    // written, *length receives the size needed (text length + 1) and the
    // result is 0. Present and fitting: the text is copied, *length receives
    // the text length and the result is non-zero.
    int getString(const char* section, const char* name, char* buffer, int* length);
    // Unsigned numbers: decimal digits only (no sign). Non-zero when present. The 32-bit
    // form reads through the 64-bit one and keeps the low 32 bits.
    int getNumber(const char* section, const char* name, unsigned long* value);
    int getNumber(const char* section, const char* name, unsigned int* value);
    // "~" + base, followed by "/" + sub when a non-empty sub-section is given:
    // getSectionName("Hostmod") == "~Hostmod",
    // getSectionName("Hostmod", "inst1") == "~Hostmod/inst1".
    std::string getSectionName(const char* base, const char* sub = nullptr);
    // A directory value (such as "dEVLOGDIR" of "EventManager"), with any
    // trailing '/' removed ("/" stays "/"). True when present and not empty.
    bool getDirectory(const char* section, const char* name, std::string& directory);

    // ---- configuration store (process-wide, thread-safe) ----
    // Reads an INI file, replacing everything held. False with a message
    // (file, line) when the file cannot be read or is malformed; then the
    // store is left as it was.
    static bool loadFile(const std::string& path, std::string* error = nullptr);
    // Sets or removes one value in-process.
    static void setValue(const std::string& section, const std::string& name, const std::string& value);
    static void removeValue(const std::string& section, const std::string& name);
    // Forgets every value; the next lookup reads OMSO_HOST_CONFIG again.
    static void reset();
    // The warning line for a configuration file that turns on a test-only
    // switch of this host layer ([OMSOHost] VirtualSleep = 1 or
    // FailOMSOFxInstantiate = 1), once per file read; empty otherwise. The
    // host log takes it and writes it before its next line, so that a
    // program that reads its configuration and then refuses to act writes
    // nothing.
    static std::string takeStartupWarning();
    // A number that changes whenever the values held may have changed (a
    // file read, a value set or removed, a reset). Readers that derive
    // something from a value may keep it while the number stays the same.
    static unsigned long generation();
    // Everything held, for diagnostics.
    static std::map<std::string, std::map<std::string, std::string>> snapshot();

    // Limits on the configuration file (a larger file or line is an error).
    static constexpr std::size_t kMaxFileSize = 1024 * 1024;
    static constexpr std::size_t kMaxLineLength = 64 * 1024;
};
