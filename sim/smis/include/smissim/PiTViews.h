// Point-in-time views of the LSI family (prefix P: LSISSI, DCIM, NETAPP),
// made by CreateElementReplica with SyncType 7 and by whatever else makes a
// snapshot view (ElementReplica.cpp):
//   <P>_PiTView (a CIM_StorageVolume subclass) of the source's size in the
//     given pool (else the source's), with the source's content;
//   <P>_PiTViewSynchronized (a CIM_StorageSynchronized subclass) from the
//     source (SystemElement) to the view (SyncedElement): CopyType 4,
//     SyncType 7, Mode 3, SyncState 2 until the replica model settles it;
//   <P>_ConsistencyGroupPiTView (a collection) holding views through
//     CIM_OrderedMemberOfCollection, with its <P>_CGPiTViewSynchronized
//     (SystemElement and SyncedElement the group view).
// The classes are declared by the fixtures of the LSI-family namespaces.
#pragma once

#include <smissim/Provider.h>
#include <smissim/Repository.h>

#include <cim/Pegasus.h>

#include <string>
#include <vector>

namespace smissim {

struct PiTView {
    Pegasus::CIMObjectPath view;      // <P>_PiTView, namespace set
    Pegasus::CIMObjectPath relation;  // <P>_PiTViewSynchronized, namespace set
};

// Makes the view of the source volume (a volume of the service's system) and
// its relation, tracked by the context's replica model. Throws
// std::invalid_argument when the namespace does not declare the classes,
// the source is not the service's system's volume or no pool is known.
PiTView makePiTView(MethodContext& ctx, const Pegasus::CIMObjectPath& service, const Pegasus::CIMObjectPath& source,
                    const Pegasus::CIMObjectPath& pool, const std::string& elementName);
// Removes the view, its relation and whatever refers to them.
void removePiTView(Repository& repo, const Pegasus::CIMNamespaceName& ns, const PiTView& made);

// A consistency-group view over the given views (in order) and its
// relation; the group view's path. Throws std::invalid_argument when the
// namespace does not declare the classes or a member is no view.
Pegasus::CIMObjectPath makeConsistencyGroupPiTView(Repository& repo, const Pegasus::CIMNamespaceName& ns,
                                                   const std::string& prefix, const std::string& elementName,
                                                   const std::vector<Pegasus::CIMObjectPath>& members);

}  // namespace smissim
