// OmCimUtil: the replica-pair lookups. A synchronization path is the path of
// a CIM_StorageSynchronized association (or a vendor's subclass): reference
// "SystemElement" the source volume, "SyncedElement" the replica.
//
// The association queries are the connection's reference question
// (GetReferenceNames, GetReferences: under the retry policy, any failure kept
// on the connection as its cause and thrown, so a lookup that failed answers
// its nothing-result with the cause beside it); each property read is one
// instance fetch (GetCIMProp), which reads "" for a missing instance or
// property. The ends of a relation are compared as paths (class and keys,
// SameObjectPath), never by a Name.
#include "OmCimUtil.h"

#include "ProviderVendor.h"

using namespace Pegasus;

namespace {

// Class filter for the association queries below. The composed paths in GetSyncPath name vendor
// classes instead and don't use it.
const char kSyncClass[] = "CIM_StorageSynchronized";

// The synchronization associations that refer to the volume, at either end.
Array<CIMObjectPath> SyncReferenceNames(OmCimConnection& conn, const std::string& volumeText) {
    // Parsing throws on a malformed path text. The lookups that come through here run inside
    // RunLookup, which turns that into their failure value.
    const CIMObjectPath volume{String(volumeText)};
    return conn.GetReferenceNames(volume, String(kSyncClass));
}

// The vendors for which GetSyncPath derives the association class from the source's own class
// name.
bool IsLsiFamily(OM_PROVIDER_VENDOR vendor) {
    return vendor == OM_VENDOR_LSI || vendor == OM_VENDOR_DCIM || vendor == OM_VENDOR_NETAPP;
}

// Traced by both target lookups when the volume given as target turns out to be the SystemElement
// end of its only association.
const char kAlreadyDeleted[] =
    "Returning empty sync path as It seems original sync path already deleted, the original target now being used as "
    "source for another synchronization operation";

// Reads the source volume's name and the synchronization associations that
// refer to it, tracing their count; false (traced) when there are none.
bool SourceSyncPaths(OmCimUtil& util, OmCimConnection& conn, const char* tag, std::string& sourcePath,
                     std::string& sourceName, Array<CIMObjectPath>& paths) {
    // The name serves the traces only. If it can't be read it is "" and the search goes on,
    // because the associations are asked for by path.
    sourceName = util.GetCIMProp(conn, sourcePath, "Name");
    paths = SyncReferenceNames(conn, sourcePath);
    util.DEBUG_TRACE_NORMAL(tag, "Sync paths size [%d] for source dev [%s]", static_cast<int>(paths.size()),
                            sourceName.c_str());
    if (paths.size() == 0) {
        util.DEBUG_TRACE(tag, "No sync paths reported for source [%s]", sourceName.c_str());
        return false;
    }
    return true;
}

// The only synchronization association that refers to the target volume:
// 0 when there is exactly one (its path in sync), -1 (traced) when there are
// more, 1 (traced) when there is none.
int TargetOnlySyncPath(OmCimUtil& util, OmCimConnection& conn, const char* tag, const std::string& targetPath,
                       const std::string& targetName, CIMObjectPath& sync) {
    Array<CIMObjectPath> paths = SyncReferenceNames(conn, targetPath);
    util.DEBUG_TRACE_NORMAL(tag, "Sync paths size [%d] for target dev [%s]", static_cast<int>(paths.size()),
                            targetName.c_str());
    // With several associations none is picked, since nothing here tells which one the caller
    // means. sync is written only when 0 is returned.
    if (paths.size() > 1) {
        util.DEBUG_TRACE(tag, "More than one sync path reported for target [%s]", targetName.c_str());
        return -1;
    }
    if (paths.size() == 0) {
        util.DEBUG_TRACE(tag, "No sync paths [%s]", targetName.c_str());
        return 1;
    }
    sync = paths[0];
    return 0;
}

// The volume named by one end ("SystemElement" or "SyncedElement") of the
// relation: its path's reference key, else the association's property; the
// empty path when neither names a volume.
CIMObjectPath RelationEnd(OmCimUtil& util, OmCimConnection& conn, const CIMObjectPath& relation, const char* end) {
    std::string text;
    bool keyed = false;
    for (const CIMKeyBinding& key : relation.getKeyBindings()) {
        // CIMName compares without regard to case, so a key spelled "systemelement" also matches.
        if (!(key.getName() == CIMName(end))) continue;
        text = key.getValue().str();
        keyed = true;
    }
    // Costs an instance fetch, so it is done only when the path carries no such key. A key that is
    // present but empty doesn't lead here.
    if (!keyed) {
        std::string relationText = relation.toString().str();
        text = util.GetCIMProp(conn, relationText, end);
    }
    try {
        return CIMObjectPath(String(text));
    } catch (const Exception&) {
        // A text that is no object path yields the empty path instead of an exception, so the
        // caller can still compare and trace both ends.
        return CIMObjectPath();
    }
}

}  // namespace

