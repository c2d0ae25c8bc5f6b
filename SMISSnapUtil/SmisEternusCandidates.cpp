// SmisAction: the target candidates of an ETERNUS array. A replica is copied
// into an existing volume there, so a wrong answer overwrites someone's
// data: a candidate is a volume of the named array only, of the source's
// size and a kind that fits the copy type, with no synchronization relation
// at either end, no masking view, not recorded as a target and not a pool
// volume ("SP_"); or a volume already paired with the source.
//
// A refused login (HTTP 401) makes the connection's queries answer nothing
// and raise its error flag; either search then answers 1, never "no such
// source" (5) nor "no free volume" (0).
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <host/SnapInfo.h>

#include <cstring>

using namespace Pegasus;

bool OmReadEternusCopyType(const std::string& text, int& copyType) {
    std::int32_t value = 0;
    OmParseLeadingInt32(text, value);
    copyType = 0;
    if (value < 0 || value > 65535) return false;
    copyType = value;
    return true;
}

_EternusLun::_EternusLun() : sObjectPath(), sUID() {}
_EternusLun::~_EternusLun() = default;
_EternusLun::_EternusLun(const _EternusLun& other) : sObjectPath(other.sObjectPath), sUID(other.sUID) {}
_EternusLun::_EternusLun(_EternusLun&& other) noexcept
    : sObjectPath(std::move(other.sObjectPath)), sUID(std::move(other.sUID)) {}

