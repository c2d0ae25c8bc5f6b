// Synchronization aspects in the simulated SMI-S provider (PitImages.cpp): a
// point-in-time image of a volume or of a replication group, made without a
// target by a replication service, tied to its source by
// CIM_SettingsDefineState, and changed later through the settings it
// defines.
//
// On every SNIA_ReplicationService (answered where a namespace declares the
// vendor's aspect classes <P>_PiT and <P>_ConsistencyGroupPiT, P the
// service's class prefix):
//   CreateSynchronizationAspect (Name string, SyncType uint16 6/7/8, Mode
//     uint16, SourceElement REF a volume of the service's system, or
//     SourceGroup REF a CIM_ReplicationGroup with members, Consistency
//     uint16, ServiceAccessPoint REF): one aspect, out SettingsState.
//   CreateListSynchronizationAspect (Names string[], SyncType, Mode,
//     SourceElements REF[], Consistency, ServiceAccessPoint): one aspect per
//     source, out SettingsStates.
//   ModifySettingsDefineState (Operation uint16, SettingsState REF,
//     TargetElement REF, TargetGroup, TargetPool, TargetAccessPoint REF,
//     TargetElementCount uint64, TargetSettingGoal REF, WaitForCopyState
//     uint16) and ModifyListSettingsDefineState (Operation, SettingsStates
//     REF[], TargetElements REF[], TargetGroups, TargetPools,
//     TargetAccessPoint, TargetElementCount, TargetSettingGoals,
//     WaitForCopyState, ElementNames string[], EMCSynchronousAction boolean):
//     operation 4 (Delete) removes the aspect; 5 (Copy To Target) gives a
//     volume aspect's content to the target (a volume, or the SyncedElement
//     of a synchronization association such as a point-in-time view's);
//     every other operation is recorded on the aspect (RecordedOperations).
// Any parameter may be sent as a typed null of any type. Refused with 5,
// nothing changed: a missing, mistyped, unknown or repeated parameter, an
// unknown or foreign source, an empty group, an aspect name already used on
// the system, a settings association that is no aspect's, Copy To Target
// without a target or of a group aspect, unequal lists. Effects come at the
// call; a job (jobPolls, or a scripted result that lets the handler act)
// undoes them when it ends terminated, killed or failed.
#pragma once

#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <cim/Pegasus.h>

#include <nlohmann/json.hpp>

namespace smissim {

class ReplicationModel;

// Registers the four methods on SNIA_ReplicationService.
void addAspectMethods(Provider& provider);

// The namespace's aspects for `ctl show`: name, class, source (the source
// volume's DeviceID or the group's ElementName), content, recorded operations.
nlohmann::json showAspects(const Repository& repo, const Pegasus::CIMNamespaceName& ns, const ReplicationModel& model);

}  // namespace smissim