// Gives the path of the association between source and replica, by one of two routes. For some
// vendors it is composed from the two paths without asking the server, so a result doesn't prove
// that the pair exists. For the others the server is asked for the replica's associations, and the
// single one found must join exactly this pair. Failures are swallowed, so an empty path stands
// for none, several, a wrong pair or an error.
CIMObjectPath OmCimUtil::GetSyncPath(OmCimConnection& conn, String nameSpace, std::string /*systemName*/,
                                     CIMObjectPath source, CIMObjectPath replica) {
    const char* tag = "SMIS::GetSyncPath";
    CIMObjectPath result;
    RunGuarded(tag, OmCimLookupForm::Swallowing, [&]() {
        const OM_PROVIDER_VENDOR vendor = OMProviderVendor::GetVendorId(source);
        const String replicaText = replica.toString();
        // Stays empty when the path can't be composed, which selects the query below. That
        // includes the LSI family when the replica's path text contains "Snapshot".
        std::string assocClass;
        if (vendor == OM_VENDOR_3PAR) {
            assocClass = "TPD_StorageSynchronized";
        } else if (IsLsiFamily(vendor) && replicaText.str().find("Snapshot") == std::string::npos) {
            const std::string sourceClass = source.getClassName().getString().str();
            // Keeps the class prefix before the first underscore: a source class ABC_Volume gives
            // ABC_VolumeCopySynchronized. Without an underscore, find returns npos and the whole
            // class name becomes the prefix.
            assocClass = sourceClass.substr(0, sourceClass.find('_')) + "_VolumeCopySynchronized";
        } else if (vendor == OM_VENDOR_IBM_SVC) {
            assocClass = "IBMTSSVC_LocalStorageSynchronized";
        }
        if (!assocClass.empty()) {
            // Fixed class and keys: composed, whether or not the pair exists.
            result = CIMObjectPath(String(MakeAssnPath(source.getHost(), nameSpace, String(assocClass),
                                                       "SystemElement", source.toString(), "SyncedElement",
                                                       replicaText)));
            return;
        }
        // Asked from the replica's side. No association at all leaves the result empty without a
        // trace, whereas several are traced as an error.
        Array<CIMObjectPath> paths = conn.GetReferenceNames(replica, String(kSyncClass));
        if (paths.size() == 1) {
            // The target's only relation counts only when it joins the
            // named source to the named target.
            if (!SyncJoinsPair(conn, paths[0], source, replica, tag)) return;
            result = paths[0];
            DEBUG_TRACE_NORMAL(tag, "Sync Path %s", result.toString().c_str());
        } else if (paths.size() > 1) {
            DEBUG_TRACE(tag, "Error: Multiple sync paths reported");
        }
    });
    return result;
}

// Direction matters: source must be the SystemElement end and replica the SyncedElement end, so
// the same pair the other way round is refused.
bool OmCimUtil::SyncJoinsPair(OmCimConnection& conn, const CIMObjectPath& sync, const CIMObjectPath& source,
                              const CIMObjectPath& replica, const char* tag) {
    return RelationJoins(conn, sync, "SystemElement", source, "SyncedElement", replica, tag);
}

// Checks that a relation runs from one given path to the other, with the role names supplied by
// the caller. Each end comes from the relation's keys or, failing that, from a fetched property,
// so a call may cost up to two fetches. Both ends are resolved before comparing because the trace
// of a refusal shows them both.
bool OmCimUtil::RelationJoins(OmCimConnection& conn, const CIMObjectPath& relation, const char* fromRole,
                              const CIMObjectPath& from, const char* toRole, const CIMObjectPath& to, const char* tag) {
    const CIMObjectPath first = RelationEnd(*this, conn, relation, fromRole);
    const CIMObjectPath second = RelationEnd(*this, conn, relation, toRole);
    // A to path without a class name, such as a default-constructed one, means any target, and
    // then only the from end is compared. There is no such exemption for from.
    if (SameObjectPath(first, from) && (to.getClassName().isNull() || SameObjectPath(second, to))) return true;
    DEBUG_TRACE(tag,
                "Relation [%s] joins source [%s] to target [%s], not the named source [%s] and target [%s]: nothing "
                "taken",
                relation.toString().c_str(), first.toString().c_str(), second.toString().c_str(),
                from.toString().c_str(), to.toString().c_str());
    return false;
}

