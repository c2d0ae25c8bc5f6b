// The ETERNUS target choice of SmisAction: before an element replica is made
// on a Fujitsu ETERNUS array, which existing volume receives it. In order of
// preference: a volume already paired with the source, a candidate of the
// array (under the volume label, the copy type, the device group and the
// volume-selection switch), and for a clone a new volume like the source.
// The answer is the replica's argument set with a code for the way taken.
#include "OmSmisConfig.h"
#include "SmisAction.h"

#include <host/SnapInfo.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

using namespace Pegasus;

namespace {

const char kTag[] = "SMIS::PrepareCreateElementReplica";
const char kFilterTag[] = "SMIS::filterLunsByDG";
const char kPrintTag[] = "SMIS::printListofLuns";

const char kStorageVolume[] = "CIM_StorageVolume";
const char kAllocatedFromPool[] = "CIM_AllocatedFromStoragePool";
// Read through GetSnapInfo, unlike the switch below, which comes from OmSmisConfig. It has an
// effect only in label mode, where exactly 1 makes a snapshot take its target from the TPV list
// instead of the SDV list.
const char kUseTpvForSnap[] = "SMCONFIG_NAME_USE_TPV_FOR_SNAP";
const char kVolumeSelection[] = "ETERNUS_ENABLE_VOLUME_SELECTION";

// How the target was found: position 6 of the answer.
constexpr int kChosenFromCandidates = 0;
// Only a clone (copy type 5) can end with this code, because a snapshot without a target returns
// before anything is created.
constexpr int kNewVolume = 3;
// Copy type 8 never gives this code, since the search for a paired volume is skipped for it.
constexpr int kAlreadyPaired = 4;

// The first entry of the first non-empty list, "" when all are empty.
std::string FirstNonEmpty(std::initializer_list<const std::vector<std::string>*> lists) {
    // The order of the arguments is the order of preference. The lists are passed as pointers so
    // that building the initializer list copies no vectors; they must not be null.
    for (const std::vector<std::string>* list : lists)
        if (!list->empty()) return list->front();
    return std::string();
}

// The callers take "" as "no candidate", so an empty list needs no test of its own before the
// call.
std::string FirstUid(const std::vector<_EternusLun>& luns) { return luns.empty() ? std::string() : luns.front().sUID; }

// Entries are added behind those already in uids and nothing is cleared or compared. A caller that
// wants each volume once must start with an empty list, as the whole-array fallbacks of
// ChooseEternusCandidate do.
void AppendUids(const std::vector<_EternusLun>& luns, std::vector<std::string>& uids) {
    for (const _EternusLun& lun : luns) uids.push_back(lun.sUID);
}

// Copy types 4 and 8 are handled as snapshots and 5 as a clone. Any other number, 0 included, is
// neither: it can still find a paired volume, but gets no candidate and no new volume.
bool IsSnapshotCopy(int copyType) { return copyType == 4 || copyType == 8; }

}  // namespace

// ---------------------------------------------------------------------------
// Logging of candidate lists

void SmisAction::printListofLuns(std::string title, const std::vector<std::string>& luns) {
    // An empty list writes no line at all, so a title that is absent from the log can mean that
    // nothing was eligible.
    if (luns.empty()) return;
    // Each UID brings its own separator, the last one too: the title "Eligible SDV targets" with
    // the UIDs A and B gives "Eligible SDV targets (A, B, )".
    std::string line = title + " (";
    for (const std::string& uid : luns) line += uid + ", ";
    line += ")";
    // The UIDs and the title are data: a '%' in them is written as it is.
    DEBUG_TRACE_NORMAL(kPrintTag, "%s", line.c_str());
}

// Reduces the candidates to their UIDs and hands them to the overload for strings, so both kinds
// of list look the same in the log. The call below is no recursion, because uids is a vector of
// strings.
void SmisAction::printListofLuns(std::string title, const std::vector<_EternusLun>& luns) {
    std::vector<std::string> uids;
    AppendUids(luns, uids);
    printListofLuns(std::move(title), uids);
}

// ---------------------------------------------------------------------------
// Device-group filter

