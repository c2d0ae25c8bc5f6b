// The replica attach command of SmisAction: "atmodrep" makes an existing
// volume the replica of a source volume (AttachReplica on HP EVA and IBM
// SVC, AttachOrModifyReplica elsewhere) on the system's storage
// configuration service and hands back the path of the synchronization
// association that ties the pair.
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <host/SnapInfo.h>

using namespace Pegasus;

namespace {

const char kStorageConfigService[] = "CIM_StorageConfigurationService";
const char kAttachLabel[] = "AttachOrModifyReplica";
const char kRetValLine[] = "%s: RetVal = %u (0x%x),  outParams size = %u";
const char kNotPathLine[] = "Supplied source volume is not a object path, assuming UUID(Name)";

const char kCleanRateSetting[] = "SMCONFIG_NAME_IBMSVC_CLEAN_RATE";
const char kBackgroundRateSetting[] = "SMCONFIG_NAME_IBMSVC_BACKGROUND_COPY_RATE";
const char kBackgroundRateHostmod[] = "IBMSVC_FC_BACKGROUNDCOPYRATE";
const char kGrainSizeHostmod[] = "IBMSVC_MAP_GRAIN_SIZE";

const int kDefaultRate = 50;
const int kDefaultGrain = 256;
// The job watch of an attach: a full background copy may take hours.
const int kWatchTries = 1500;
const int kWatchSeconds = 45;

const Uint16 kSnapshot = 4;
const Uint16 kClone = 5;
const Uint16 kReverse = 6;

// The result of an attach whose relation an earlier request is still making:
// the state of a job still running.
const int kJobRunning = 4;

bool IsRate(int value) { return value >= 0 && value <= 100; }

}  // namespace