// Follows the chain from source to association to SyncedElement to that volume's Name, one fetch
// per property. Returns 0 when an association exists and -1 when there is none or the lookup
// fails. A property that can't be read comes back as "" and still gives 0.
int OmCimUtil::GetSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string& syncPath,
                                     std::string& targetPath, std::string& targetName) {
    const char* tag = "SMIS::GetSyncPathFromSource";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        std::string sourceName;
        Array<CIMObjectPath> paths;
        if (!SourceSyncPaths(*this, conn, tag, sourcePath, sourceName, paths)) return -1;
        // With several associations the first one returned is taken, and the others are ignored.
        // GetDelSyncPathFromSource and GetSyncPathFromSourceBySyncType are the ones that choose
        // among them.
        syncPath = paths[0].toString().str();
        targetPath = GetCIMProp(conn, syncPath, "SyncedElement");
        targetName = GetCIMProp(conn, targetPath, "Name");
        DEBUG_TRACE_NORMAL(tag, "Sync Path [%s]", syncPath.c_str());
        return 0;
    });
}

// Picks the first association whose target has match somewhere in its ElementName. The comparison
// is case-sensitive, and an empty match accepts the first association, since every string contains
// the empty one.
int OmCimUtil::GetDelSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string& syncPath,
                                        std::string& targetPath, std::string& targetName, std::string match) {
    const char* tag = "SMIS::GetSyncPathFromSource";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        std::string sourceName;
        Array<CIMObjectPath> paths;
        if (!SourceSyncPaths(*this, conn, tag, sourcePath, sourceName, paths)) return -1;
        bool found = false;
        for (const CIMObjectPath& path : paths) {
            // syncPath and targetPath are overwritten on each pass, so after a search without a
            // match they hold the last candidate. They mean something only when 0 is returned.
            syncPath = path.toString().str();
            targetPath = GetCIMProp(conn, syncPath, "SyncedElement");
            const std::string elementName = GetCIMProp(conn, targetPath, "ElementName");
            if (elementName.find(match) != std::string::npos) {
                DEBUG_TRACE_NORMAL(tag, "Match found, target device name [%s]", elementName.c_str());
                found = true;
                break;
            }
            DEBUG_TRACE_NORMAL(tag, "Target Device Name [%s]", elementName.c_str());
        }
        if (!found) {
            DEBUG_TRACE(tag, "No deleted state sync paths reported for source [%s]", sourceName.c_str());
            return -1;
        }
        // Read only after a match, so rejected candidates cost no extra fetch and leave targetName
        // untouched.
        targetName = GetCIMProp(conn, targetPath, "Name");
        DEBUG_TRACE_NORMAL(tag, "Sync Path [%s]", syncPath.c_str());
        return 0;
    });
}

// Finds the source's first association with the given CopyType. It asks for whole association
// instances rather than paths, so CopyType and SyncedElement are read from the objects at hand
// with no fetch per association.
int OmCimUtil::GetSyncPathFromSourceBySyncType(OmCimConnection& conn, int copyType, std::string sourcePath,
                                               std::string& syncPath, std::string& targetPath) {
    const char* tag = "SMIS::GetSyncPathFromSourceBySyncType";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        const CIMObjectPath source{String(sourcePath)};
        Array<CIMObject> objects = conn.GetReferences(source, String(kSyncClass));
        DEBUG_TRACE_NORMAL(tag, "Sync objects size [%d] for source dev [%s]", static_cast<int>(objects.size()),
                           sourcePath.c_str());
        if (objects.size() == 0) {
            DEBUG_TRACE(tag, "No sync paths reported for source [%s]", sourcePath.c_str());
            return -1;
        }
        for (const CIMObject& object : objects) {
            CIMInstance instance(object);
            const std::string copy = GetCIMProp(instance, "CopyType");
            std::int32_t number = 0;
            OmParseLeadingInt32(copy, number);
            // Held apart from syncPath so that the caller's outputs change only on a match.
            const std::string candidate = object.getPath().toString().str();
            // The empty test is needed because number starts at 0: with copyType 0, an association
            // lacking CopyType would otherwise count as a match.
            if (copy.empty() || number != copyType) {
                DEBUG_TRACE_NORMAL(tag, "Sync Path [%s] copyType [%s]", candidate.c_str(), copy.c_str());
                continue;
            }
            syncPath = candidate;
            targetPath = GetCIMProp(instance, "SyncedElement");
            DEBUG_TRACE_NORMAL(tag, "Sync Path [%s] copyType [%s]", syncPath.c_str(), copy.c_str());
            return 0;
        }
        DEBUG_TRACE(tag, "No sync paths of copy type [%d] reported for source [%s]", copyType, sourcePath.c_str());
        return -1;
    });
}