int SmisAction::filterLunsByDG(OmCimConnection& /*conn*/, const std::vector<std::string>& filterArgs,
                               Array<CIMInstance>& allocations, const std::vector<_EternusLun>& luns,
                               std::vector<std::string>& uids) {
    // Only entry 1, the group's path text, is used for the filtering. Entry 0, the system name, is
    // required but not read.
    if (filterArgs.size() < 2) {
        DEBUG_TRACE(kFilterTag, "filterLunsByDG: Insufficient params specified");
        DEBUG_TRACE(kFilterTag, "    need: SystemName DiskGroupName");
        return OM_SMIS_ERR_INSUFFICIENT_ARGS;
    }
    // This text must not be empty: find would report an empty text in every antecedent, and every
    // allocation would then count as one of the group. ChooseEternusCandidate therefore filters
    // only after a group was found.
    const std::string& groupText = filterArgs[1];
    // Each allocation links a pool (Antecedent) to a volume (Dependent), and both are matched by
    // looking for the known path text inside the property. The UIDs come out in the order of the
    // allocations, not in that of luns, so the array's instance order decides which one is first.
    // A volume with two matching allocations is listed twice.
    for (CIMInstance& allocation : allocations) {
        const std::string antecedent = GetCIMProp(allocation, "Antecedent");
        if (antecedent.find(groupText) == std::string::npos) continue;
        const std::string dependent = GetCIMProp(allocation, "Dependent");
        for (const _EternusLun& lun : luns)
            if (dependent.find(lun.sObjectPath) != std::string::npos) uids.push_back(lun.sUID);
    }
    // No match is still a success. The caller has to look at uids to learn whether the group holds
    // a candidate.
    return OM_SMIS_RC_OK;
}

// ---------------------------------------------------------------------------
// The choice

