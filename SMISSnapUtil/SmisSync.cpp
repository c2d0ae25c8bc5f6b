// The modify-synchronization commands of SmisAction: "modsync" changes the
// synchronization of a source volume and its replica (detach, resync,
// restore, ...) with ModifySynchronization on the system's storage
// configuration service; ReSync is its 3PAR resynchronization before a
// detach.
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <climits>
#include <cstring>
#include <ctime>

using namespace Pegasus;

namespace {

const char kStorageConfigService[] = "CIM_StorageConfigurationService";
const char kModifyMethod[] = "ModifySynchronization";
const char kModifyLabel[] = "ModifySync";
const char kRetValLine[] = "%s: RetVal = %u (0x%x),  outParams size = %u";

const Uint16 kDetach = 2;
const Uint16 kResync = 4;
const Uint16 kRestore = 5;
// A pair's CopyState after a restore, until the pair is changed again.
const int kCopyStateRestored = 18;
const Uint16 kStopMapping = 8;
const Uint16 kForceStop = 32769;

// A "Hostmod" count or pause of the 3PAR job watch: 0 or absent gives the default.
int WatchSetting(const char* name, int preset) {
    unsigned long value = 0;
    OmSmisConfig::GetNumber(name, value);
    if (value == 0) return preset;
    return value > static_cast<unsigned long>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

int LeadingNumber(const std::string& text) {
    std::int32_t value = 0;
    OmParseLeadingInt32(text, value);
    return value;
}

}  // namespace

std::string RestoreRefusedWords(const SmisRestoreRecord& earlier, bool recordedOfThisPair, int copyStateNow) {
    if (copyStateNow != kCopyStateRestored) return std::string();
    std::string words = "the pair already shows restored (CopyState 18) from an earlier restore";
    words += recordedOfThisPair && !earlier.asked.empty() ? " asked at " + earlier.asked
             : recordedOfThisPair ? " this host sent (when, not recorded)"
                                  : " this host has no record of";
    return words + ": the provider did not restore again, and what was written to the source since that restore is "
                   "not undone; nothing else was sent (no resynchronization)";
}

std::string RestoreAskedNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32] = {0};
    if (gmtime_r(&now, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0)
        return std::string();
    return text;
}

int SmisAction::ReSync(OmCimConnection& conn, const CIMObjectPath& service, const SmisInParams& in) {
    static const char kTag[] = "SMIS::ReSync";
    static const char kLabel[] = "Resync";
    const int vendor = OMProviderVendor::GetVendorId(service);
    // A job that vanished counts only when the relation moved to the
    // resync's state: its state is read before the request.
    Array<CIMObjectPath> relations;
    for (const CIMParamValue& p : in.Get())
        if (p.getParameterName() == "Synchronization" && p.getValue().getType() == CIMTYPE_REFERENCE &&
            !p.getValue().isNull() && !p.getValue().isArray())
            relations.append(CIMObjectPath(p.getValue().toString()));
    const JobOutcome outcome = SyncChangeOutcome(conn, relations, kResync, kModifyMethod);
    SmisMethodAnswer answer = InvokeMethod(conn, service, kModifyMethod, in, kTag, kLabel, kRetValLine);
    const Uint32 retVal = answer.retVal;
    if (retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) DEBUG_TRACE(kTag, "%s: Job started", kLabel);
    else ReportVendorError(kTag, vendor, retVal);
    PrintParamSet(answer.out, false);
    if (retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED))
        return WatchMethodJob(conn, kTag, kModifyMethod, relations.size() > 0 ? relations[0] : service, answer.out, 60,
                              1, "the relation", outcome, false);
    if (retVal != 0) MethodAnswered(kModifyMethod, relations.size() > 0 ? relations[0] : service, retVal);
    return static_cast<int>(retVal);
}

