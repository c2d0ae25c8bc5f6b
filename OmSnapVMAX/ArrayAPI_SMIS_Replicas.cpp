// Device properties, copy sessions and replica operations of the array
// interface over SMI-S.
#include "ArrayAPI_SMIS.h"

#include <boost/make_shared.hpp>

using namespace Pegasus;

namespace {

// Put in front of the array ID to form the SystemName key: ID "000123" becomes
// "SYMMETRIX-+-000123" in ServicePath.
const char kSystemPrefix[] = "SYMMETRIX-+-";
const char kEmptyIdOrName[] = "Error: Array ID or Device name is empty";
const char kEmptyPairs[] = "Error: Device pair list is empty";
const char kIndent[] = "    ";
// CIMValue takes its CIM type from the C++ type of its argument, so these constants are declared
// Uint16 to go out as CIM uint16 values.
const Uint16 kSyncTypeClone = 8;
const Uint16 kRelationshipType = 2;

const char kPropsTag[] = "ArrayAPI_SMIS::devGetProps";
const char kSessionsTag[] = "ArrayAPI_SMIS::devGetCopySessions";
const char kCloneListTag[] = "ArrayAPI_SMIS::symclonelist";
const char kAttachTag[] = "ArrayAPI_SMIS::attachReplica";
const char kCreateTag[] = "ArrayAPI_SMIS::createListReplica";
const char kModifyTag[] = "ArrayAPI_SMIS::modifyListReplica";

// Null and "" both count as missing, and the null test comes first so that *text is not read
// through a null pointer. Methods that take array and device names as const char* call this before
// those names are turned into std::string, which a null pointer would not allow.
bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// Builds a path from four string keys that together pick one service on one array. Host and
// namespace stay blank here, because CIMUtils::invokeMethod passes the namespace separately. The
// class name is used twice, as the class of the path and as its CreationClassName key, so one
// argument keeps the two in step.
CIMObjectPath ServicePath(const char* className, const char* name, const std::string& arrayId) {
    Array<CIMKeyBinding> keys;
    keys.append(CIMKeyBinding(CIMName("CreationClassName"), String(className), CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding(CIMName("Name"), String(name), CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding(CIMName("SystemCreationClassName"), String("Symm_StorageSystem"), CIMKeyBinding::STRING));
    keys.append(CIMKeyBinding(CIMName("SystemName"), String(kSystemPrefix + arrayId), CIMKeyBinding::STRING));
    return CIMObjectPath(String(), CIMNamespaceName(), CIMName(className), keys);
}

}  // namespace

CIMObjectPath ArrayAPI_SMIS::ReplicationServicePath(const std::string& arrayId) {
    return ServicePath("Symm_ReplicationService", "EMCReplicationService", arrayId);
}

CIMObjectPath ArrayAPI_SMIS::StorageConfigurationServicePath(const std::string& arrayId) {
    return ServicePath("Symm_StorageConfigurationService", "EMCStorageConfigurationService", arrayId);
}

// ---- device properties ---------------------------------------------------------

bool ArrayAPI_SMIS::devGetProps(const char* arrayId, const char* deviceName, Device& device) {
    ScopeLogger scope(*m_pLogger, kPropsTag);
    // Tested before the setters run, so a refused call leaves the caller's device unchanged.
    if (Empty(arrayId) || Empty(deviceName)) {
        m_pLogger->printError(kPropsTag, kEmptyIdOrName);
        return false;
    }
    // The array and name are written into the caller's device and stay there even if the query
    // fails. The other overload reads both back to build the volume path.
    device.setArray(arrayId);
    device.setName(deviceName);
    return devGetProps(device);
}

bool ArrayAPI_SMIS::devGetProps(Device& device) {
    ScopeLogger scope(*m_pLogger, kPropsTag);
    // A fresh record: whoever holds the previous one keeps it as it was.
    const boost::shared_ptr<DevProps> props = boost::make_shared<DevProps>();
    // Attached before the query, so after a failure the device holds this new record, blank or
    // partly filled, and not the values of an earlier call. Callers must go by the returned bool,
    // not by devProps being set.
    device.devProps = props;
    return m_CIMUtils.RunCaught(kSourceLabel, kPropsTag, [&]() {
        const std::string name = device.getName();
        const CIMObjectPath path = VolumePath(name, device.getArray());
        const CIMInstance volume = m_CIMUtils.GetInstanceByPath(path, false);
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kPropsTag, "Properties of device [%s]:", name.c_str());
        m_CIMUtils.printInstance(volume, kIndent);

        props->numberOfBlocks = m_CIMUtils.GetCIMPropUInt64(volume, "NumberOfBlocks");
        props->caption = m_CIMUtils.GetCIMPropString(volume, "Caption");
        props->wwn = m_CIMUtils.GetCIMPropString(volume, "EMCWWN");
        props->isComposite = m_CIMUtils.GetCIMPropBool(volume, "EMCIsComposite");
        // Both properties are arrays of which just the first entry is kept: [2, 17] gives opStatus
        // 2. Indexing an empty Pegasus array raises an out-of-bounds exception, which leaves the
        // lambda with the fields above already set.
        props->opStatus = m_CIMUtils.GetCIMPropArrayOfUInt16(volume, "OperationalStatus")[0];
        props->statusDescription = m_CIMUtils.GetCIMPropArrayOfString(volume, "StatusDescriptions")[0].str();
        m_pLogger->printDebug(kPropsTag, "Properties of device [%s]: [B-%llu C-%s W-%s IC-%d OSC-%d OSD-%s]",
                              name.c_str(), static_cast<unsigned long long>(props->numberOfBlocks),
                              props->caption.c_str(), props->wwn.c_str(), props->isComposite ? 1 : 0,
                              static_cast<int>(props->opStatus), props->statusDescription.c_str());

        // From here on the queries serve the log alone; nothing they return is stored in the
        // device. An exception from one of them would still leave the lambda before it returns
        // true, although props is complete by then.
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kPropsTag, "List of storage groups containing device [%s]:",
                              name.c_str());
        m_CIMUtils.printAssociatorNames(path, kIndent, "CIM_OrderedMemberOfCollection", "EMC_DeviceMaskingGroup");
        m_pLogger->printDebug(OM_SNAP_LOG_DEBUG4, kPropsTag, "Properties of storage groups containing device [%s]:",
                              name.c_str());
        m_CIMUtils.printAssociators(path, kIndent, "CIM_OrderedMemberOfCollection", "EMC_DeviceMaskingGroup");
        return true;
    });
}