bool SmisAction::PrepareCreateElementReplica(OmCimConnection& conn, const std::vector<std::string>& args,
                                             std::vector<std::string>& out) {
    // The body answers 1 only at its very end and 0 at every refusal. Nothing is added to out
    // before the last check has passed, so a refusal leaves the caller's vector as it was.
    const int ok = RunGuardedCommand(kTag, "PrepareCreateElementReplica", SmisCatchForm::Plain, 0, [&]() -> int {
        // ---- the copy type, read once for the choice and the searches
        int copyType = 0;
        if (args.size() > 2 && !OmReadEternusCopyType(args[2], copyType)) {
            DEBUG_TRACE(kTag, "Invalid copy type [%s]", args[2].c_str());
            return 0;
        }
        // ---- validation and arguments
        CIMObjectPath service;
        // The validation takes its vector by non-const reference: a copy
        // keeps the caller's untouched.
        std::vector<std::string> validated(args);
        if (!ValidateCreateElementReplica(conn, validated, service)) return 0;
        // Reads the caller's args and not the validated copy, so a change the validation makes to
        // its vector does not reach the steps below. Positions that were not given read as "",
        // which makes the group, the excluded text and the force flag optional.
        auto at = [&](std::size_t pos) { return pos < args.size() ? args[pos] : std::string(); };
        const std::string systemName = at(0);
        const std::string elementName = at(1);
        const std::string copyTypeText = at(2);
        const std::string sourceArg = at(3);
        const std::string groupName = at(4);
        const std::string excluded = at(5);
        // Only the exact text "1" forces the group. With a forced group an empty filter result
        // stays empty; otherwise the choice falls back to the whole array.
        const bool groupForced = at(6) == "1";

        // ---- source volume: a path, or a Name of this system's volumes
        CIMObjectPath source;
        bool parsed = true;
        try {
            source = CIMObjectPath(String(sourceArg));
        } catch (const CIMException&) {
            // This clause must stand before the next one, because CIMException derives from
            // Exception in Pegasus. Without it, a CIM error whose message happens to contain
            // "malformed" would be read as a volume Name.
            throw;
        } catch (const Exception& e) {
            // The message text is what tells a Name from a real failure: only a "malformed"
            // complaint leads to the lookup by Name, everything else leaves for the guard around
            // the body.
            if (e.getMessage().str().find("malformed") == std::string::npos) throw;
            parsed = false;
        }
        if (!parsed) {
            DEBUG_TRACE_NORMAL(kTag, "Supplied source volume is not a object path, assuming UUID(Name)");
            source = GetObjPathByPropNamev2(conn, systemName, kStorageVolume, "Name", String(sourceArg));
        }
        // A path with an empty class name is the sign for "not found" throughout this method,
        // since a lookup that finds nothing is not reported by a code here.
        if (source.getClassName().getString().empty()) {
            DEBUG_TRACE(kTag, " LUN UUID %s not found", sourceArg.c_str());
            return 0;
        }
        const std::string sourceText = GetObjectPathString(source);
        DEBUG_TRACE_NORMAL(kTag, "Source Volume [%s]", sourceText.c_str());
        // The searches get the copy type as read here.
        std::vector<std::string> candidateArgs{systemName, sourceText, std::to_string(copyType), excluded};
        const std::string sourceName = GetCIMProp(conn, source, "ElementName");

        std::string targetUid;
        CIMObjectPath target;
        int selection = kChosenFromCandidates;
        bool haveTarget = false;

        // ---- a volume already paired with the source
        if (copyType != 8) {
            DEBUG_TRACE(kTag, "Going to find paired target Lun for Source Volume [%s]", sourceName.c_str());
            std::string pairedName, pairedPath;
            // A success here is final: the label, the switches, the device group and its force
            // flag are then not looked at. The search delivers both the Name and the path, so no
            // lookup by Name follows.
            if (getEligibleTargetLunsMode2(conn, candidateArgs, pairedName, pairedPath) == OM_SMIS_RC_OK) {
                targetUid = pairedName;
                target = CIMObjectPath(String(pairedPath));
                selection = kAlreadyPaired;
                haveTarget = true;
            } else {
                DEBUG_TRACE(kTag, "No paired target Lun found for Source Volume [%s]", sourceName.c_str());
            }
        }

        // Set only when no UID was chosen for copy type 4, 8 or 5. Snapshots enter that section
        // just to be refused; a clone gets its new volume there.
        bool createNew = false;  // section "no target" reached
        if (!haveTarget) {
            // ---- label and switches
            std::string label = ResolveEternusVolumeLabel(kTag, nullptr);
            // A label takes precedence over the volume-selection switch, which is read only when
            // there is no label.
            const bool labelMode = !label.empty();
            bool volumeSelection = false;
            if (!labelMode) {
                // Stays 0 if the key is not configured, so selection is off by default.
                int selectionValue = 0;
                if (OmSmisConfig::GetInt(kVolumeSelection, selectionValue))
                    DEBUG_TRACE(kTag, "Reg Key ETERNUS_ENABLE_VOLUME_SELECTION [%d] ", selectionValue);
                volumeSelection = selectionValue != 0;
            }
            // Starts at 0 because GetSnapInfo may give null, and the SDV list is then the one used
            // for labelled snapshots.
            int tpvForSnap = 0;
            if (GetSnapInfo() != nullptr) GetSnapInfo()->getSnapConfigInt(kUseTpvForSnap, &tpvForSnap);
            DEBUG_TRACE_NORMAL(kTag, " Array Config [%s:%d]", kUseTpvForSnap, tpvForSnap);

            // With neither a label nor the switch no candidate is looked for. An unpaired clone
            // then goes straight to a new volume, and an unpaired snapshot is refused.
            if (labelMode || volumeSelection) {
                // ---- candidate search
                DEBUG_TRACE(kTag, "Going to find target Lun for Source Volume [%s]", sourceText.c_str());
                std::vector<_EternusLun> sdvL, sdvU, stdL, stdU, tpvL, tpvU;
                bool sourceTpv = false;
                // A failed search does not end the method by itself: targetUid stays empty, and
                // the code after this block decides by copy type what follows.
                if (getEligibleTargetLuns(conn, candidateArgs, sdvL, sdvU, stdL, stdU, tpvL, tpvU, sourceTpv) !=
                    OM_SMIS_RC_OK) {
                    DEBUG_TRACE(kTag, " Failed to find target Lun for Source Volume [%s]", sourceText.c_str());
                } else if (labelMode) {
                    // ---- label mode: labelled volumes only, never a new one
                    if (IsSnapshotCopy(copyType)) {
                        printListofLuns("Eligible SDV targets", sdvL);
                        printListofLuns("Eligible TPV targets", tpvL);
                        // There is no fallback between the two kinds: with the setting at 1 an
                        // empty TPV list means refusal, even if labelled SDVs exist.
                        targetUid = FirstUid(tpvForSnap == 1 ? tpvL : sdvL);
                        if (targetUid.empty()) {
                            DEBUG_TRACE(kTag, " Could not find a suitable target with label [%s] for source volume [%s]",
                                        label.c_str(), sourceText.c_str());
                            return 0;
                        }
                    } else if (copyType == 5) {
                        if (stdL.empty() && tpvL.empty()) {
                            DEBUG_TRACE(kTag,
                                        " Could not find a suitable CLONE target having label [%s] for source volume [%s]",
                                        label.c_str(), sourceText.c_str());
                            return 0;
                        }
                        printListofLuns("List of Eligible Clone targets (Standard) having label [" + label + "]", stdL);
                        printListofLuns("List of Eligible Clone targets (TPV) having label [" + label + "]", tpvL);
                        // A target of the source's own kind is preferred and the other kind is the
                        // fallback. For a TPV source with tpvL empty and stdL holding S1, the
                        // answer is S1. The check above made sure that at least one of the two
                        // lists has an entry.
                        targetUid = sourceTpv ? (tpvL.empty() ? FirstUid(stdL) : FirstUid(tpvL))
                                              : (stdL.empty() ? FirstUid(tpvL) : FirstUid(stdL));
                    }
                } else {
                    targetUid = ChooseEternusCandidate(conn, systemName, groupName, groupForced, copyType, sourceText,
                                                       sourceTpv, sdvL, sdvU, stdL, stdU, tpvL, tpvU);
                }
            }

            if (!targetUid.empty()) {
                // ---- the chosen volume, among this system's volumes only
                target = GetObjPathByPropNamev2(conn, systemName, kStorageVolume, "Name", String(targetUid));
                // The name below serves the log only and is read only for a volume that was found.
                // An unknown UID is refused by the result check further down.
                selection = kChosenFromCandidates;
                std::string chosenName;
                if (!target.getClassName().getString().empty()) chosenName = GetCIMProp(conn, target, "ElementName");
                DEBUG_TRACE_NORMAL(kTag, " Selected target Lun : Friendly Name [%s] UID [%s] ObjectPath [%s]",
                                   chosenName.c_str(), targetUid.c_str(), GetObjectPathString(target).c_str());
            } else if (IsSnapshotCopy(copyType) || copyType == 5) {
                // Other copy types do not get here. Their target stays empty, so they end in the
                // "not found" answer instead of a creation nobody asked for.
                createNew = true;
            }
        }

        if (createNew) {
            // ---- no target
            if (IsSnapshotCopy(copyType)) {
                DEBUG_TRACE(kTag, " Failed to find target SDV for Source Volume [%s]", sourceText.c_str());
                return 0;
            }
            DEBUG_TRACE(kTag, "Going to create new target volume for SrcVol [%s]", sourceText.c_str());
            // The group position is never left empty: without a device group the word "null" is
            // passed to the planning step.
            std::vector<std::string> planIn{systemName, elementName, groupName.empty() ? "null" : groupName};
            std::vector<std::string> plan;
            if (CreateStorageVolParams(conn, planIn, sourceText, plan) != OM_SMIS_RC_OK) {
                DEBUG_TRACE(kTag, "Failed to create new storage volume parameters\n");
                return 0;
            }
            unsigned long faultRetry = 0;
            if (OmSmisConfig::GetNumber(OM_PEGASUS_FAULT_RETRY, faultRetry) && faultRetry != 0) {
                // A harmless read of the service wakes a faulty provider up;
                // a throw-away creation would leave volumes behind.
                DEBUG_TRACE(kTag, "Pegasus retry in faulty environment");
                WarmUpStorageConfigurationService(conn, systemName, kTag);
            }
            std::string newPath;
            if (CreateStorageVolume(conn, plan, newPath) != OM_SMIS_RC_OK) {
                DEBUG_TRACE(kTag, "Failed to create new storage volume\n");
                return 0;
            }
            // The creation gives back only a path, so the UID for the answer has to be read from
            // the new volume.
            target = CIMObjectPath(String(newPath));
            selection = kNewVolume;
            targetUid = GetCIMProp(conn, target, "Name");
        }

        // ---- result
        if (target.getClassName().getString().empty()) {
            // Reached for a chosen UID that the system does not list, for a path without a class,
            // and for copy types that found no target and may not create one. In the last case the
            // UID in the line is empty.
            DEBUG_TRACE(kTag, " LUN UUID [%s] not found", targetUid.c_str());
            return 0;
        }
        const std::string targetText = target.toString().str();
        DEBUG_TRACE_NORMAL(kTag, "TargetVol: [%s]", targetText.c_str());
        // The seven values are appended and out is not cleared, so their positions 0 to 6 hold
        // only if the caller passes an empty vector. A clone onto a new volume ends with "3", one
        // onto a listed candidate with "0".
        out.push_back(service.toString().str());
        out.push_back(elementName);
        out.push_back(copyTypeText);
        out.push_back(source.toString().str());
        out.push_back(targetUid);
        out.push_back(targetText);
        out.push_back(std::to_string(selection));
        return 1;
    });
    return ok == 1;
}

