// ExposePaths and HidePaths of root/emc on the simulated SAN, as AddMembers
// changes it: under the store's exclusive lock, with a journal line.
//
// Expose: the devices (LUNames: their WWNs) join the storage group of the
// view named by ProtocolControllers (DeviceID), else of the first view whose
// initiator group holds one of InitiatorPortIDs; when no view does, a
// storage group, an initiator group of the ports, a port group (the
// TargetPortIDs' front-end ports, else all the array's) and a view are made
// first. Hide: the devices leave the storage groups of the given views, else
// of the views whose initiator groups hold the ports, else (no selector) of
// every view holding them; a device in none of them: 4, nothing changed.
// A change the SAN refuses part way (a port group of no port) is undone
// whole: no group is left behind.
// Answers: 5 for bad parameters, 4097 for an unknown device, 4 when the SAN
// refuses; jobPolls N > 0 answers 4096 with a job that changes at poll N.
#include <smissim/EmcSanModel.h>

#include "MethodParams.h"

#include <simarray/model.h>
#include <simarray/presentation.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace smissim {

using namespace Pegasus;
using nlohmann::json;

namespace {

using methodparams::kOk;
const Uint32 kNotDone = 4, kInvalid = 5, kUnknownDevice = 4097, kJob = 4096;
const std::size_t kMaxEntries = 4096;
const std::string kSystemPrefix = "SYMMETRIX-+-";

using methodparams::Invalid;
using methodparams::keyText;
using methodparams::optional;
using methodparams::parameters;

std::string upperText(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> strings(const CIMValue* v) {
    std::vector<std::string> out;
    if (v == nullptr || v->isNull()) return out;
    if (!v->isArray() || v->getType() != CIMTYPE_STRING) throw Invalid{"not a string array"};
    Array<String> a;
    v->get(a);
    if (a.size() > kMaxEntries) throw Invalid{"too many entries"};
    for (Uint32 i = 0; i < a.size(); ++i) {
        if (a[i].size() == 0 || a[i].size() > 1024) throw Invalid{"bad entry"};
        out.push_back(a[i].str());
    }
    return out;
}

struct Request {
    bool expose = true;
    std::string symmId;
    std::vector<std::string> wwns, ports, targets, views;
};

bool holdsAny(const simarray::Array& a, const simarray::InitiatorGroup& g, const std::vector<std::string>& ports) {
    (void)a;
    for (const std::string& i : g.initiators)
        for (const std::string& p : ports)
            if (upperText(i) == upperText(p)) return true;
    return false;
}

const simarray::InitiatorGroup* initiatorGroup(const simarray::Array& a, const std::string& name) {
    for (const auto& g : a.initiatorGroups)
        if (g.name == name) return &g;
    return nullptr;
}

// The applied change: 0, or the method's answer.
Uint32 apply(simarray::State& s, const Request& rq, std::vector<json>& journal) {
    simarray::Array* a = s.findArray(rq.symmId);
    if (a == nullptr) return kInvalid;
    // The change is whole or none: a step the SAN refuses leaves the array
    // as it was (no group made for a view that was never made).
    const simarray::Array before = *a;
    std::vector<std::string> devices;
    for (const std::string& wwn : rq.wwns) {
        std::string found;
        for (const auto& d : a->devices) {
            const std::string w = d.wwn.empty() ? simarray::deviceWwn(a->symmId, d.name) : d.wwn;
            if (upperText(w) == upperText(wwn)) found = d.name;
        }
        if (found.empty()) return kUnknownDevice;
        devices.push_back(found);
    }
    // The views concerned.
    std::vector<const simarray::MaskingView*> views;
    for (const auto& v : a->maskingViews) {
        const bool named = std::find(rq.views.begin(), rq.views.end(), v.name) != rq.views.end();
        const simarray::InitiatorGroup* ig = initiatorGroup(*a, v.initiatorGroup);
        const bool served = ig != nullptr && holdsAny(*a, *ig, rq.ports);
        if (!rq.views.empty() ? named : rq.ports.empty() ? !rq.expose : served) views.push_back(&v);
    }
    if (!rq.views.empty() && views.size() != rq.views.size()) return kInvalid;
    int code = 0;
    std::string viewName, group;
    std::vector<std::string> changed;
    if (rq.expose) {
        if (views.empty()) {
            // A new view for the ports.
            std::string base = "smis_" + rq.ports.front();
            viewName = base + "_mv";
            group = base + "_sg";
            std::vector<simarray::PortGroupPort> ports;
            for (const auto& p : a->ports) {
                bool wanted = rq.targets.empty();
                for (const std::string& t : rq.targets) wanted = wanted || upperText(t) == upperText(p.wwn);
                if (wanted) ports.push_back(simarray::PortGroupPort{p.director, p.port, p.dirType});
            }
            code = simarray::groupCreate(s, rq.symmId, simarray::GroupKind::Storage, group);
            if (!code) code = simarray::groupCreate(s, rq.symmId, simarray::GroupKind::Initiator, base + "_ig");
            if (!code) code = simarray::groupCreate(s, rq.symmId, simarray::GroupKind::Port, base + "_pg");
            if (!code) code = simarray::initiatorGroupIds(s, rq.symmId, base + "_ig", true, rq.ports);
            if (!code) code = simarray::portGroupPorts(s, rq.symmId, base + "_pg", true, ports);
            if (!code) code = simarray::viewCreate(s, rq.symmId, viewName, group, base + "_pg", base + "_ig");
            a = s.findArray(rq.symmId);
        } else {
            viewName = views.front()->name;
            group = views.front()->storageGroup;
        }
        if (!code) {
            const simarray::StorageGroup* g = simarray::findStorageGroup(*a, group);
            for (const std::string& d : devices)
                if (g && std::find(g->devices.begin(), g->devices.end(), d) == g->devices.end() &&
                    std::find(changed.begin(), changed.end(), d) == changed.end())
                    changed.push_back(d);
            if (!changed.empty()) code = simarray::storageGroupDevices(s, rq.symmId, group, true, changed);
        }
    } else {
        // (group, devices) to remove; every device must be held somewhere.
        std::vector<std::pair<std::string, std::vector<std::string>>> removals;
        for (const std::string& d : devices) {
            bool any = false;
            for (const simarray::MaskingView* v : views) {
                const simarray::StorageGroup* g = simarray::findStorageGroup(*a, v->storageGroup);
                if (!g || std::find(g->devices.begin(), g->devices.end(), d) == g->devices.end()) continue;
                any = true;
                auto it = std::find_if(removals.begin(), removals.end(),
                                       [&](const auto& r) { return r.first == v->storageGroup; });
                if (it == removals.end()) removals.push_back({v->storageGroup, {d}});
                else if (std::find(it->second.begin(), it->second.end(), d) == it->second.end()) it->second.push_back(d);
            }
            if (!any) return kNotDone;
        }
        for (const auto& r : removals) {
            if (code) break;
            group = r.first;
            code = simarray::storageGroupDevices(s, rq.symmId, r.first, false, r.second);
            if (!code) code = simarray::unbindViewPorts(s, rq.symmId, r.first, r.second);
            changed.insert(changed.end(), r.second.begin(), r.second.end());
        }
    }
    if (code) *s.findArray(rq.symmId) = before;
    json line = {{"seq", ++s.control.journalSeq},
                 {"pid", static_cast<int>(::getpid())},
                 {"fn", rq.expose ? "ExposePaths" : "HidePaths"},
                 {"handle", 0},
                 {"via", "smis-sim"},
                 {"args", {{"symid", rq.symmId}, {"devices", devices}, {"view", viewName}}},
                 {"rc", code}};
    if (!code) line["result"] = {{"changed", changed}};
    journal.push_back(std::move(line));
    return code ? kNotDone : kOk;
}

}  // namespace

MethodResult EmcSanModel::paths(MethodContext& ctx, bool expose) {
    MethodResult result;
    Request rq;
    rq.expose = expose;
    try {
        const auto params = parameters(ctx, {"LUNames", "InitiatorPortIDs", "TargetPortIDs", "DeviceNumbers",
                                             "DeviceAccesses", "Force", "ProtocolControllers"});
        const std::string system = keyText(ctx.object, "SystemName");
        if (system.compare(0, kSystemPrefix.size(), kSystemPrefix) != 0 || system.size() == kSystemPrefix.size())
            throw Invalid{"the service names no array"};
        rq.symmId = system.substr(kSystemPrefix.size());
        rq.wwns = strings(optional(params, "LUNames"));
        rq.ports = strings(optional(params, "InitiatorPortIDs"));
        rq.targets = strings(optional(params, "TargetPortIDs"));
        if (const CIMValue* v = optional(params, "ProtocolControllers"); v && !v->isNull()) {
            if (!v->isArray() || v->getType() != CIMTYPE_REFERENCE) throw Invalid{"ProtocolControllers"};
            Array<CIMObjectPath> refs;
            v->get(refs);
            if (refs.size() > kMaxEntries) throw Invalid{"too many views"};
            for (Uint32 i = 0; i < refs.size(); ++i) rq.views.push_back(keyText(refs[i], "DeviceID"));
        }
        if (rq.wwns.empty()) throw Invalid{"no LUNames"};
        if (expose && rq.views.empty() && rq.ports.empty()) throw Invalid{"no selector"};
    } catch (const Invalid&) {
        result.returnValue = CIMValue(kInvalid);
        return result;
    }
    auto run = [this, rq]() {
        Uint32 rc = kOk;
        store_.update([&](simarray::State& s, std::vector<json>& journal) { rc = apply(s, rq, journal); });
        return rc;
    };
    const std::optional<JobScript> script = methodparams::callJob(ctx);
    if (!script) {
        result.returnValue = CIMValue(run());
        return result;
    }
    CIMObjectPath job = methodparams::startCallJob(ctx, *script, [run](Repository&) {
        const Uint32 rc = run();
        JobOutcome outcome;
        if (rc != kOk) outcome = {true, static_cast<std::uint16_t>(rc), "The change was refused"};
        return outcome;
    });
    result.returnValue = CIMValue(kJob);
    result.out.append(CIMParamValue("Job", CIMValue(job), true));
    return result;
}

}  // namespace smissim