// ---- copy sessions -------------------------------------------------------------

bool ArrayAPI_SMIS::devGetCopySessions(const char* arrayId, const char* deviceName, Device& device) {
    ScopeLogger scope(*m_pLogger, kSessionsTag);
    if (Empty(arrayId) || Empty(deviceName)) {
        m_pLogger->printError(kSessionsTag, kEmptyIdOrName);
        return false;
    }
    device.setArray(arrayId);
    device.setName(deviceName);
    return devGetCopySessions(device);
}

// Fills one end of a synchronization relation. The property named by `role` holds a reference,
// which is read as path text and then fetched as a volume. With the relation itself,
// devGetCopySessions therefore makes three instance reads per relation, which adds up for a device
// with many copies.
void ArrayAPI_SMIS::fillSpouse(const CIMInstance& relation, const char* role, Device& spouse) {
    CIMInstance copy = relation;
    const std::string pathText = m_CIMUtils.GetCIMProp(copy, String(role));
    const CIMInstance volume = m_CIMUtils.GetInstanceByPath(pathText.c_str(), false);
    // The volume's DeviceID is the device number that keys its path; its Name
    // is the device's WWN, which is no device number.
    spouse.setArray(m_CIMUtils.GetCIMPropString(volume, "SystemName"));
    spouse.setName(m_CIMUtils.GetCIMPropString(volume, "DeviceID"));
    spouse.setLabel(m_CIMUtils.GetCIMPropString(volume, "ElementName"));
}