// Resolves the device group, narrows the candidate lists to it, falls back to the whole array
// where that is allowed, and returns the first UID in order of preference. An empty answer means
// no candidate: PrepareCreateElementReplica then creates a volume for a clone and refuses a
// snapshot.
std::string SmisAction::ChooseEternusCandidate(OmCimConnection& conn, const std::string& systemName,
                                               const std::string& groupName, bool groupForced, int copyType,
                                               const std::string& sourceText, bool sourceTpv,
                                               const std::vector<_EternusLun>& sdvL,
                                               const std::vector<_EternusLun>& sdvU,
                                               const std::vector<_EternusLun>& stdL,
                                               const std::vector<_EternusLun>& stdU,
                                               const std::vector<_EternusLun>& tpvL,
                                               const std::vector<_EternusLun>& tpvU) {
    // ---- the device group: a thin-provisioning pool of the name, else a
    // storage pool of the name
    std::string groupText = GetEternusTPPByName(conn, systemName, groupName);
    const bool groupIsTpp = !groupText.empty();
    if (!groupIsTpp) groupText = GetDGByName(conn, systemName, groupName);
    // A name that neither lookup resolves counts as no group at all. The whole array is then
    // eligible and groupForced plays no part.
    const bool groupFound = !groupText.empty();
    Array<CIMInstance> allocations;
    std::string friendly;
    if (groupFound) {
        // The allocations are fetched once and shared by the filter calls below, which would
        // otherwise each have to ask the array again.
        allocations = conn.GetInstances(kAllocatedFromPool, CIMPropertyList());
        DEBUG_TRACE_NORMAL(kTag, "Class [%s] got [%d] instances", kAllocatedFromPool,
                           static_cast<int>(allocations.size()));
        friendly = GetCIMProp(conn, groupText, "ElementName");
    }
    const std::vector<std::string> filterArgs{systemName, groupText};
    // Filters one list into its UID list, with the line when the group has none.
    auto filter = [&](const std::vector<_EternusLun>& luns, std::vector<std::string>& uids, const char* noneLine) {
        // A filter error is treated like a group without candidates. noneLine is used as a format
        // and must contain exactly two %s, the first for the group's friendly name and the second
        // for the source.
        if (filterLunsByDG(conn, filterArgs, allocations, luns, uids) != OM_SMIS_RC_OK || uids.empty())
            DEBUG_TRACE_NORMAL(kTag, noneLine, friendly.c_str(), sourceText.c_str());
    };
    const char* const kWholeArrayLine =
        "Either DG is not specified or not forced, will select any eligible target available on the array";

    if (IsSnapshotCopy(copyType)) {
        if (sdvL.empty() && sdvU.empty()) {
            DEBUG_TRACE(kTag, "Could not find a suitable SDV target for source volume [%s]", sourceText.c_str());
            return std::string();
        }
        printListofLuns("List of Eligible SDV targets (labelled) on the array ", sdvL);
        printListofLuns("List of Eligible SDV targets on the array", sdvU);
        std::vector<std::string> uidSdvL, uidSdvU;
        if (groupFound && !groupIsTpp) {
            DEBUG_TRACE_NORMAL(kTag, "Going to filter target luns from Device Group [%s] Friendly name[%s] ",
                               groupText.c_str(), friendly.c_str());
            filter(sdvL, uidSdvL,
                   "Device Group [%s] does not have any suitable SDV target (labelled) for source volume [%s]");
            filter(sdvU, uidSdvU, "Device Group [%s] does not have any suitable SDV target for source volume [%s]");
            printListofLuns("List of Eligible SDV targets(labelled) in DG :" + friendly, uidSdvL);
            printListofLuns("List of Eligible SDV targets in DG :" + friendly, uidSdvU);
        }
        // Also true when no filter has run, but then one of the first two conditions below already
        // decides.
        const bool groupEmpty = uidSdvL.empty() && uidSdvU.empty();
        // A thin-provisioning pool holds no snapshot volumes: never a group
        // for snapshots, forced or not.
        if (!groupFound || groupIsTpp || (groupEmpty && !groupForced)) {
            if (groupIsTpp)
                DEBUG_TRACE_NORMAL(kTag, "Device Group [%s] is a TPP, it will be ignored as it is Snap operation",
                                   friendly.c_str());
            else
                DEBUG_TRACE_NORMAL(kTag, "%s", kWholeArrayLine);
            // Both UID lists are empty whenever this point is reached, so they now hold the whole
            // array's candidates and none twice.
            AppendUids(sdvU, uidSdvU);
            AppendUids(sdvL, uidSdvL);
        }
        // Labelled volumes come first. With sdvL empty and sdvU holding X and Y the answer is X; a
        // forced group without a match gives "".
        return FirstNonEmpty({&uidSdvL, &uidSdvU});
    }

    if (copyType != 5) return std::string();

    if (stdL.empty() && stdU.empty() && tpvL.empty() && tpvU.empty()) {
        DEBUG_TRACE(kTag, " Could not find a suitable CLONE target for source volume [%s]", sourceText.c_str());
        return std::string();
    }
    printListofLuns("List of Eligible Clone Luns (Standard- labelled) available on the array", stdL);
    printListofLuns("List of Eligible Clone Luns (Standard) available on the array", stdU);
    printListofLuns("List of Eligible Clone Luns (TPV - labelled) available on the array", tpvL);
    printListofLuns("List of Eligible Clone Luns (TPV) available on the array", tpvU);
    std::vector<std::string> uidStdL, uidStdU, uidTpvL, uidTpvU;
    // Matters only if a group was found, and then one of the two branches below sets it.
    bool groupEmpty = true;
    if (groupFound) {
        DEBUG_TRACE_NORMAL(kTag, "Going to find target luns from Device Group [%s] Friendly name[%s] ",
                           groupText.c_str(), friendly.c_str());
        // A thin-provisioning pool is matched against the TPV lists only, and a storage pool
        // against the standard lists only. The other two UID lists stay empty, so the final pick
        // cannot leave the group unless the fallback fills them.
        if (groupIsTpp) {
            filter(tpvL, uidTpvL,
                   "Device Group [%s] does not have any eligible clone lun (TPV - marked deleted) for source volume [%s]");
            filter(tpvU, uidTpvU, "Device Group [%s] does not have any eligible clone lun (TPV) for source volume [%s]");
            printListofLuns("List of Eligible Clone Luns (TPV - marked deleted) in DG :" + friendly, uidTpvL);
            printListofLuns("List of Eligible Clone Luns (TPV) in DG :" + friendly, uidTpvU);
            groupEmpty = uidTpvL.empty() && uidTpvU.empty();
        } else {
            filter(stdL, uidStdL,
                   "Device Group [%s] does not have any eligible clone lun (Standard - marked deleted) for source "
                   "volume [%s]");
            filter(stdU, uidStdU,
                   "Device Group [%s] does not have any eligible clone lun (Standard) for source volume [%s]");
            printListofLuns("List of Eligible Clone Luns (Standard - marked deleted) in DG :" + friendly, uidStdL);
            printListofLuns("List of Eligible Clone Luns (Standard) in DG :" + friendly, uidStdU);
            groupEmpty = uidStdL.empty() && uidStdU.empty();
        }
    }
    if (!groupFound || (groupEmpty && !groupForced)) {
        DEBUG_TRACE_NORMAL(kTag, "%s", kWholeArrayLine);
        // All four UID lists are still empty here, for the same reason as in the snapshot branch,
        // so no volume from the filter is repeated.
        AppendUids(tpvL, uidTpvL);
        AppendUids(tpvU, uidTpvU);
        AppendUids(stdL, uidStdL);
        AppendUids(stdU, uidStdU);
    }
    // A forced group without an eligible volume gives nothing: the clone
    // gets a new volume in that group.
    if (sourceTpv) return FirstNonEmpty({&uidTpvL, &uidTpvU, &uidStdL, &uidStdU});
    // The kind of volume counts before the label: with S1 in uidStdU and T1 in uidTpvL, a standard
    // source gets S1 although T1 is labelled, while a TPV source gets T1.
    return FirstNonEmpty({&uidStdL, &uidStdU, &uidTpvL, &uidTpvU});
}
