// A storage system's twin: every instance of one system copied under a
// second system, so that a client can be shown two systems alike but for
// their names (`smis-sim ctl twin NS SYSTEM [TWIN]`).
//
// The instances of a system (instancesOfSystem), in repository order:
//  - those whose values name it: a string value (a key or another property,
//    ElementName aside) holding the system's Name (or, for a name of the form
//    "<word>-+-<id>", the id) bounded by characters that are neither letters
//    nor digits, ignoring case: "0000020060C14A2C", "0000020060C14A2C:0",
//    "IBMTSSVC:StoragePool-0000020060C14A2C-0"; an occurrence inside another
//    system's name ("3PAR-5500" in "3PAR-5500-B") names the other one. The
//    other systems are the instances of the system's own class; an instance
//    whose keys name one of them (or, keys naming none, whose other values
//    do) is that system's;
//  - the instances tied to those only through associations, transitively
//    (a 3PAR pool "TPD:CPG:FC_r5" allocated to the system's volumes, the
//    settings tied to that pool), never another computer system (the other
//    systems, the host) or a job;
//  - the associations whose every reference names one of the above.
//
// The twin (twinSystem): each instance copied with every owned occurrence of
// the system's name in its string values (keys, properties, references)
// replaced by the twin's name (lower or upper case kept), references to the
// system's instances made references to their copies, ElementName kept (so a
// volume's Name, which does not hold the system's name, is kept too). An
// instance whose keys would stay the same (no key names the system) gets the
// marker ":<twin>" at the end of its InstanceID (else DeviceID, Name, or its
// first other string key). The copies go before every other instance of the
// namespace, in the originals' order: an enumeration shows the twin first
// (after every other instance when first is false). A twin whose name
// differs from the system's only in letter case takes its name as given
// wherever the system's occurs. A twin of another class (twinClass, declared
// beside the system's class when the namespace lacks it) may keep the
// system's Name: one Name, two systems; its copies have every value that is
// the system's class name whole made twinClass, and the marker of a copy
// whose keys would stay the same is ":<twinClass>" when the names are equal.
#pragma once

#include <smissim/Repository.h>

#include <cim/Pegasus.h>

#include <string>
#include <utility>
#include <vector>

namespace smissim {

// The twin's name when none is given: the system's followed by "9".
std::string defaultTwinName(const std::string& system);

// The paths of the system's instances (above), in repository order. The
// system is the computer system whose Name equals `system` (ignoring case
// when none has it as written).
// Throws std::invalid_argument for an unknown namespace or system.
std::vector<Pegasus::CIMObjectPath> instancesOfSystem(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                                      const std::string& system);

// Makes the twin (above) and answers each original's path with its copy's,
// in repository order. Throws std::invalid_argument for an unknown namespace
// or system, a twin name that is empty, equal to the system's (but for a
// twin of another class) or a system's already (of twinClass, when given), a
// twinClass that is the system's or no computer system class, or copies that
// would clash with instances there (nothing added).
std::vector<std::pair<Pegasus::CIMObjectPath, Pegasus::CIMObjectPath>> twinSystem(
    Repository& repo, const Pegasus::CIMNamespaceName& ns, const std::string& system, const std::string& twin,
    bool first = true, const std::string& twinClass = std::string());

class Provider;

// twinSystem under the provider's lock, the copies taking over what the
// replica model keeps of the originals (contents, policies, relation
// states). Refuses (std::invalid_argument) a namespace another model shows
// (root/emc on the simulated SAN: Provider::shownBy).
std::vector<std::pair<Pegasus::CIMObjectPath, Pegasus::CIMObjectPath>> twinSystem(
    Provider& provider, const Pegasus::CIMNamespaceName& ns, const std::string& system, const std::string& twin,
    bool first = true, const std::string& twinClass = std::string());

// "<original> -> <twin>", the paths without host and namespace.
std::string twinLine(const std::pair<Pegasus::CIMObjectPath, Pegasus::CIMObjectPath>& pair);

}  // namespace smissim