int SmisAction::AttachModRep(OmCimConnection& conn, std::vector<std::string>& args, std::string& syncPath) {
    static const char kTag[] = "SMIS::AttachModRep";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 4)
            return Usage(kTag, {"atmodrep: insufficient args specified\n", "need: SystemName CopyType SrcVol RepVol\n"});
        const std::string& systemName = args[0];
        return RunGuardedCommand(kTag, kAttachLabel, SmisCatchForm::LabelledTight, OM_SMIS_RC_FAILED, [&]() -> int {
            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kStorageConfigService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kStorageConfigService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            // A Name must be the whole Name of a volume of this system: a
            // volume whose Name merely contains the text would be
            // overwritten by the copy.
            CIMObjectPath source = ResolveVolume(conn, service, systemName, args[2], kTag, kNotPathLine);
            if (source.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, " LUN UUID %s not found", args[2].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "SrcVol: %s", GetObjectPathString(source).c_str());
            CIMObjectPath replica = ResolveVolume(conn, service, systemName, args[3], kTag, kNotPathLine);
            if (replica.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, " LUN UUID %s not found", args[3].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "RepVol: [%s]", GetObjectPathString(replica).c_str());
            if (OwnReplicaRefused(kTag, "the attach", source, replica)) return OM_SMIS_ERR_INSUFFICIENT_ARGS;

            DEBUG_TRACE_NORMAL(kTag, "CopyType: [%s]", args[1].c_str());
            const int vendor = OMProviderVendor::GetVendorId(service);
            std::int32_t requested = 0;
            OmParseLeadingInt32(args[1], requested);
            const Uint16 copyType = static_cast<Uint16>(static_cast<std::uint32_t>(requested) & 0xFFFFu);

            SmisInParams in;
            in.AddReference("SourceElement", source);
            in.AddReference("TargetElement", replica);
            const char* method =
                vendor == OM_VENDOR_HP_EVA || vendor == OM_VENDOR_IBM_SVC ? "AttachReplica" : "AttachOrModifyReplica";

            Uint16 sendType = copyType;
            int sentRate = -1;  // the BackgroundCopyRate sent, -1 none
            if (vendor == OM_VENDOR_IBM_SVC) {
                OMSO::SnapInfo* descriptor = GetSnapInfo();
                if (copyType == kSnapshot) {
                    in.AddUint16("BackgroundCopyRate", 0);
                    sentRate = 0;
                    in.AddUint16("CleanRate", 0);
                    DEBUG_TRACE_NORMAL(kTag, "Setting Background copy rate to [%d], Clean rate to [%d]", 0, 0);
                } else if (copyType == kClone) {
                    int cleanRate = kDefaultRate;
                    if (descriptor != nullptr) {
                        descriptor->getSnapConfigInt(kCleanRateSetting, &cleanRate);
                        DEBUG_TRACE_NORMAL(kTag, "Array Config [%s : %d]", kCleanRateSetting, cleanRate);
                    }
                    if (!IsRate(cleanRate)) {
                        DEBUG_TRACE_NORMAL(kTag, "Invalid clean rate, setting to default rate 50");
                        cleanRate = kDefaultRate;
                    }
                    in.Add("CleanRate", CIMValue(static_cast<Sint32>(cleanRate)));

                    int backgroundRate = kDefaultRate;
                    if (descriptor != nullptr) descriptor->getSnapConfigInt(kBackgroundRateSetting, &backgroundRate);
                    // The host's setting, when present, replaces the descriptor's.
                    OmSmisConfig::GetInt(kBackgroundRateHostmod, backgroundRate);
                    if (IsRate(backgroundRate)) {
                        DEBUG_TRACE_NORMAL(kTag, "Array Config [%s : %d]", kBackgroundRateSetting, backgroundRate);
                    } else {
                        DEBUG_TRACE_NORMAL(kTag, "Invalid background rate, setting to default rate 50");
                        backgroundRate = kDefaultRate;
                    }
                    in.AddUint16("BackgroundCopyRate", static_cast<Uint16>(backgroundRate));
                    sentRate = backgroundRate;
                }
                bool reverse = false;
                if (copyType == kReverse) {
                    DEBUG_TRACE_NORMAL(kTag, "Reverse FlashCopy requested, enabling FlashCopy mapping autodelete");
                    reverse = true;
                } else if (copyType == kClone) {
                    in.AddBoolean("Incremental", true);
                }
                sendType = reverse ? kClone : kSnapshot;
                in.AddString("ElementName", GetCIMProp(conn, replica, "ElementName"));

                int grainSetting = 0;
                OmSmisConfig::GetInt(kGrainSizeHostmod, grainSetting);
                if (grainSetting > 0) {
                    DEBUG_TRACE(kTag, "Registry Key [IBMSVC_MAP_GRAIN_SIZE], value = [%d].", grainSetting);
                    int grain = kDefaultGrain;
                    if (grainSetting == 64 || grainSetting == 256) grain = grainSetting;
                    else DEBUG_TRACE(kTag, "Invalid Map Grain Size [%d] provided. Setting the default value 256", grainSetting);
                    DEBUG_TRACE_NORMAL(kTag, "Setting the Map GrainSize = [%d]", grain);
                    in.AddUint16("GrainSize", static_cast<Uint16>(grain));
                }
            }
            in.AddUint16("CopyType", sendType);

            // The pair's relation is read first: one the provider shows
            // healthy and attached as the kind of pair asked for (its copy
            // type, the sync type and mode that implies, the rate sent) is
            // attached already (an earlier run whose outcome was unknown),
            // one of that kind still being made waits for that run's job;
            // nothing is sent. A pair shown in any other state (idle, broken,
            // fractured, ...) or of another kind is attached again (the
            // provider converts it or refuses).
            const CIMObjectPath before =
                GetSyncPath(conn, String(conn.m_Cimom.GetNameSpace()), systemName, source, replica);
            int beforeState = 0;
            CIMInstance beforeRead;
            Shown beforeShown = RelationShown(conn, before, beforeState, &beforeRead);
            if (beforeShown == Shown::Made || beforeShown == Shown::UnderWay) {
                AttachKind requested;
                requested.copyType = sendType;
                requested.eternus = vendor == OM_VENDOR_FUJITSU;
                if (vendor == OM_VENDOR_IBM_SVC) requested.copyRate = sentRate;
                std::string why;
                if (!AttachShownAsRequested(requested, KindShown(beforeRead), why)) {
                    DEBUG_TRACE_NORMAL(kTag, "%s: the provider shows the relation %s (SyncState %d), but %s: sent",
                                       kAttachLabel, GetObjectPathString(before).c_str(), beforeState, why.c_str());
                    beforeShown = Shown::Other;
                }
            }
            switch (ReadFirst(Change::Attach, beforeShown)) {
            case BeforeChange::AlreadyDone:
                DEBUG_TRACE_NORMAL(kTag, "%s: already attached: the provider shows the relation %s (SyncState %d); "
                                   "nothing sent", kAttachLabel, GetObjectPathString(before).c_str(), beforeState);
                syncPath = GetObjectPathString(before);
                return OM_SMIS_RC_OK;
            case BeforeChange::UnderWay: {
                const std::string why = "the provider shows the relation " + GetObjectPathString(before) +
                                        " still being made (SyncState " + std::to_string(beforeState) +
                                        ") by an earlier request whose job has not ended; nothing sent";
                DEBUG_TRACE(kTag, "%s: %s", kAttachLabel, why.c_str());
                NameLeft(why);
                return kJobRunning;
            }
            case BeforeChange::Send:
            case BeforeChange::Fail: break;  // a failed read is thrown on
            }

            // The LSI family's calls are serialised in the process.
            SmisMethodAnswer answer = InvokeMethod(conn, service, method, in, kTag, kAttachLabel, kRetValLine, true);
            if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED) || answer.retVal == 0) {
                if (answer.retVal != 0) DEBUG_TRACE_NORMAL(kTag, "%s: Job started", kAttachLabel);
                PrintParamSet(answer.out, false);
                if (answer.retVal != 0) {
                    // A job still running when the watch gives up is no
                    // success: the give-up code (650013) is the result.
                    // A job that vanished counts only when the pair's relation is there.
                    const int state = WatchMethodJob(
                        conn, kTag, method, replica, answer.out, kWatchTries, kWatchSeconds, "the pair's relation",
                        [&]() {
                            return ObjectOutcome(conn, GetSyncPath(conn, String(conn.m_Cimom.GetNameSpace()),
                                                                   systemName, source, replica))();
                        },
                        false);
                    if (state != OM_SMIS_RC_OK) {
                        // A relation the provider made and left (still being
                        // made) is named, only when a read shows it.
                        try {
                            OmCimConnection::Tolerated look(conn);
                            const CIMObjectPath left =
                                GetSyncPath(conn, String(conn.m_Cimom.GetNameSpace()), systemName, source, replica);
                            if (left.getClassName().isNull() && conn.HasFailedQuestion())
                                throw Exception("the pair's relations can not be read");
                            int leftState = 0;
                            if (RelationShown(conn, left, leftState) != Shown::Absent)
                                NameLeft("the relation " + GetObjectPathString(left) + " (SyncState " +
                                         std::to_string(leftState) + ") is left on the array");
                        } catch (const Exception&) {
                            DEBUG_TRACE(kTag, "Whether %s left a relation can not be read", method);
                            NameLeft("a relation of the pair may be left on the array (it could not be read)");
                        }
                        return state;
                    }
                }
                const CIMObjectPath sync = GetSyncPath(conn, String(conn.m_Cimom.GetNameSpace()), systemName, source, replica);
                syncPath = sync.getClassName().getString().empty() ? std::string() : GetObjectPathString(sync);
                return OM_SMIS_RC_OK;
            }
            return MethodRefused(kTag, kAttachLabel, method, replica, vendor, answer);
        });
    });
}