// Helpers of this file, named apart from those of the files compiled with it.
namespace eternus_candidates {
namespace {

const char kListTag[] = "SMIS::getEligibleTargetLuns";
const char kAvailableTag[] = "SMIS::IsLunAvailable";
const char kPairedTag[] = "SMIS::getEligibleLunsMode2";
const char kVolumeClass[] = "CIM_StorageVolume";
const char kSyncClass[] = "CIM_StorageSynchronized";
const char kLabelKey[] = "SMCONFIG_NAME_VOLUME_LABEL_PREFIX";
const char kLabelSetting[] = "ETERNUS_USE_VOLUME_LABEL";
const std::size_t kMaxLabel = 10;

enum class Kind { Standard, Sdv, Tpv, Unclassified };

// Purpose markers, the first hit decides.
Kind KindOf(const std::string& purpose) {
    if (purpose.find("+0x00") != std::string::npos) return Kind::Standard;
    if (purpose.find("+0x03") != std::string::npos) return Kind::Sdv;
    if (purpose.find("+0x06") != std::string::npos) return Kind::Tpv;
    return Kind::Unclassified;
}

// Snapshots (4, Fujitsu vendor copy 8) go to SDV and TPV, clones (5) to
// standard and TPV, anything else to every kind.
bool KindFits(Kind kind, int copyType) {
    if (copyType == 4 || copyType == 8) return kind == Kind::Sdv || kind == Kind::Tpv;
    if (copyType == 5) return kind == Kind::Standard || kind == Kind::Tpv;
    return true;
}

// A non-null scalar property as text; false when absent or null.
bool ReadText(const CIMInstance& instance, const char* name, std::string& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return false;
    const CIMValue value = instance.getProperty(at).getValue();
    if (value.isNull() || value.isArray()) return false;
    if (value.getType() == CIMTYPE_STRING) {
        String text;
        value.get(text);
        out = text.str();
    } else {
        out = value.toString().str();
    }
    return true;
}

// A non-null, non-negative integer property; false when absent, null or of
// another type (a count that cannot be read is no count).
bool ReadCount(const CIMInstance& instance, const char* name, Uint64& out) {
    const Uint32 at = instance.findProperty(CIMName(name));
    if (at == PEG_NOT_FOUND) return false;
    const CIMValue value = instance.getProperty(at).getValue();
    if (value.isNull() || value.isArray()) return false;
    switch (value.getType()) {
        case CIMTYPE_UINT64: value.get(out); return true;
        case CIMTYPE_UINT32: { Uint32 v = 0; value.get(v); out = v; return true; }
        case CIMTYPE_UINT16: { Uint16 v = 0; value.get(v); out = v; return true; }
        case CIMTYPE_UINT8: { Uint8 v = 0; value.get(v); out = v; return true; }
        case CIMTYPE_SINT64: { Sint64 v = 0; value.get(v); if (v < 0) return false; out = static_cast<Uint64>(v); return true; }
        case CIMTYPE_SINT32: { Sint32 v = 0; value.get(v); if (v < 0) return false; out = static_cast<Uint64>(v); return true; }
        default: return false;
    }
}

// BlockSize x NumberOfBlocks; false when the product does not fit 64 bits
// (such a volume matches no source).
bool SizeOf(Uint64 blockSize, Uint64 blocks, Uint64& size) {
    return !__builtin_mul_overflow(blockSize, blocks, &size);
}

bool HasPrefix(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The first "CIM_" of a relation's path text becomes "FUJITSU_": a provider
// may name its relations by the generic class in reference walks and answer
// reads only under its own.
bool RewriteRelationClass(std::string& text) {
    const std::size_t at = text.find("CIM_");
    if (at == std::string::npos) return false;
    text.replace(at, 4, "FUJITSU_");
    return true;
}

std::int32_t Decimal(const std::string& text) {
    std::int32_t value = 0;
    OmParseLeadingInt32(text, value);
    return value;
}

}  // namespace
}  // namespace eternus_candidates

using namespace eternus_candidates;

std::string SmisAction::ResolveEternusVolumeLabel(const char* tag, const char* defaultLabel) {
    std::string label;
    if (OMSO::SnapInfo* info = GetSnapInfo()) {
        char value[1024];
        std::memset(value, 0, sizeof value);
        int length = 1023;
        info->getSnapConfigString(kLabelKey, value, &length);
        value[sizeof value - 1] = '\0';
        if (value[0] != '\0') {
            label = value;
            DEBUG_TRACE_NORMAL(tag, "Array Config [%s:%s]", kLabelKey, value);
        }
    }
    // The host setting, when present, wins over the descriptor's.
    if (OmSmisConfig::GetString(kLabelSetting, label))
        DEBUG_TRACE_NORMAL(tag, "Volume label [%s] read from registry key ETERNUS_USE_VOLUME_LABEL", label.c_str());
    if (label.empty() && defaultLabel != nullptr) label = defaultLabel;
    if (label.size() > kMaxLabel) {
        DEBUG_TRACE_NORMAL(tag,
                           "Volume label size [%d] exceeded the max limit size 10 chars, trimming the volume label",
                           static_cast<int>(label.size()));
        label.resize(kMaxLabel);
    }
    return label;
}

namespace eternus_candidates {
namespace {

// The source volume of a search: entry 1 as an object path, or (a text the
// parser calls malformed) the named system's CIM_StorageVolume whose Name
// equals it (ignoring case); a namesake on another array is never the
// source. The empty path when none; other parse failures and lookup failures
// reach the caller.
CIMObjectPath FindSource(SmisAction& action, OmCimConnection& conn, const char* tag, const std::string& systemName,
                         const std::string& text) {
    bool isPath = true;
    try {
        CIMObjectPath(String(text));
    } catch (const Exception& e) {
        if (e.getMessage().str().find("malformed") == std::string::npos) throw;
        isPath = false;
        action.DEBUG_TRACE_NORMAL(tag, "Supplied source volume is not a object path, assuming UUID(Name)");
    }
    // No system named: any system's volume, as the caller names it.
    if (systemName.empty())
        return isPath ? CIMObjectPath(String(text))
                      : action.GetObjPathByPropName(conn, systemName, kVolumeClass, "Name", String(text), true);
    // The named system's volume only: a path of another system's volume,
    // or a Name only another system's volume has, is no source.
    return action.ResolveInSystem(conn, systemName, OmScopeKind::Volume, text, tag, "Source volume");
}

// After a search: a refused login during it is a failure, whatever the
// search made of the empty answers.
int RefusalIsFailure(SmisAction& action, OmCimConnection& conn, const char* tag, int result) {
    if (!conn.GetErrorFlag()) return result;
    action.DEBUG_TRACE(tag, "The provider refused the login (HTTP 401): result %d is a failure", result);
    return OM_SMIS_RC_FAILED;
}

}  // namespace
}  // namespace eternus_candidates

// ---------------------------------------------------------------------------
// The candidate lists

int SmisAction::getEligibleTargetLuns(OmCimConnection& conn, std::vector<std::string>& args,
                                      std::vector<_EternusLun>& sdvLabelled, std::vector<_EternusLun>& sdv,
                                      std::vector<_EternusLun>& standardLabelled, std::vector<_EternusLun>& standard,
                                      std::vector<_EternusLun>& tpvLabelled, std::vector<_EternusLun>& tpv,
                                      bool& sourceIsTpv) {
    const char* tag = kListTag;
    return Command(conn, tag, [&]() -> int {
        if (args.size() < 4) {
            DEBUG_TRACE(tag, "Invalid Parameters");
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const std::string& systemName = args[0];
        int copyType = 0;
        if (!OmReadEternusCopyType(args[2], copyType)) {
            DEBUG_TRACE(tag, "Invalid copy type [%s]", args[2].c_str());
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const std::string& excluded = args[3];

        CIMObjectPath source = FindSource(*this, conn, tag, args[0], args[1]);
        const std::string sourceText = GetObjectPathString(source);
        if (source.getClassName().isNull() || sourceText.empty()) {
            DEBUG_TRACE(tag, " LUN UUID %s not found", args[1].c_str());
            return RefusalIsFailure(*this, conn, tag, OM_SMIS_RC_INVALID_PARAMETER);
        }

        const CIMInstance sourceInstance = conn.GetInstance(source);
        Uint64 sourceBlockSize = 0, sourceBlocks = 0;
        std::string sourceName, sourcePurpose;
        if (!ReadCount(sourceInstance, "BlockSize", sourceBlockSize)) {
            DEBUG_TRACE(tag, " Can not get property [BlockSize] of source volume %s", sourceText.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        if (!ReadCount(sourceInstance, "NumberOfBlocks", sourceBlocks)) {
            DEBUG_TRACE(tag, " Can not get property [NumberOfBlocks] of source volume %s", sourceText.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        if (!ReadText(sourceInstance, "ElementName", sourceName)) {
            DEBUG_TRACE(tag, " Can not get property [ElementName] of source volume %s", sourceText.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        if (!ReadText(sourceInstance, "Purpose", sourcePurpose)) {
            DEBUG_TRACE(tag, " Can not get property [Purpose] of source volume %s", sourceText.c_str());
            return OM_SMIS_ERR_OBJECT_NOT_FOUND;
        }
        Uint64 sourceSize = 0;
        const bool sourceSized = SizeOf(sourceBlockSize, sourceBlocks, sourceSize);
        if (sourcePurpose.find("+0x06") != std::string::npos && sourcePurpose.find("+0x00") == std::string::npos)
            sourceIsTpv = true;
        // "%llu" and "ll": the line as the engine has always written it, the
        // whole 64-bit size.
        DEBUG_TRACE_NORMAL(tag, "Source Volume Properties Name[%s] Purpose[%s] Size[%llull] ", sourceName.c_str(),
                           sourcePurpose.c_str(), static_cast<unsigned long long>(sourceSize));
        if (!sourceSized) DEBUG_TRACE(tag, " Size of source volume %s exceeds 64 bits", sourceText.c_str());

        Array<CIMName> wanted;
        for (const char* p : {"ElementName", "Name", "BlockSize", "NumberOfBlocks", "Purpose"})
            wanted.append(CIMName(p));
        const Array<CIMInstance> volumes = conn.GetInstances(kVolumeClass, CIMPropertyList(wanted));
        DEBUG_TRACE_NORMAL(tag, "Class [%s] got [%d] instances", kVolumeClass, static_cast<int>(volumes.size()));

        const std::string label = ResolveEternusVolumeLabel(tag, "KvorbD_");

        // A provider may manage several arrays: only the named one's volumes
        // are candidates, by the system rule's whole keys (SystemName, else
        // InstanceID; letter case aside), never a name that merely holds it.
        Array<CIMObjectPath> volumePaths;
        for (const CIMInstance& volume : volumes) volumePaths.append(volume.getPath());
        std::vector<bool> ofSystem;
        MatchSystemOfPaths(tag, systemName, volumePaths, ofSystem, true, false, &conn);

        for (Uint32 v = 0; v < volumes.size(); ++v) {
            if (!ofSystem[v]) continue;
            const CIMInstance& volume = volumes[v];
            CIMObjectPath volumePath = volume.getPath();

            std::string uid, name, purpose;
            if (!ReadText(volume, "Name", uid)) {
                DEBUG_TRACE(tag, " Can not get UID of volume");
                continue;
            }
            if (!ReadText(volume, "ElementName", name)) {
                // Its label, the pool-volume test and the lines need it.
                DEBUG_TRACE(tag, " Can not get property [ElementName] of volume [%s]", uid.c_str());
                continue;
            }
            if (!ReadText(volume, "Purpose", purpose)) {
                // Its kind cannot be told: no candidate, the walk goes on.
                DEBUG_TRACE(tag, " Can not get property [Purpose] of volume [%s]", uid.c_str());
                continue;
            }
            const Kind kind = KindOf(purpose);
            DEBUG_TRACE_NORMAL(tag, "Volume Properties Name[%s] Purpose[%s] UID [%s] ", name.c_str(), purpose.c_str(),
                               uid.c_str());
            if (!KindFits(kind, copyType)) continue;

            Uint64 blockSize = 0, blocks = 0, size = 0;
            if (!ReadCount(volume, "BlockSize", blockSize)) {
                DEBUG_TRACE(tag, "Can not get property [BlockSize] of volume [%s]", uid.c_str());
                continue;
            }
            if (!ReadCount(volume, "NumberOfBlocks", blocks)) {
                DEBUG_TRACE(tag, " Can not get property [NumberOfBlocks] of volume [%s] UID [%s] ", name.c_str(),
                            uid.c_str());
                continue;
            }
            if (!SizeOf(blockSize, blocks, size)) {
                DEBUG_TRACE(tag, " Size of volume [%s] UID [%s] exceeds 64 bits", name.c_str(), uid.c_str());
                continue;
            }
            DEBUG_TRACE_NORMAL(tag, "Volume Name[%s] Size[%llull]", name.c_str(), static_cast<unsigned long long>(size));
            if (!sourceSized || size != sourceSize) continue;
            // The source is never its own target.
            if (SameObjectPath(volumePath, source)) continue;
            if (excluded.find(uid) != std::string::npos) continue;
            DEBUG_TRACE_NORMAL(tag, "Found same size lun [%s] UID [%s] ", name.c_str(), uid.c_str());

            std::vector<std::string> check{systemName, uid};
            if (!IsLunAvailable(conn, check)) continue;

            // The path of this array's volume of that Name, never a
            // namesake on another array.
            _EternusLun lun;
            lun.sObjectPath = GetObjectPathString(
                GetObjPathByPropName(conn, systemName, kVolumeClass, "Name", String(uid), true));
            lun.sUID = uid;
            if (lun.sObjectPath.empty()) {
                DEBUG_TRACE(tag, " LUN UUID [%s] not found", uid.c_str());
                continue;
            }
            if (HasPrefix(name, "SP_")) continue;

            DEBUG_TRACE_NORMAL(tag, "Found eligible target volume [%s] UID [%s] ", name.c_str(), uid.c_str());
            const bool labelled = HasPrefix(name, label);
            switch (kind) {
                case Kind::Sdv: (labelled ? sdvLabelled : sdv).push_back(std::move(lun)); break;
                case Kind::Standard: (labelled ? standardLabelled : standard).push_back(std::move(lun)); break;
                case Kind::Tpv: (labelled ? tpvLabelled : tpv).push_back(std::move(lun)); break;
                case Kind::Unclassified: break;
            }
        }
        return RefusalIsFailure(*this, conn, tag, OM_SMIS_RC_OK);
    });
}

// ---------------------------------------------------------------------------
// Availability of one volume

bool SmisAction::IsLunAvailable(OmCimConnection& conn, std::vector<std::string>& args) {
    const char* tag = kAvailableTag;
    if (args.size() < 2) {
        DEBUG_TRACE(tag, "Invalid Parameters");
        return false;
    }
    const std::string& systemName = args[0];
    const std::string& uid = args[1];
    // A volume whose state cannot be told is not available.
    OmCimConnection::Frame questions(conn);
    const int available = RunGuardedCommand(tag, "IsLunAvailable", SmisCatchForm::Plain, 0, [&]() -> int {
        CIMObjectPath volume = GetObjPathByPropName(conn, systemName, kVolumeClass, "Name", String(uid), true);
        if (volume.getClassName().isNull()) return 0;
        const Array<CIMObjectPath> relations = conn.GetReferenceNames(volume, kSyncClass, String());
        DEBUG_TRACE(tag, "Sync paths size [%d] for target dev [%s]", static_cast<int>(relations.size()), uid.c_str());
        if (relations.size() > 0) {
            DEBUG_TRACE_NORMAL(tag, "Storage Volume [%s] is a target of another copy operation ", uid.c_str());
            return 0;
        }
        CIMObjectPath system = GetSystemObjPathByNameProp(conn, systemName);
        if (system.getClassName().isNull()) return 0;
        Array<CIMObjectPath> volumes;
        volumes.append(volume);
        Array<String> noPorts;
        if (GetctlrPathListByAssn(conn, system, volumes, noPorts).size() > 0) {
            DEBUG_TRACE_NORMAL(tag, "Storage Volume [%s] mapped to another host", uid.c_str());
            return 0;
        }
        return 1;
    });
    // A plan or check read from a failed question is none.
    return available == 1 && !FailedQuestion(conn, tag);
}

// ---------------------------------------------------------------------------
// The paired-target search

int SmisAction::getEligibleTargetLunsMode2(OmCimConnection& conn, std::vector<std::string>& args,
                                           std::string& targetName, std::string& targetPath) {
    const char* tag = kPairedTag;
    std::string chosenName, chosenPath;
    const int result = Command(conn, tag, [&]() -> int {
        if (args.size() < 4) {
            DEBUG_TRACE(tag, "Invalid Parameters");
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        int copyType = 0;
        if (!OmReadEternusCopyType(args[2], copyType)) {
            DEBUG_TRACE(tag, "Invalid copy type [%s]", args[2].c_str());
            return OM_SMIS_RC_INVALID_PARAMETER;
        }
        const std::string& excluded = args[3];
        CIMObjectPath source = FindSource(*this, conn, tag, args[0], args[1]);
        if (source.getClassName().isNull() || GetObjectPathString(source).empty()) {
            DEBUG_TRACE(tag, " LUN UUID %s not found", args[1].c_str());
            return RefusalIsFailure(*this, conn, tag, OM_SMIS_RC_INVALID_PARAMETER);
        }
        const std::string label = ResolveEternusVolumeLabel(tag, "KvorbR_");

        const int found = RunGuardedCommand(tag, "getEligibleTargetLunsMode2", SmisCatchForm::Plain, OM_SMIS_RC_FAILED,
                                            [&]() -> int {
            const std::string sourceElementName = GetCIMProp(conn, source, "ElementName");
            const Array<CIMObjectPath> relations = conn.GetReferenceNames(source, kSyncClass, String());
            DEBUG_TRACE_NORMAL(tag, "Sync paths size [%d] for source dev [%s]", static_cast<int>(relations.size()),
                               sourceElementName.c_str());
            if (relations.size() == 0) {
                DEBUG_TRACE(tag, "No sync paths reported for source [%s]", sourceElementName.c_str());
                return OM_SMIS_RC_FAILED;
            }
            const std::string sourceUid = GetCIMProp(conn, source, "Name");
            std::string lastRelation;
            std::vector<std::string> unlabelled;
            bool labelledFound = false;
            for (const CIMObjectPath& relation : relations) {
                lastRelation = relation.toString().str();
                std::string text = lastRelation;
                if (RewriteRelationClass(text)) DEBUG_TRACE(tag, "Modified Sync path [%s]", text.c_str());
                std::string synced = GetCIMProp(conn, text, "SyncedElement");
                const std::string uid = GetCIMProp(conn, synced, "Name");
                const std::string name = GetCIMProp(conn, synced, "ElementName");
                if (uid == sourceUid) {
                    DEBUG_TRACE_NORMAL(tag,
                                       "Source Device [%s] is target, possible reason(s) could be Remote Replication "
                                       "Target/Revert failure/cascading.. Skipping",
                                       name.c_str());
                    continue;
                }
                const int syncType = Decimal(GetCIMProp(conn, text, "SyncType"));
                const int syncState = Decimal(GetCIMProp(conn, text, "SyncState"));
                DEBUG_TRACE_NORMAL(tag, "Sync Path [%s] SyncType[%d]  SyncState[%d]", text.c_str(), syncType, syncState);
                if (excluded.find(uid) != std::string::npos) {
                    DEBUG_TRACE_NORMAL(tag, "Target name [%s] path [%s] already in the DB", name.c_str(),
                                       synced.c_str());
                    continue;
                }
                DEBUG_TRACE(tag, "Match found, target device name [%s]", name.c_str());
                if (copyType == 4 && syncType != 7) {
                    DEBUG_TRACE_NORMAL(tag, "Skipping Target [%s] not paired for SnapOPC", name.c_str());
                    continue;
                }
                if (copyType == 4 && syncState == 12) {
                    DEBUG_TRACE_NORMAL(tag, "Skipping Target [%s] as pair sync state in SYNC_STATE_BROKEN ",
                                       name.c_str());
                    continue;
                }
                if (copyType == 5 && syncType != 6) {
                    DEBUG_TRACE_NORMAL(tag, "Skipping Target [%s] not paired for EC", name.c_str());
                    continue;
                }
                if (copyType == 5 && syncState != 5 && syncState != 6) {
                    DEBUG_TRACE_NORMAL(tag,
                                       "Skipping Target [%s] as pair sync state not RESYNC_IN_PROGRESS or SYNCHRONIZED",
                                       name.c_str());
                    continue;
                }
                if (HasPrefix(name, label)) {
                    chosenName = uid;
                    chosenPath = synced;
                    labelledFound = true;
                    break;
                }
                unlabelled.push_back(uid);
            }
            if (!labelledFound) {
                // The source's array's volume of that Name, never a namesake
                // on another array.
                CIMObjectPath sourcePath = source;
                const std::string array = GetPropByObjPath(sourcePath, "SystemName");
                for (const std::string& uid : unlabelled) {
                    const std::string path = GetObjectPathString(
                        GetObjPathByPropName(conn, array, kVolumeClass, "Name", String(uid), true));
                    if (path.empty()) {
                        DEBUG_TRACE(tag, " LUN UUID [%s] not found", uid.c_str());
                        continue;
                    }
                    chosenName = uid;
                    chosenPath = path;
                    break;
                }
                if (chosenName.empty()) {
                    DEBUG_TRACE_NORMAL(tag, " No paired target device found for source dev [%s]",
                                       sourceElementName.c_str());
                    return OM_SMIS_RC_FAILED;
                }
            }
            DEBUG_TRACE_NORMAL(tag, "Sync Path [%s]", lastRelation.c_str());
            return OM_SMIS_RC_OK;
        });
        return RefusalIsFailure(*this, conn, tag, found);
    });
    if (result == OM_SMIS_RC_OK) {
        targetName = chosenName;
        targetPath = chosenPath;
    }
    return result;
}