int SmisAction::ModifySync(OmCimConnection& conn, std::vector<std::string>& args, bool noWait) {
    static const char kTag[] = "SMIS::ModifySync";
    return Command(conn, kTag, [&]() -> int {
        if (args.size() < 4)
            return Usage(kTag, {"modsync: Insufficient params specified", "    need: SystemName OpType SrcVol RepVol"});
        const std::string& systemName = args[0];
        return RunGuardedCommand(kTag, kModifyLabel, SmisCatchForm::PlainLabelledUnknown, OM_SMIS_RC_FAILED, [&]() -> int {
            int tries = 60, seconds = 10;
            CIMObjectPath service;
            if (!ValidateSystemName(conn, systemName, kStorageConfigService, service)) {
                DEBUG_TRACE(kTag, "Class %s for system %s not found", kStorageConfigService, systemName.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            const int vendor = OMProviderVendor::GetVendorId(service);
            if (vendor == OM_VENDOR_3PAR) {
                tries = WatchSetting("n3PARJobRetryCount", 720);
                seconds = WatchSetting("n3PARJobWaitSeconds", 10);
            }

            CIMObjectPath source = ResolveVolume(conn, service, systemName, args[2], kTag,
                                                 "Supplied source volume is not a object path, assuming UUID(Name: %s)");
            if (source.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: Instance not found for Source volume Name %s", "CIM_StorageVolume",
                            args[2].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "\tSourceVolume: %s", GetObjectPathString(source).c_str());
            CIMObjectPath replica = ResolveVolume(conn, service, systemName, args[3], kTag,
                                                  "Supplied source volume is not a object path, assuming UUID(Name: %s)");
            if (replica.getClassName().getString().empty()) {
                DEBUG_TRACE(kTag, "Class %s: Instance not found for Replicated volume Name %s", "CIM_StorageVolume",
                            args[3].c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "RepVol: %s", GetObjectPathString(replica).c_str());
            if (OwnReplicaRefused(kTag, "ModifySynchronization", source, replica)) return OM_SMIS_ERR_INSUFFICIENT_ARGS;

            CIMObjectPath sync = GetSyncPath(conn, String(conn.m_Cimom.GetNameSpace()), systemName, source, replica);
            if (sync.getClassName().getString().empty()) {
                // Said as such (a restore of a detached pair), never as a
                // failure without words.
                m_JobFailure = "the provider shows no relation between " + GetObjectPathString(source) + " and " +
                               GetObjectPathString(replica) + " (detached or never made, or more than one): "
                               "ModifySynchronization not sent";
                DEBUG_TRACE(kTag, "Modsync operation failed due to empty sync path: %s", m_JobFailure.c_str());
                return OM_SMIS_ERR_OBJECT_NOT_FOUND;
            }
            DEBUG_TRACE_NORMAL(kTag, "\tSync Path: %s", GetObjectPathString(sync).c_str());

            // "%d"-read and cut to 16 bits: "-32767" and "32769" are one operation.
            const Uint16 operation = static_cast<Uint16>(LeadingNumber(args[1]));
            // Any other change this object sends on its pair (a resync, a
            // restore of another road such as SnapSyncOp) ends the record
            // of a restore sent earlier: what the relation shows afterwards,
            // a CopyState Restored included, is no longer that restore's.
            if (!m_RecordRestores && m_RestoreRecord.Held()) {
                DEBUG_TRACE_NORMAL(kTag,
                                   "The record of a restore sent earlier (relation %s) ends: another change is sent "
                                   "on the pair; that restore is sent again when asked",
                                   m_RestoreRecord.relation.c_str());
                m_RestoreRecord = SmisRestoreRecord();
            }
            // A detach reads the relation first (before the 3PAR resync too):
            // one the provider shows gone was detached already, by an earlier
            // run whose outcome was unknown. A restore is always sent: the
            // CopyState Restored an earlier restore left stays until the pair
            // is changed again, whatever was written to the source since.
            if (operation == kDetach) {
                int state = 0;
                if (ReadFirst(Change::Remove, RelationShown(conn, sync, state)) == BeforeChange::AlreadyDone) {
                    DEBUG_TRACE_NORMAL(kTag, "Relation %s already detached: the provider does not show it; nothing sent",
                                       GetObjectPathString(sync).c_str());
                    return OM_SMIS_RC_OK;
                }
            }
            // A restore is always sent: no record, state or earlier answer
            // shows what the source holds now. The host keeps when each was
            // asked (SmisRestoreRecord), to name it when a later one is
            // refused on a pair that shows restored.
            SmisRestoreRecord earlierRestore;
            bool earlierOfThisPair = false;
            if (operation == kRestore && m_RecordRestores) {
                earlierRestore = m_RestoreRecord;
                try {
                    earlierOfThisPair = earlierRestore.Held() &&
                                        SameObjectPath(CIMObjectPath(String(earlierRestore.relation)), sync);
                } catch (const Exception&) {
                    earlierOfThisPair = false;  // a record naming no path is no record of this relation
                }
                m_RestoreRecord = SmisRestoreRecord{GetObjectPathString(sync), RestoreAskedNow()};
            }
            // A restore the provider refused on a pair that shows restored:
            // named (when the earlier one was asked, the writes since not
            // undone); the record stays the earlier one's. The read after a
            // refusal changes nothing and may fail on its own.
            const auto restoreRefused = [&]() {
                if (operation != kRestore) return;
                if (m_RecordRestores) m_RestoreRecord = earlierRestore;
                int copyState = 0;
                try {
                    OmCimConnection::Tolerated look(conn);
                    copyState = LeadingNumber(GetCIMProp(conn, sync, "CopyState"));
                } catch (const Exception&) {
                    copyState = 0;
                }
                const std::string words = RestoreRefusedWords(earlierRestore, earlierOfThisPair, copyState);
                if (words.empty()) return;
                DEBUG_TRACE(kTag, "%s: %s", GetObjectPathString(sync).c_str(), words.c_str());
                NameLeft(words);
            };
            // The 3PAR detach resynchronizes first: a detach that then fails
            // names that the target's content was already replaced.
            bool resynced = false;
            if (operation == kDetach && vendor == OM_VENDOR_3PAR) {
                DEBUG_TRACE_NORMAL(kTag, "Going to perform 3PAR ReSync peration");
                SmisInParams resync;
                resync.AddUint16("Operation", kResync);
                resync.AddReference("Synchronization", sync);
                const int result = ReSync(conn, service, resync);
                if (result != 0) return result;
                resynced = true;
            }

            const std::string resyncDone =
                "the resynchronization sent before the detach was done: the target " + GetObjectPathString(replica) +
                " holds the source's content";
            const auto sendChange = [&]() -> int {
                DEBUG_TRACE_NORMAL(kTag, "Going to perform ModSync [%s] operation", args[1].c_str());
                SmisInParams in;
                in.AddUint16("Operation", operation);
                in.AddReference("Synchronization", sync);
                if (vendor == OM_VENDOR_IBM_SVC) {
                    if (operation == kDetach || operation == kStopMapping || operation == kForceStop) {
                        bool force = true;
                        if (operation == kStopMapping) {
                            const std::string copyRate = GetCIMProp(conn, sync, "CopyRate");
                            const std::string syncState = GetCIMProp(conn, sync, "SyncState");
                            DEBUG_TRACE_NORMAL(kTag, "Background copy rate [%s] Sync state [%s] for [%s] ", copyRate.c_str(),
                                               syncState.c_str(), GetObjectPathString(sync).c_str());
                            unsigned long enableSEFCStop = 0, disableFCStop = 0;
                            OmSmisConfig::GetNumber("nIBMSVCEnableForceSEFCStop", enableSEFCStop);
                            OmSmisConfig::GetNumber("nIBMSVCDisableForceFCStop", disableFCStop);
                            DEBUG_TRACE_NORMAL(kTag, "Regkeys nIBMSVCEnableForceSEFCStop [%lu] nIBMSVCDisableForceFCStop [%lu]",
                                               enableSEFCStop, disableFCStop);
                            const int rate = LeadingNumber(copyRate);
                            const int state = LeadingNumber(syncState);
                            // Synchronized (6) or Idle (11): nothing to force.
                            if (state == 6 || state == 11) force = false;
                            else if (enableSEFCStop == 0 && rate == 0) force = false;
                            else if (disableFCStop == 1 && rate > 0) force = false;
                        }
                        in.AddBoolean("Force", force);
                        DEBUG_TRACE_NORMAL(kTag, "Option force [%d] selected for IBMSVC ModifySync opertion", force ? 1 : 0);
                    }
                    if (args.size() > 4 && args[4] == "Restore") in.AddBoolean("Restore", true);
                }
                DEBUG_TRACE_NORMAL(kTag, "%s: [Method - %s] [Job retry count - %d] [Job wait seconds - %d]", kTag, kModifyLabel,
                                   tries, seconds);
                Array<CIMParamValue> sent = in.Get();
                PrintParamSet(sent, false);

                // The relation's state is read before the change: a vanished
                // job's read-back proves only a move.
                Array<CIMObjectPath> changed;
                changed.append(sync);
                const JobOutcome outcome =
                    noWait ? JobOutcome() : SyncChangeOutcome(conn, changed, operation, kModifyMethod);
                SmisMethodAnswer answer = InvokeMethod(conn, service, kModifyMethod, in, kTag, kModifyLabel, kRetValLine);
                if (answer.retVal == static_cast<Uint32>(OM_SMIS_RC_JOB_STARTED)) {
                    DEBUG_TRACE_NORMAL(kTag, "%s: Job started", kModifyLabel);
                    PrintParamSet(answer.out, false);
                    if (noWait) return OM_SMIS_RC_OK;
                    try {
                        const int watched = WatchMethodJob(conn, kTag, kModifyMethod, sync, answer.out, tries, seconds,
                                                           "the change", outcome, false);
                        // A job that ended failed is the provider's refusal
                        // (not one that vanished, gave up or showed no state).
                        const std::string& end = JobEndText();
                        if (watched != OM_SMIS_RC_OK && end.rfind("ended ", 0) == 0 &&
                            end.rfind("ended without", 0) != 0)
                            restoreRefused();
                        return watched;
                    } catch (const Exception&) {
                        // Its job could not be read: the cause names the request too.
                        if (conn.HasFailedQuestion() && conn.GetErrorCode() != 0)
                            conn.SetErrorCause(conn.GetErrorCode(), std::string(kModifyMethod) + " on " +
                                                                        GetObjectPathString(sync) + ": " +
                                                                        conn.GetErrorText());
                        throw;
                    }
                }
                if (answer.retVal == 0) {
                    PrintParamSet(answer.out, false);
                    return OM_SMIS_RC_OK;
                }
                const int refused = MethodRefused(kTag, kModifyLabel, kModifyMethod, sync, vendor, answer);
                restoreRefused();
                return refused;
            };
            if (!resynced) return sendChange();
            int changed = OM_SMIS_RC_FAILED;
            try {
                changed = sendChange();
            } catch (const Exception&) {
                if (conn.HasFailedQuestion() && conn.GetErrorCode() != 0)
                    conn.SetErrorCause(conn.GetErrorCode(), conn.GetErrorText() + "; " + resyncDone);
                throw;
            }
            if (changed != OM_SMIS_RC_OK) {
                NameLeft(resyncDone);
                DEBUG_TRACE(kTag, "%s", resyncDone.c_str());
            }
            return changed;
        });
    });
}
