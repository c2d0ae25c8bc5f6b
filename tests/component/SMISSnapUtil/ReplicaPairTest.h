// A test fixture for commands and snapshot operations on replica pairs: the
// in-process smis-sim of ProviderTest with the virtual host sleep, new
// volumes from the provider's volume factory, the replica model's contents,
// what the last extrinsic call of a method sent, and snapshot objects on a
// namespace of the server.
#pragma once

#include "ClosedPort.h"
#include "OmSmisSnapshot.h"
#include "ProviderTest.h"

#include <smissim/Replication.h>
#include <smissim/Volumes.h>

#include <host/LuUtils.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace smistest {

// The snapshot object's operations on its target, with the SnapOp each is
// run at and the status it answers when it refuses the target.
struct TargetOperation {
    const char* name;
    int snapOp;
    std::function<int(OM_SMIS_SNAP::Snapshot&)> run;
    int failed;
};
inline const std::vector<TargetOperation>& TargetOperations() {
    using OM_SMIS_SNAP::Snapshot;
    static const std::vector<TargetOperation> operations = {
        {"SnapDelete", 5, [](Snapshot& s) { return s.SnapDelete(); }, OM_SMIS_SNAP::SNAP_STATUS_DELETE_FAILED},
        {"DetachSnap", 5, [](Snapshot& s) { return s.DetachSnap(); }, OM_SMIS_SNAP::SNAP_STATUS_DELETE_FAILED},
        {"MapSnap", 5, [](Snapshot& s) { return s.MapSnap(); }, 1},
        {"UnmapSnap", 5, [](Snapshot& s) { return s.UnmapSnap(); }, 1},
        {"SnapRestore", 6, [](Snapshot& s) { return s.SnapRestore(0); }, OM_SMIS_SNAP::SNAP_STATUS_RESTORE_FAILED},
        {"SnapSyncOp", 5, [](Snapshot& s) { return s.SnapSyncOp(4, false); }, OM_SMIS_SNAP::SNAP_STATUS_CREATE_FAILED},
    };
    return operations;
}

class ReplicaPairTest : public SleepingProviderTest {
protected:
    using SleepingProviderTest::SleepingProviderTest;

    void options(std::uint32_t jobPolls, std::uint32_t copyPolls = 2) {
        smissim::ProviderOptions o = provider->options();
        o.jobPolls = jobPolls;
        o.copyPolls = copyPolls;
        provider->setOptions(o);
    }

    // A new volume of 1 GiB of the namespace's first storage configuration
    // service's system, in the namespace's first pool: its path text.
    std::string makeVolume(const std::string& ns) {
        return provider->withRepository([&](smissim::Repository& repo) {
            const Pegasus::CIMNamespaceName n(ns);
            smissim::VolumeRequest request;
            request.pool = repo.instancesOf(n, Pegasus::CIMName("CIM_StoragePool")).front()->getPath();
            request.pool.setNameSpace(n);
            request.size = Pegasus::Uint64(1) << 30;
            const Pegasus::CIMObjectPath service =
                repo.instancesOf(n, Pegasus::CIMName("CIM_StorageConfigurationService")).front()->getPath();
            return smissim::addPlannedVolume(repo, n, smissim::planVolume(repo, n, service, request)).toString().str();
        });
    }

    // A property's text of the stored instance at the path ("" when none).
    std::string property(const std::string& ns, const std::string& path, const char* name) {
        return provider->withRepository([&](smissim::Repository& repo) {
            const Pegasus::CIMInstance* i = repo.findInstance(Pegasus::CIMNamespaceName(ns), Pegasus::CIMObjectPath(Pegasus::String(path)));
            if (i == nullptr) return std::string();
            const Pegasus::Uint32 at = i->findProperty(Pegasus::CIMName(name));
            return at == Pegasus::PEG_NOT_FOUND ? std::string() : i->getProperty(at).getValue().toString().str();
        });
    }

    std::string content(const std::string& ns, const std::string& path) {
        return provider->withRepository([&](smissim::Repository& repo) {
            return provider->replication().content(repo, Pegasus::CIMNamespaceName(ns), Pegasus::CIMObjectPath(Pegasus::String(path)));
        });
    }

    // A path text in the provider's normal form (host and namespace left out).
    static std::string normal(const std::string& path) { return smissim::normalPath(Pegasus::CIMObjectPath(Pegasus::String(path))); }

    // "name:type:value" of each parameter the last call of the method sent
    // (value "null" for a null); empty when the method was not called.
    std::vector<std::string> sentBy(const std::string& method) const {
        std::vector<std::string> out;
        for (const auto& r : calls()) {
            if (r.operation != method) continue;
            out.clear();
            for (const auto& p : r.params) out.push_back(p.name + ":" + p.type + ":" + (p.isNull ? "null" : p.value));
        }
        return out;
    }
    std::size_t callsOf(const std::string& method) const {
        std::size_t n = 0;
        for (const auto& r : calls()) n += r.operation == method ? 1 : 0;
        return n;
    }

    // The snapshot settings of an object: the snapshot's name, operation,
    // source and disk group (strict: only that group will do).
    static void snapInfoNamed(OM_SMIS_SNAP::Snapshot& s, const std::string& name, const std::string& source, int op,
                              const std::string& dg = "", bool strict = false) {
        OM_SMIS_SNAP::OmSnapParams p;
        p.snapName = name;
        p.snapOp = op;
        p.sourceDev = source;
        p.diskGroup = dg;
        p.strictDiskGroup = strict;
        s.SetSnapInfo(p);
    }
    // The same under the fixture's snapshot name.
    void snapInfo(OM_SMIS_SNAP::Snapshot& s, const std::string& source, int op, const std::string& dg = "",
                  bool strict = false) const {
        snapInfoNamed(s, m_snapName, source, op, dg, strict);
    }

    // An object on namespace ns of the server (or a refused port).
    void attach(OM_SMIS_SNAP::Snapshot& s, const std::string& ns, const std::string& system, bool refused = false) {
        OM_SMIS_SNAP::OmArrayParams a;
        static_cast<OmCimomParams&>(a) = cimomOf(*server, ns, m_user, m_password);
        if (refused) a.m_Port = m_closed.port();
        a.m_SystemName = system;
        s.SetArrayInfo(a);
    }

    std::string m_snapName = "bk-snap";
    omtest::ClosedPort m_closed;  // refuses every connection while the test runs
};

}  // namespace smistest