// Sorts the device's relations by the part it plays in them. False means either that the read
// failed or that there are no relations, so the result alone does not tell these apart.
// copySessions is non-null in both cases, because an empty record is attached before the query.
bool ArrayAPI_SMIS::devGetCopySessions(Device& device) {
    ScopeLogger scope(*m_pLogger, kSessionsTag);
    const boost::shared_ptr<CopySessions> sessions = boost::make_shared<CopySessions>();
    device.copySessions = sessions;
    return m_CIMUtils.RunCaught(kSourceLabel, kSessionsTag, [&]() {
        const std::string name = device.getName();
        const CIMObjectPath path = VolumePath(name, device.getArray());
        // The empty role sets no filter on which end the device occupies, so relations come back
        // both where it is the source and where it is the target. The test against session.target
        // below separates them.
        const Array<CIMObjectPath> relations = m_CIMUtils.getConnection().GetClient().referenceNames(
            m_CIMUtils.getNamespace(), path, CIMName("CIM_StorageSynchronized"), String::EMPTY);
        m_pLogger->printDebug(kSessionsTag, "Found [%d] spouse devices of device [%s]",
                              static_cast<int>(relations.size()), name.c_str());
        if (relations.size() == 0) {
            m_pLogger->printDebug(kSessionsTag, "No spouse devices found for device [%s]", name.c_str());
            return false;
        }
        for (Uint32 i = 0; i < relations.size(); ++i) {
            CopySession session;
            // Kept as text so that modifyListReplica can later turn it back into an object path
            // and name this exact relation in its request.
            session.path = relations[i].toString().str();
            const CIMInstance relation = m_CIMUtils.GetInstanceByPath(relations[i], false);
            m_CIMUtils.printInstance(relation, "");
            fillSpouse(relation, "SystemElement", session.source);
            fillSpouse(relation, "SyncedElement", session.target);
            session.copyType = m_CIMUtils.GetCIMPropUInt16(relation, "CopyType");
            session.copyState = m_CIMUtils.GetCIMPropUInt16(relation, "CopyState");
            session.syncType = m_CIMUtils.GetCIMPropUInt16(relation, "SyncType");
            session.syncState = m_CIMUtils.GetCIMPropUInt16(relation, "SyncState");
            session.progressStatus = m_CIMUtils.GetCIMPropUInt16(relation, "ProgressStatus");
            session.percentSynced = m_CIMUtils.GetCIMPropUInt16(relation, "PercentSynced");
            session.emcReplicationType = m_CIMUtils.GetCIMPropUInt16(relation, "EMCReplicationType");
            session.emcCopyState = m_CIMUtils.GetCIMPropUInt32(relation, "EMCCopyState");
            session.emcCopyStateDesc = m_CIMUtils.GetCIMPropString(relation, "EMCCopyStateDesc");

            // The device's own end decides where the session goes. For device B, relation A to B
            // is stored as sourceSession and relation B to C is added to targetSessions. There is
            // one source slot, so a later relation with B as target would replace an earlier one.
            // Anything that does not match the target end is filed as a target session.
            if (device == session.target) {
                m_pLogger->printDebug(kSessionsTag, "Adding source spouse");
                sessions->sourceSession = session;
            } else {
                m_pLogger->printDebug(kSessionsTag, "Adding target spouse");
                sessions->targetSessions.push_back(session);
            }
            m_pLogger->print(kSessionsTag,
                             "Spouse device [%d]: [S-%s T-%s L-%s CT-%d CS-%d ST-%d SS-%d PS-%d ECS-%d ECSD-%s P-%d%%]",
                             static_cast<int>(i + 1), session.source.getName().c_str(),
                             session.target.getName().c_str(), session.target.getLabel().c_str(), session.copyType,
                             session.copyState, session.syncType, session.syncState, session.progressStatus,
                             static_cast<int>(session.emcCopyState), session.emcCopyStateDesc.c_str(),
                             static_cast<int>(session.percentSynced));
        }
        return true;
    });
}

// ---- replica operations ----------------------------------------------------------

bool ArrayAPI_SMIS::invokeReported(const char* tag, const CIMObjectPath& service, const char* method,
                                   const Array<CIMParamValue>& in) {
    // The output parameters go no further than this method. CIMUtils::invokeMethod writes them to
    // the log, and callers here learn just success or failure.
    Array<CIMParamValue> out;
    const std::string servicePath = service.toString().str();
    // invokeMethod waits for a job that the call starts, so "succeeded" covers the end of that job
    // and not merely its acceptance. The wait blocks the calling thread.
    if (m_CIMUtils.invokeMethod(servicePath.c_str(), method, in, out)) {
        m_pLogger->print(tag, "%s succeeded", method);
        return true;
    }
    m_pLogger->printError(tag, "%s failed", method);
    return false;
}

// Hands no list back to the caller: the relationships appear in the log, where invokeMethod prints
// the output parameters, and the bool says whether the request went through.
bool ArrayAPI_SMIS::symclonelist(const char* arrayId) {
    if (Empty(arrayId)) {
        m_pLogger->printError(kCloneListTag, "Error: Array ID is empty");
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kCloneListTag, [&]() {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Type", CIMValue(kRelationshipType)));
        in.append(CIMParamValue("SyncType", CIMValue(kSyncTypeClone)));
        return invokeReported(kCloneListTag, ReplicationServicePath(arrayId), "GetReplicationRelationshipInstances",
                              in);
    });
}