// Collects the source's targets whose ElementName contains label, as a map from volume Name to
// volume path. Returns 0 as soon as the source has associations, even if no target carries the
// label, so the caller must look at the map as well.
int OmCimUtil::GetAllSyncPathFromSource(OmCimConnection& conn, std::string sourcePath, std::string label,
                                        std::map<std::string, std::string>& targets) {
    const char* tag = "SMIS::GetAllSyncPathFromSource";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        std::string sourceName;
        Array<CIMObjectPath> paths;
        if (!SourceSyncPaths(*this, conn, tag, sourcePath, sourceName, paths)) return -1;
        for (const CIMObjectPath& path : paths) {
            std::string syncText = path.toString().str();
            std::string target = GetCIMProp(conn, syncText, "SyncedElement");
            // The label is tested before Name is read, which saves a fetch for each target passed
            // over.
            if (GetCIMProp(conn, target, "ElementName").find(label) == std::string::npos) continue;
            // Keyed by Name, so a later target with the same Name replaces the earlier one. The
            // map isn't cleared first: entries the caller brought along stay and are included in
            // the count traced below.
            targets[GetCIMProp(conn, target, "Name")] = target;
        }
        DEBUG_TRACE(tag, "%d targets found with label [%s]", static_cast<int>(targets.size()), label.c_str());
        return 0;
    });
}

// Goes from a replica back to its source. Returns 0 when found and 1 when the target has no
// association; -1 covers several associations, a failed lookup and a volume that is itself the
// source. The three outputs are written only after these checks, so any other result leaves them
// as they were.
int OmCimUtil::GetSyncPathFromTarget(OmCimConnection& conn, std::string targetPath, std::string& syncPath,
                                     std::string& sourcePath, std::string& sourceName) {
    const char* tag = "SMIS::GetSyncPathFromTarget";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        const std::string targetName = GetCIMProp(conn, targetPath, "Name");
        CIMObjectPath sync;
        const int found = TargetOnlySyncPath(*this, conn, tag, targetPath, targetName, sync);
        if (found != 0) return found;
        std::string syncText = sync.toString().str();
        const std::string source = GetCIMProp(conn, syncText, "SystemElement");
        // The query returns associations at either end, so a single hit may be one in which the
        // given volume is the source. Example: A to B is gone and B to C exists. Asking for target
        // B finds B to C, whose SystemElement is B itself, and returning it would report B as its
        // own source.
        if (SameObjectPath(RelationEnd(*this, conn, sync, "SystemElement"), CIMObjectPath(String(targetPath)))) {
            // The given volume is the source end of its only association.
            DEBUG_TRACE(tag, "%s", kAlreadyDeleted);
            return -1;
        }
        syncPath = syncText;
        sourcePath = source;
        sourceName = GetCIMProp(conn, sourcePath, "Name");
        DEBUG_TRACE_NORMAL(tag, "Sync Path [%s]", syncPath.c_str());
        return 0;
    });
}

// Like GetSyncPathFromTarget, but the caller also names the source, and the association is
// accepted only if it joins that very pair. The return values are the same, with -1 also standing
// for a different source. syncPath is written only on success.
int OmCimUtil::GetSyncPathFromTargetAndSource(OmCimConnection& conn, const std::string& targetPath,
                                              const std::string& sourcePath, std::string& syncPath) {
    const char* tag = "SMIS::GetSyncPathFromTargetAndSource";
    return RunLookup(tag, OmCimLookupForm::Swallowing, -1, [&]() {
        std::string target = targetPath;
        const std::string targetName = GetCIMProp(conn, target, "Name");
        CIMObjectPath sync;
        const int found = TargetOnlySyncPath(*this, conn, tag, target, targetName, sync);
        // Hands on 1 for no association and -1 for several, so a caller can tell a missing pair
        // from an ambiguous one.
        if (found != 0) return found;
        // The relation counts only when it joins the given source (its path:
        // system and keys, never a namesake's Name) to the given target.
        const CIMObjectPath targetObject{String(targetPath)};
        // Tested before the pair check so that the trace gives this particular reason rather than
        // a general mismatch.
        if (SameObjectPath(RelationEnd(*this, conn, sync, "SystemElement"), targetObject)) {
            DEBUG_TRACE(tag, "%s", kAlreadyDeleted);
            return -1;
        }
        // Both paths must match here: targetObject was parsed from text and so has a class name,
        // which means the any-target case of RelationJoins doesn't apply.
        if (!SyncJoinsPair(conn, sync, CIMObjectPath(String(sourcePath)), targetObject, tag)) return -1;
        syncPath = sync.toString().str();
        DEBUG_TRACE_NORMAL(tag, "Sync Path [%s]", syncPath.c_str());
        return 0;
    });
}
