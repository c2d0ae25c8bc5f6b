// The provider's masking model: which masking views (protocol controllers)
// a host's initiator ports reach and which volumes a view holds, as each
// vendor's provider models it, with the queries and changes that tests and
// method handlers use, and the shipped masking scenes.
//
// A view holds a volume through CIM_ProtocolControllerForUnit (Antecedent
// the view, Dependent the volume; DeviceNumber, DeviceAccess). An initiator
// port is a CIM_StorageHardwareID whose StorageID is the port; how it
// reaches a view depends on the profile:
//   Standard  hardware ID -CIM_AuthorizedSubject-> CIM_AuthorizedPrivilege
//             -CIM_AuthorizedTarget-> view (Fujitsu, IBM SVC, the LSI family,
//             HP XP);
//   ThreePar  hardware ID -CIM_MemberOfCollection-> host collection
//             -CIM_AuthorizedSubject-> privilege -> view, the view named
//             (ElementName) like the host; a host without privileges of its
//             own uses its hardware ID's;
//   Emc       hardware ID -CIM_AssociatedPrivilege-> view (the simulated
//             SAN builds these from the initiator groups of the views);
//   HpEva     the view (HPEVA_ViewProtocolController) lists the ports itself
//             in WWNs (string[]) or, for iSCSI, iqn (string);
//   Lsi       as Standard, but a host's view is the one named (ElementName)
//             like a host collection (<P>_Host, <P>_HostGroup) that holds
//             the hardware ID.
//
// Scenes: one per vendor, the same shape everywhere: system S (the vendor's
// shipped array); host A (ports PA1, PA2) with view VA holding V1; host B
// (port PB1) with view VB holding V1 and V2; V3 held by no view; plus each
// vendor's particular cases (README of smis-sim). scene() builds a scene as a
// fixture document (loaded on top of the shipped fixtures); the files of
// fixtures/masking/ are these documents as shipped.
#pragma once

#include <cim/Pegasus.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace smissim {

class Repository;

namespace masking {

enum class Profile { Standard, ThreePar, Emc, HpEva, Lsi };

// Ports of the scenes (as the hardware IDs' StorageID holds them).
extern const char* const kPA1;
extern const char* const kPA2;
extern const char* const kPB1;

// What a scene is built with; the defaults are the shipped scene.
struct SceneOptions {
    // A second storage system, declared before everything of the scene,
    // whose hardware ID for PA1 comes first in enumeration order and whose
    // view has VB's DeviceID and holds its own V1.
    bool secondSystemFirst = false;
    // The second system's Name; empty: the vendor's own (one that neither
    // holds nor is held by the scene's system name).
    std::string otherSystemName;
};

// The scene names: "fujitsu", "ibmsvc", "3par", "hpeva", "lsi", "dcim",
// "netapp", "hpxp".
std::vector<std::string> sceneNames();
// The scene as a fixture document; throws std::invalid_argument for an
// unknown name.
nlohmann::json scene(const std::string& name, const SceneOptions& options = {});
// The file name the scene is shipped under in fixtures/masking/.
std::string sceneFileName(const std::string& name);

// ---- queries ---------------------------------------------------------------

// The far ends (toRole) of the associations of class assoc (and its
// subclasses; none when the namespace lacks it) whose fromRole is `from`,
// in insertion order.
std::vector<Pegasus::CIMObjectPath> ends(const Repository& repo, const Pegasus::CIMNamespaceName& ns, const char* assoc,
                                         const char* fromRole, const Pegasus::CIMObjectPath& from, const char* toRole);

// The views port reaches (StorageID equal ignoring case), in the order the
// associations were made; a view reached twice is listed twice.
std::vector<Pegasus::CIMObjectPath> viewsOfPort(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                                Profile profile, const std::string& port);
// The volumes a view holds, in the order they were added.
std::vector<Pegasus::CIMObjectPath> volumesOfView(const Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                                  const Pegasus::CIMObjectPath& view);

// ---- changes ---------------------------------------------------------------

// Puts a volume into a view under a device number (read-write access);
// nothing when it is there already. False when the view or volume is missing.
bool addVolumeToView(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& view,
                     const Pegasus::CIMObjectPath& volume, const std::string& deviceNumber);
// Takes a volume out of a view; false when it was not there.
bool removeVolumeFromView(Repository& repo, const Pegasus::CIMNamespaceName& ns, const Pegasus::CIMObjectPath& view,
                          const Pegasus::CIMObjectPath& volume);
// Makes a view of the system (class viewClass, keys from the system's path
// and deviceId, ElementName name) that the ports reach by the profile: a new
// privilege for the hardware IDs (Standard; ThreePar: for the host
// collection of the first port's hardware ID, else the hardware IDs), or one
// CIM_AssociatedPrivilege per hardware ID (Emc). Ports without a hardware ID
// are left out. Throws Pegasus::CIMException when the view exists already.
Pegasus::CIMObjectPath createViewForPorts(Repository& repo, const Pegasus::CIMNamespaceName& ns, Profile profile,
                                          const Pegasus::CIMObjectPath& system, const std::string& viewClass,
                                          const std::string& deviceId, const std::string& name,
                                          const std::vector<std::string>& ports);

}  // namespace masking
}  // namespace smissim