// Both devices are looked up on the same array, since one arrayId serves both volume paths and the
// service path. Unlike the other replica calls here, this one goes to the storage configuration
// service.
bool ArrayAPI_SMIS::attachReplica(const char* arrayId, const char* sourceDevice, const char* targetDevice,
                                  SymmStorCopyType copyType) {
    if (Empty(arrayId) || Empty(sourceDevice) || Empty(targetDevice)) {
        m_pLogger->printError(kAttachTag, kEmptyIdOrName);
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kAttachTag, [&]() {
        Array<CIMParamValue> in;
        in.append(CIMParamValue("SourceElement", CIMValue(VolumePath(sourceDevice, arrayId))));
        in.append(CIMParamValue("TargetElement", CIMValue(VolumePath(targetDevice, arrayId))));
        in.append(CIMParamValue("CopyType", CIMValue(static_cast<Uint16>(copyType))));
        return invokeReported(kAttachTag, StorageConfigurationServicePath(arrayId), "AttachReplica", in);
    });
}

// Sends the whole list as one request, so there is one result for all pairs and none per pair. The
// request goes to the replication service of the first pair's source array, whatever arrays the
// later pairs name.
bool ArrayAPI_SMIS::createListReplica(std::vector<DevicePair>& pairs) {
    // The first pair addresses the service and decides on the targets; an
    // empty list has no first pair.
    if (pairs.empty()) {
        m_pLogger->printError(kCreateTag, kEmptyPairs);
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kCreateTag, [&]() {
        Array<CIMObjectPath> sources;
        for (const DevicePair& pair : pairs) {
            const CIMObjectPath path = VolumePath(pair.source.getName(), pair.source.getArray());
            sources.append(path);
            m_pLogger->printDebug(kCreateTag, "Added source device path [%s]", path.toString().c_str());
        }
        Array<CIMParamValue> in;
        in.append(CIMParamValue("SourceElements", CIMValue(sources)));
        // An ID of 0 on the first target means that no targets are given, and TargetElements is
        // then left out. The choice holds for the whole list: with three pairs whose first target
        // ID is 0, three sources and no targets are sent, even if the second pair has one. Both
        // loops run in list order, so source and target of a pair share the same index.
        if (pairs.front().target.getId() != 0) {
            Array<CIMObjectPath> targets;
            for (const DevicePair& pair : pairs) {
                const CIMObjectPath path = VolumePath(pair.target.getName(), pair.target.getArray());
                targets.append(path);
                m_pLogger->printDebug(kCreateTag, "Added target device path [%s]", path.toString().c_str());
            }
            in.append(CIMParamValue("TargetElements", CIMValue(targets)));
        }
        in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        in.append(CIMParamValue("SyncType", CIMValue(kSyncTypeClone)));
        return invokeReported(kCreateTag, ReplicationServicePath(pairs.front().source.getArray()),
                              "CreateListReplica", in);
    });
}

// Applies one operation to existing source-target relations. The relation paths are not supplied
// by the caller but looked up from each target, which also replaces copySessions in the caller's
// pairs, even when the call is refused later.
bool ArrayAPI_SMIS::modifyListReplica(std::vector<DevicePair>& pairs, ModifySyncOperation operation) {
    if (pairs.empty()) {
        m_pLogger->printError(kModifyTag, kEmptyPairs);
        return false;
    }
    return m_CIMUtils.RunCaught(kSourceLabel, kModifyTag, [&]() {
        // Every pair is checked before anything is sent.
        Array<CIMObjectPath> relations;
        for (DevicePair& pair : pairs) {
            // The result is ignored on purpose of the next test: a failed read or a target without
            // relations leaves a record with no source, and hasSource() catches both.
            devGetCopySessions(pair.target);
            const boost::shared_ptr<CopySessions> sessions = pair.target.copySessions;
            if (!sessions || !sessions->hasSource()) {
                m_pLogger->printError(kModifyTag, "Target device [%s] does not have a paired source",
                                      pair.target.str());
                return false;
            }
            const CopySession& session = sessions->sourceSession;
            // A target may be a copy of some other device, and operating on that relation would
            // change the wrong pair. One mismatch refuses the whole list: if the third of five
            // pairs fails here, the first two have not been touched either.
            if (session.source != pair.source) {
                m_pLogger->printError(kModifyTag,
                                      "Target device [%s] is paired with a different source device [%s], expected [%s]",
                                      pair.target.str(), session.source.str(), pair.source.str());
                return false;
            }
            // The paths are collected here and sent together after the loop, in the order of the
            // pairs.
            relations.append(CIMObjectPath(String(session.path)));
            m_pLogger->printDebug(kModifyTag, "Added relation [%s]", session.path.c_str());
        }
        Array<CIMParamValue> in;
        in.append(CIMParamValue("Synchronization", CIMValue(relations)));
        in.append(CIMParamValue("EMCSynchronousAction", CIMValue(Boolean(true))));
        in.append(CIMParamValue("Operation", CIMValue(static_cast<Uint16>(operation))));
        return invokeReported(kModifyTag, ReplicationServicePath(pairs.front().source.getArray()),
                              "ModifyListSynchronization", in);
    });
}
