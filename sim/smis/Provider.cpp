/*
 * Answers CIM-XML requests on behalf of a simulated provider: handle decodes the body, checks it
 * against the HTTP headers, lets an injected fault step in, and otherwise passes the request to
 * run and encodes what comes back. run takes the lock, prepares the namespace, calls the hook and
 * the replica model, and turns exceptions into CIM errors around execute, which does the operation
 * itself. Repository, jobs, scripted results, options and replica model are shared by all requests
 * under one recursive mutex, so a method handler can call back into the provider. Checkpoints copy
 * that same group of state, for rollback to restore and for changesSince to compare with.
 */
#include <smissim/Provider.h>

#include <smissim/Replication.h>

#include <pugixml.hpp>

#include <algorithm>
#include <iterator>
#include <set>
#include <optional>
#include <unordered_set>

namespace smissim {

namespace {
// The mark of the scripted result that answered this thread's current call
// (set by execute, read by handle: one request runs on one thread).
thread_local std::string t_resultMark;
}  // namespace


using namespace Pegasus;
using CimXml::Operation;

namespace {

// The path is taken by value, so adding host and namespace does not touch the path stored with the
// instance.
CIMObjectPath fullPath(CIMObjectPath p, const String& host, const CIMNamespaceName& ns) {
    p.setHost(host);
    p.setNameSpace(ns);
    return p;
}

// A property list as a set of lower-case names, so that a long list does
// not make every property of every instance a scan of the list.
class NameFilter {
public:
    // A null list means the client set no limit, and everything passes. A list that is present but
    // empty leaves names_ empty while all_ stays false, so no property passes at all.
    explicit NameFilter(const CIMPropertyList& pl) : all_(pl.isNull()) {
        if (all_) return;
        for (Uint32 i = 0; i < pl.size(); ++i) names_.insert(lower(pl[i].getString().str()));
    }
    bool has(const CIMName& n) const { return all_ || names_.count(lower(n.getString().str())) > 0; }

private:
    bool all_;
    std::unordered_set<std::string> names_;
};

// The instance as an answer shows it: only the asked-for properties, with
// qualifiers and class origins only when asked for.
CIMInstance present(const CIMInstance& s, const NameFilter& pl, bool iq, bool ico,
                    const std::vector<CIMName>* allowed, const CIMObjectPath& path) {
    CIMInstance out(s.getClassName());
    out.setPath(path);
    for (Uint32 i = 0; i < s.getPropertyCount(); ++i) {
        const CIMProperty& p = s.getProperty(i);
        if (!pl.has(p.getName())) continue;
        // A second limit on top of the property list, and a property must pass both; null means no
        // second limit. EnumerateInstances uses it without DeepInheritance, where an instance of a
        // subclass must not show the properties that the subclass added.
        if (allowed && std::none_of(allowed->begin(), allowed->end(),
                                    [&](const CIMName& n) { return n == p.getName(); }))
            continue;
        // Built anew from its parts rather than copied, because a copy would bring its qualifiers
        // along. A class origin that was not asked for becomes a null name.
        CIMProperty q(p.getName(), p.getValue(), p.getArraySize(), p.getReferenceClassName(),
                      ico ? p.getClassOrigin() : CIMName(), p.getPropagated());
        if (iq)
            for (Uint32 k = 0; k < p.getQualifierCount(); ++k) q.addQualifier(p.getQualifier(k));
        out.addProperty(std::move(q));
    }
    if (iq)
        for (Uint32 k = 0; k < s.getQualifierCount(); ++k) out.addQualifier(s.getQualifier(k));
    return out;
}

// Leaves isNull alone; logParams sets it afterwards for method parameters, the one case where a
// null value is logged.
LoggedParam param(const std::string& name, const std::string& type, bool isArray, const std::string& value) {
    LoggedParam p;
    p.name = name;
    p.type = type;
    p.isArray = isArray;
    p.value = value;
    return p;
}

// The intrinsic parameters the client sent, in the order DSP0200 lists them.
void logParams(const CimXml::Request& r, LoggedRequest& log) {
    // A flag the client left out is not logged, so the log tells an omitted flag from one that was
    // sent as FALSE.
    auto flag = [&](const char* name, const std::optional<bool>& v) {
        if (v) log.params.push_back(param(name, "boolean", false, *v ? "TRUE" : "FALSE"));
    };
    auto names = [&](const char* name, const CIMName& v) {
        if (!v.isNull()) log.params.push_back(param(name, "string", false, v.getString().str()));
    };
    // An empty string counts as not sent, so an empty Role leaves no entry in the log.
    auto text = [&](const char* name, const String& v) {
        if (!v.empty()) log.params.push_back(param(name, "string", false, v.str()));
    };
    // The list is logged as one array parameter joined by commas: names A and B give "A,B". A null
    // list gives no entry, while an empty list gives an entry with an empty value, which keeps the
    // two apart as NameFilter does.
    auto plist = [&]() {
        if (r.propertyList.isNull()) return;
        std::string joined;
        for (Uint32 i = 0; i < r.propertyList.size(); ++i) {
            if (i) joined += ",";
            joined += r.propertyList[i].getString().str();
        }
        log.params.push_back(param("PropertyList", "string", true, joined));
    };
    auto path = [&](const char* name, const CIMObjectPath& p) {
        log.params.push_back(param(name, "reference", false, p.toString().str()));
    };
    switch (r.op) {
    case Operation::GetInstance:
        path("InstanceName", r.objectName);
        flag("LocalOnly", r.localOnly);
        flag("IncludeQualifiers", r.includeQualifiers);
        flag("IncludeClassOrigin", r.includeClassOrigin);
        plist();
        break;
    case Operation::EnumerateInstances:
        names("ClassName", r.className);
        flag("LocalOnly", r.localOnly);
        flag("DeepInheritance", r.deepInheritance);
        flag("IncludeQualifiers", r.includeQualifiers);
        flag("IncludeClassOrigin", r.includeClassOrigin);
        plist();
        break;
    case Operation::EnumerateInstanceNames: names("ClassName", r.className); break;
    case Operation::Associators:
    case Operation::AssociatorNames:
    case Operation::References:
    case Operation::ReferenceNames: {
        // The four operations share one case. AssocClass and ResultRole belong only to the two
        // Associators forms, and the flags and the property list only to the two forms that return
        // whole objects instead of paths.
        bool assoc = r.op == Operation::Associators || r.op == Operation::AssociatorNames;
        path("ObjectName", r.objectName);
        if (assoc) names("AssocClass", r.assocClass);
        names("ResultClass", r.resultClass);
        text("Role", r.role);
        if (assoc) text("ResultRole", r.resultRole);
        if (r.op == Operation::Associators || r.op == Operation::References) {
            flag("IncludeQualifiers", r.includeQualifiers);
            flag("IncludeClassOrigin", r.includeClassOrigin);
            plist();
        }
        break;
    }
    case Operation::ModifyInstance:
        // Only the path of the modified instance is logged; the new values themselves do not
        // appear.
        log.params.push_back(param("ModifiedInstance", "instance", false,
                                   r.modifiedInstance.getPath().toString().str()));
        flag("IncludeQualifiers", r.includeQualifiers);
        plist();
        break;
    case Operation::DeleteInstance: path("InstanceName", r.objectName); break;
    case Operation::GetClass:
        names("ClassName", r.className);
        flag("LocalOnly", r.localOnly);
        flag("IncludeQualifiers", r.includeQualifiers);
        flag("IncludeClassOrigin", r.includeClassOrigin);
        plist();
        break;
    case Operation::InvokeMethod:
        for (const CIMParamValue& p : r.inParameters) {
            const CIMValue& v = p.getValue();
            // A parameter sent without a type is logged with an empty type, so that a type is not
            // claimed which the client never gave.
            LoggedParam lp = param(p.getParameterName().str(), p.isTyped() ? cimTypeToString(v.getType()) : "",
                                   v.isArray(), v.toString().str());
            lp.isNull = v.isNull();
            log.params.push_back(lp);
        }
        break;
    }
}

// MESSAGE ID and method name of a request the codec refused, so that the
// refusal can still go back as a CIM error.
bool peekRequest(const std::string& body, std::string& id, std::string& method, bool& intrinsic) {
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default & ~pugi::parse_doctype)) return false;
    // pugixml returns an empty node for a missing child and an empty string for a missing
    // attribute, so the chain needs no test at each step. The outputs may be partly filled when
    // the result is false, and the caller must then ignore them.
    pugi::xml_node msg = doc.child("CIM").child("MESSAGE");
    pugi::xml_node req = msg.child("SIMPLEREQ");
    if (!msg || !req) return false;
    id = msg.attribute("ID").value();
    pugi::xml_node call = req.child("IMETHODCALL");
    intrinsic = bool(call);
    if (!call) call = req.child("METHODCALL");
    if (!call) return false;
    method = call.attribute("NAME").value();
    // Both are needed to address an answer. Without them handle can only refuse the request at the
    // HTTP level.
    return !id.empty() && !method.empty();
}

// Error texts often quote what the client sent; XML cannot carry control
// characters or text that is not UTF-8, so those are shown as '?'.
String printable(const String& text) { return String(CimXml::printableText(text.str(), 4096)); }

// Fills the response by hand, because handle also needs it when decoding has failed and there is
// no Request to build an error from. Encoding can throw even here, for instance over the ID or
// method name, so both calls in handle sit in a try block.
std::string encodeError(const std::string& id, const std::string& method, Operation op, CIMStatusCode code,
                        const String& description) {
    CimXml::Response r;
    r.op = op;
    r.methodName = String(method);
    r.messageId = String(id);
    r.isError = true;
    r.errorCode = code;
    r.errorDescription = printable(description);
    return CimXml::encodeResponse(r);
}

// The lowerCaseNames option: names in an answer spelled in lower case.
CIMName lowerName(const CIMName& n) { return n.isNull() ? n : CIMName(lower(n.getString().str())); }

// Lowers key names only; the class name and plain key values keep their spelling. The value of a
// reference key is itself the text of a path, so it is parsed, lowered in the same way and written
// back. The depth limit ends the recursion: depths 0 to 8 are lowered, and a path nested deeper is
// returned as it is.
CIMObjectPath lowerKeys(const CIMObjectPath& path, unsigned depth = 0) {
    if (path.getClassName().isNull() || depth > 8) return path;
    Array<CIMKeyBinding> keys;
    for (const CIMKeyBinding& k : path.getKeyBindings()) {
        String value = k.getValue();
        if (k.getType() == CIMKeyBinding::REFERENCE) {
            // A reference value that does not parse as a path keeps its text, so one odd key does
            // not spoil the whole answer.
            try {
                value = lowerKeys(CIMObjectPath(value), depth + 1).toString();
            } catch (const Exception&) {
            }
        }
        keys.append(CIMKeyBinding(lowerName(k.getName()), value, k.getType()));
    }
    CIMObjectPath out = path;
    out.setKeyBindings(std::move(keys));
    return out;
}

// Values that are null or not references come back unchanged. Single references and arrays need
// separate branches, because the value has to be read out into a matching type and wrapped again.
CIMValue lowerReferences(const CIMValue& v) {
    if (v.getType() != CIMTYPE_REFERENCE || v.isNull()) return v;
    if (!v.isArray()) {
        CIMObjectPath p;
        v.get(p);
        return CIMValue(lowerKeys(p));
    }
    Array<CIMObjectPath> a;
    v.get(a);
    for (CIMObjectPath& p : a) p = lowerKeys(p);
    return CIMValue(a);
}

// keysToo extends the change from property names to the key names inside reference values and the
// instance's own path. Both must change together, or a path held in a reference would be spelled
// differently from the path of the instance it names.
CIMInstance lowerInstance(const CIMInstance& inst, bool keysToo) {
    CIMInstance out = inst;
    for (Uint32 i = 0; i < out.getPropertyCount(); ++i) {
        CIMProperty& p = out.getProperty(i);
        p.setName(lowerName(p.getName()));
        if (keysToo) p.setValue(lowerReferences(p.getValue()));
    }
    if (keysToo) out.setPath(lowerKeys(out.getPath()));
    return out;
}

// Level 0 changes nothing. Level 1 lowers the property names of instances and objects. Level 2 and
// above also lower key names in paths and references, and the names of output parameters. Errors
// and class definitions are left alone at each level.
void lowerCaseNames(CimXml::Response& resp, std::uint32_t level) {
    if (level == 0 || resp.isError) return;
    const bool keysToo = level >= 2;
    for (CIMInstance& i : resp.instances) i = lowerInstance(i, keysToo);
    for (CIMObject& o : resp.objects) {
        // The path is set explicitly after the object is built from its lowered instance, so the
        // answer keeps the path this object had, lowered only from level 2 on.
        CIMObject lowered(lowerInstance(o.instance(), keysToo));
        lowered.setPath(keysToo ? lowerKeys(o.getPath()) : o.getPath());
        o = lowered;
    }
    if (!keysToo) return;
    for (CIMObjectPath& p : resp.names) p = lowerKeys(p);
    for (CIMParamValue& p : resp.outParameters) {
        p.setParameterName(String(lower(p.getParameterName().str())));
        p.setValue(lowerReferences(p.getValue()));
    }
}

}  // namespace

// Every provider has the hardware-ID management service's methods
// (HardwareIds.cpp), in whichever namespace declares the service.
Provider::Provider() : replication_(std::make_unique<ReplicationModel>()) {
    // These calls go through addMethod, where a later registration for the same class and method
    // replaces the earlier one. Their order therefore decides which handler stays if two of them
    // name the same method.
    addHardwareIdMethods(*this);
    addVolumeMethods(*this);
    addReplicationMethods(*this);
    addAspectMethods(*this);
    addMaskingMethods(*this);
}
Provider::~Provider() = default;

// What rollback puts back, plus a cache that only changesSince uses. Registered methods, the
// before-operation hook, the state keepers and the shownBy_ texts are not part of it, so a
// rollback leaves them as they are.
struct Provider::Checkpoint {
    Repository repo;
    JobTable jobs;
    std::vector<ScriptedResult> results;
    ProviderOptions options;
    ReplicationModel replication;
    // Collected from the state keepers when the checkpoint is made, for state that lives outside
    // the members copied here.
    std::vector<std::function<void(Repository&)>> restorers;
    std::map<std::string, std::vector<std::string>> shown;  // `ctl show` lines by lower-case namespace, sorted
};

void Provider::checkpoint(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The limit counts names, so a name already in use can be saved again even when the table is
    // full.
    if (!checkpoints_.count(name) && checkpoints_.size() >= kMaxCheckpoints)
        throw std::invalid_argument("no room for another checkpoint name");
    auto saved = std::make_unique<Checkpoint>(Checkpoint{repo_, jobs_, results_, options_, *replication_, {}, {}});
    // A keeper may return an empty function when it has nothing to put back, and then no restorer
    // is stored.
    for (const StateKeeper& keeper : keepers_)
        if (auto restore = keeper()) saved->restorers.push_back(std::move(restore));
    // Stored last, so that if a keeper throws, an earlier checkpoint of the same name is still
    // there and unchanged.
    checkpoints_[name] = std::move(saved);
}

// Returns false for an unknown name and changes nothing. The checkpoint is copied from, not moved,
// so it stays and the same name can be rolled back to again.
bool Provider::rollback(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = checkpoints_.find(name);
    if (it == checkpoints_.end()) return false;
    const Checkpoint& saved = *it->second;
    repo_ = saved.repo;
    jobs_ = saved.jobs;
    results_ = saved.results;
    options_ = saved.options;
    *replication_ = saved.replication;
    // Runs after the members are back, because each restorer is given the repository and must find
    // it in its saved state, not the one being discarded.
    for (const auto& restore : saved.restorers) restore(repo_);
    return true;
}

namespace {

// The longest a `hold` fault keeps a request waiting when nothing releases it.
const std::chrono::milliseconds kMaxRequestHold(60000);

// The lines of `ctl show` of a namespace, sorted; none where the repository
// has no such namespace.
std::vector<std::string> shownLines(const Repository& repo, const ReplicationModel& model, const CIMNamespaceName& ns) {
    std::vector<std::string> lines;
    if (!repo.hasNamespace(ns)) return lines;
    const std::string text = ReplicationModel::showText(model.show(repo, ns));
    // Splits at line breaks without making an empty last line: for "a\nb\n" it yields a and b, and
    // from then equals the size of the text. A last line without a line break is kept too.
    for (std::size_t from = 0; from < text.size();) {
        std::size_t to = text.find('\n', from);
        if (to == std::string::npos) to = text.size();
        lines.push_back(text.substr(from, to - from));
        from = to + 1;
    }
    // changesSince runs set_difference over two of these lists, which gives wrong results unless
    // both are sorted.
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

// Returns nothing for an unknown checkpoint and an empty string when nothing changed. Otherwise
// the lines that went come first, marked "-", then the new ones, marked "+", followed by the
// replica model's lines with "show" after the mark. A namespace is refused only if it exists
// neither now nor in the checkpoint, so one created or removed in between can still be compared.
std::optional<std::string> Provider::changesSince(const std::string& name, const CIMNamespaceName& ns) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto it = checkpoints_.find(name);
    if (it == checkpoints_.end()) return std::nullopt;
    Checkpoint& saved = *it->second;
    if (!repo_.hasNamespace(ns) && !saved.repo.hasNamespace(ns))
        throw std::invalid_argument("no namespace " + ns.getString().str());
    std::vector<std::string> gone, made;
    const std::vector<Repository::InstanceChange> changed = repo_.changedSince(saved.repo, ns);
    // Either side may be null: without was the instance is new, without now it was deleted. A
    // changed instance has both and gives a "-" and a "+" line.
    for (const auto& [was, now] : changed) {
        if (was) gone.push_back(dumpLine(*was));
        if (now) made.push_back(dumpLine(*now));
    }
    // A changed instance whose line reads the same (a difference the dump
    // does not show) is no change of the dump.
    std::vector<std::string> a = gone, b = made;
    // Copies are sorted for set_intersection, so that gone and made keep the order in which the
    // repository reported the changes.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    // Removes lines by count, not by value. If gone holds X twice and made holds it once, both
    // holds one X, so one X is dropped from gone and the other is still reported as "- X".
    auto drop = [&both](std::vector<std::string>& lines) {
        std::multiset<std::string> left(both.begin(), both.end());
        std::vector<std::string> kept;
        for (std::string& l : lines) {
            const auto at = left.find(l);
            // Erasing by iterator takes out a single copy. Erasing by value would remove all equal
            // lines from the multiset and break the count.
            if (at != left.end()) left.erase(at);
            else kept.push_back(std::move(l));
        }
        lines = std::move(kept);
    };
    if (!both.empty()) {
        drop(gone);
        drop(made);
    }
    std::string out;
    for (const std::string& l : gone) out += "- " + l + "\n";
    for (const std::string& l : made) out += "+ " + l + "\n";
    // The replica model's lines, those of the checkpoint computed once.
    const std::string key = lower(ns.getString().str());
    // The saved state does not change once the checkpoint is stored, so its lines can be kept.
    // Saving under the same name again makes a new Checkpoint with an empty cache, so old lines
    // cannot outlive their state.
    auto cached = saved.shown.find(key);
    if (cached == saved.shown.end())
        cached = saved.shown.emplace(key, shownLines(saved.repo, saved.replication, ns)).first;
    const std::vector<std::string>& then = cached->second;
    // Without a changed instance or content, show reads as it did.
    if (changed.empty() && replication_->showsAs(saved.replication)) return out;
    const std::vector<std::string> now = shownLines(repo_, *replication_, ns);
    std::vector<std::string> lost, added;
    std::set_difference(then.begin(), then.end(), now.begin(), now.end(), std::back_inserter(lost));
    std::set_difference(now.begin(), now.end(), then.begin(), then.end(), std::back_inserter(added));
    for (const std::string& l : lost) out += "- show " + l + "\n";
    for (const std::string& l : added) out += "+ show " + l + "\n";
    return out;
}

void Provider::addStateKeeper(StateKeeper keeper) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    keepers_.push_back(std::move(keeper));
}

// Returns a copy, so the caller can read it without the lock and sees one consistent set of
// options.
ProviderOptions Provider::options() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return options_;
}

void Provider::setOptions(const ProviderOptions& options) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    options_ = options;
}

// Goes to the end of the queue. takeResult searches from the front, so of two results that match
// the same call the older one is used first.
void Provider::queueResult(ScriptedResult result) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    results_.push_back(std::move(result));
}

std::vector<ScriptedResult> Provider::queuedResults() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return results_;
}

void Provider::clearResults() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    results_.clear();
}

// Locks because starting a job works on the repository. The mutex is recursive, so a method
// handler running inside a request can call this as well.
CIMObjectPath Provider::startJob(const CIMNamespaceName& ns, const JobScript& script, JobWork work) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return jobs_.start(repo_, ns, script, std::move(work));
}

// Finds the first queued result that fits the call and removes it, so a result answers once. An
// empty namespace or class in a result matches any. The caller must hold the mutex, as execute
// does through run.
std::optional<ScriptedResult> Provider::takeResult(const CIMNamespaceName& ns, const CIMName& cls,
                                                   const CIMName& method) {
    for (auto it = results_.begin(); it != results_.end(); ++it) {
        if (!String::equalNoCase(String(it->method), method.getString())) continue;
        if (!it->nameSpace.empty() && !String::equalNoCase(String(it->nameSpace), ns.getString())) continue;
        // The class is looked up before isA is asked about it, so a result naming a class this
        // namespace lacks is passed over. A result for a base class also fits calls on its
        // subclasses.
        if (!it->className.empty() &&
            !(repo_.findClass(ns, CIMName(String(it->className))) && repo_.isA(ns, cls, CIMName(String(it->className)))))
            continue;
        // With after at 2, the first two matching calls count it down to 0 and go to the handler,
        // and the third gets the result. The search stops here, so while it counts down, later
        // results in the queue do not get these calls.
        if (it->after > 0) {  // this call goes to the handler; the result waits for a later one
            --it->after;
            return std::nullopt;
        }
        // Moved out before the erase, which destroys the queue's element.
        ScriptedResult r = std::move(*it);
        results_.erase(it);
        return r;
    }
    return std::nullopt;
}

// A CIM error takes precedence over everything else in the result: it is thrown before any job is
// started, and run turns it into the error answer. An empty description is replaced by the
// standard text of the status code.
MethodResult Provider::scripted(const ScriptedResult& r, const CIMNamespaceName& ns) {
    if (r.cimError)
        throw CIMException(static_cast<CIMStatusCode>(r.cimError->first),
                           r.cimError->second.empty() ? cimStatusCodeToString(static_cast<CIMStatusCode>(r.cimError->first))
                                                      : String(r.cimError->second));
    MethodResult out;
    out.returnValue = r.returnValue;
    for (const auto& p : r.out) out.out.append(p);
    // The job is started whatever jobParam says; jobParam only decides whether the answer names it
    // by reference, by path text or not at all.
    if (r.job) {
        CIMObjectPath job = jobs_.start(repo_, ns, *r.job);
        if (r.jobParam == ScriptedResult::JobParam::Reference) out.out.append(CIMParamValue("Job", CIMValue(job), true));
        else if (r.jobParam == ScriptedResult::JobParam::Text)
            out.out.append(CIMParamValue("Job", CIMValue(job.toString()), true));
    }
    return out;
}

// Keyed by the lower-case name, since CIM namespace names do not differ by case; shownBy must look
// up in the same way.
void Provider::setShownBy(const CIMNamespaceName& ns, const std::string& what) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    shownBy_[lower(ns.getString().str())] = what;
}

std::string Provider::shownBy(const CIMNamespaceName& ns) const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = shownBy_.find(lower(ns.getString().str()));
    return it == shownBy_.end() ? std::string() : it->second;
}

// The hook runs under the provider's lock, before the replica model and the operation, so both see
// what it changed in the repository. If it throws, the operation does not run and the client gets
// a CIM error.
void Provider::setBeforeOperation(BeforeOperation hook) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    before_ = std::move(hook);
}

// Keeps at most one entry for each class and method by replacing the handler in place. Adding an
// entry can move the others in memory, so a pointer to a stored handler must not be kept across a
// call to this method.
void Provider::addMethod(const CIMName& className, const CIMName& method, MethodHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& m : methods_)
        if (m.className == className && m.method == method) {
            m.handler = std::move(handler);
            return;
        }
    methods_.push_back(Method{className, method, std::move(handler)});
}

CimHttpReply Provider::handle(const CimHttpRequest& in, FaultPlan& faults) {
    CimHttpReply r;
    // Filled from the headers first, so that a request refused before or during decoding still
    // shows in the log what it claimed to be. The decoded values replace these further down.
    r.log.operation = in.cimMethod;
    r.log.object = CimXml::percentDecode(in.cimObject);
    if (in.cimOperation != "MethodCall") {
        r.status = 400;
        r.cimError = "unsupported-operation";
        return r;
    }
    CimXml::Request req;
    // CIMException derives from Exception, so its handler has to come first; otherwise a refusal
    // that can still be answered with a CIM error would end as a plain HTTP 400.
    try {
        req = CimXml::decodeRequest(in.body);
    } catch (const CimXml::UnsupportedVersionException& e) {
        // DSP0200: a CIM, DTD or protocol version the server does not speak.
        r.status = 400;
        r.cimError = e.cimError();
        return r;
    } catch (const CIMException& e) {
        // Well-formed, but not a request we can run: a CIM error if we can
        // still say what it answers.
        std::string id, method;
        bool intrinsic = false;
        if (!peekRequest(in.body, id, method, intrinsic)) {
            r.status = 400;
            r.cimError = "request-not-valid";
            return r;
        }
        r.log.operation = method;
        r.log.extrinsic = !intrinsic;
        r.log.cimStatus = e.getCode();
        try {
            // GetInstance serves here for any intrinsic call, because the operation is not known;
            // the real name travels separately as the method name.
            r.body = encodeError(id, method, intrinsic ? Operation::GetInstance : Operation::InvokeMethod,
                                 e.getCode(), e.getMessage());
        } catch (const std::exception&) {
            // Not even the message ID or method name can be written back.
            r.status = 400;
            r.cimError = "request-not-valid";
        }
        return r;
    } catch (const Exception&) {
        // DSP0200 tells the three refusals apart: XML that is not
        // well-formed, a batch of requests (MULTIREQ, which we do not
        // serve), and well-formed XML that is not a valid request.
        r.status = 400;
        pugi::xml_document doc;
        // The second test also fills doc, which the MULTIREQ branch then reads, so the order of
        // the branches matters.
        if (!CimXml::wellFormed(in.body) ||
            !doc.load_buffer(in.body.data(), in.body.size(), pugi::parse_default & ~pugi::parse_doctype)) {
            r.cimError = "request-not-well-formed";
        } else if (doc.child("CIM").child("MESSAGE").child("MULTIREQ")) {
            r.status = 501;
            r.cimError = "multiple-requests-unsupported";
        } else {
            r.cimError = "request-not-valid";
        }
        return r;
    } catch (const std::exception&) {
        r.status = 400;
        r.cimError = "request-not-valid";
        return r;
    }

    const String wire = req.wireMethodName();
    r.log.operation = wire.str();
    r.log.extrinsic = req.op == Operation::InvokeMethod;
    r.log.nameSpace = req.nameSpace.getString().str();
    // The log shows the class name if the request has one, otherwise the path of its target, which
    // for ModifyInstance lies inside the instance that was sent.
    r.log.object = req.className.isNull() ? (req.op == Operation::ModifyInstance
                                                 ? req.modifiedInstance.getPath().toString().str()
                                                 : req.objectName.toString().str())
                                          : req.className.getString().str();
    logParams(req, r.log);

    // DSP0200: the headers must say what the body says.
    bool headersOk = String::equalNoCase(String(in.cimMethod), wire);
    if (headersOk && req.op != Operation::InvokeMethod) {
        // For an intrinsic operation CIMObject holds just the namespace, so nothing else is
        // compared.
        headersOk = String::equalNoCase(String(CimXml::percentDecode(in.cimObject)), req.nameSpace.getString());
    } else if (headersOk) {
        // An extrinsic call names its target in CIMObject: the same object
        // (namespace, class and keys) as the body's.
        try {
            CIMObjectPath h(String(CimXml::percentDecode(in.cimObject)));
            // The body's path is copied and given the request's namespace, so that both sides are
            // complete when they are compared. A header that does not parse as a path counts as a
            // mismatch.
            CIMObjectPath body = req.objectName;
            body.setNameSpace(req.nameSpace);
            headersOk = h.getNameSpace() == req.nameSpace && normalPath(h) == normalPath(body);
        } catch (const Exception&) {
            headersOk = false;
        }
    }
    if (!headersOk) {
        r.status = 400;
        r.cimError = "header-mismatch";
        return r;
    }
    // Set only once the checks above have passed; the refusals before it all return without
    // setting it.
    r.dispatched = true;

    CimXml::Response resp;
    std::string className = req.className.getString().str();
    CIMObjectPath target = req.op == Operation::ModifyInstance ? req.modifiedInstance.getPath() : req.objectName;
    // Operations on an instance and method calls carry no class name of their own, so the class of
    // the target path is used to match fault rules.
    if (className.empty()) className = target.getClassName().getString().str();
    // Reads the repository through withRepository, because handle itself holds no lock here. If
    // the namespace or class is unknown, only an equal name matches, so a rule can still apply to
    // a class that does not exist.
    auto isA = [&](const std::string& cls, const std::string& ancestor) {
        return withRepository([&](Repository& repo) {
            if (repo.hasNamespace(req.nameSpace) && repo.findClass(req.nameSpace, CIMName(cls)))
                return repo.isA(req.nameSpace, CIMName(cls), CIMName(ancestor));
            return String::equalNoCase(String(cls), String(ancestor));
        });
    };
    // Compares normalized paths, so differences in spelling that normalPath removes do not matter.
    // The first argument is not needed, as the parsed target is at hand, and a rule path that does
    // not parse matches nothing.
    auto samePath = [&](const std::string&, const std::string& rulePath) {
        try {
            return normalPath(target) == normalPath(CIMObjectPath(String(rulePath)));
        } catch (const Exception&) {
            return false;
        }
    };
    std::string targetText = target.getClassName().isNull() ? std::string() : target.toString().str();
    std::optional<CimErrorRule> rule = faults.takeRequestFault(wire.str(), className, targetText, isA, samePath);
    if (rule && rule->kind == FaultKind::Hold) {
        // Held before it runs (and before the provider's lock: the admin
        // interface and other clients go on), until the faults are cleared;
        // then run as any other request, marked in the log.
        faults.hold(kMaxRequestHold);
        r.log.fault = faultText(rule->kind, rule->code);
        // Without the rule the code below takes the ordinary way, streaming included. If a
        // scripted result then answers the call, its mark replaces the hold text in the log.
        rule.reset();
    }
    if (rule) {
        r.log.fault = faultText(rule->kind, rule->code);
        // kill and kill-before: the client's process is killed where a
        // host's process may die, just after or just before the provider
        // carried its request out; the connection then closes unanswered.
        r.kill = rule->kind == FaultKind::Kill || rule->kind == FaultKind::KillBefore;
        // Lost and Kill carry the request out before the connection closes, so the client gets no
        // answer although the change was made. KillBefore falls through to the next check and
        // changes nothing.
        if (rule->kind == FaultKind::Lost || rule->kind == FaultKind::Kill) {
            // Carried out in full (an enumeration too, not streamed), then
            // the transport closes the connection without the answer.
            resp = run(req, in.host);
            // The client never sees this status, but the log still shows how the operation ended.
            if (resp.isError) r.log.cimStatus = resp.errorCode;
            r.drop = true;
            r.status = 0;
            return r;
        }
        if (rule->kind != FaultKind::CimError) {
            // Not run: the transport closes the connection or answers the status.
            r.drop = rule->kind == FaultKind::Drop || r.kill;
            // Status 0 goes together with drop, when no HTTP answer is sent. The remaining kinds
            // answer with the rule's code as the HTTP status.
            r.status = r.drop ? 0 : static_cast<int>(rule->code);
            return r;
        }
        const auto code = static_cast<CIMStatusCode>(rule->code);
        // The operation is not run. The error takes the same way out as a real one, through the
        // log and the encoding below.
        resp = CimXml::errorResponse(req, code,
                                     rule->description.empty() ? cimStatusCodeToString(code) : String(rule->description));
    } else if (in.sink && options().lowerCaseNames == 0 &&
               (req.op == Operation::EnumerateInstances || req.op == Operation::Associators ||
                req.op == Operation::References)) {
        // Streaming is limited to operations that return objects, and to answers without
        // lowerCaseNames, which needs the complete response to work on. When this returns true, r
        // goes back as it stands; otherwise resp is encoded below like any other answer.
        if (enumerateStreamed(req, in, r, resp)) return r;
    } else {
        // The mark belongs to the thread, not to the request, so one left by an earlier request
        // would be logged for this one.
        t_resultMark.clear();
        resp = run(req, in.host);
        // A call a scripted result answered is marked like an injected fault.
        if (!t_resultMark.empty()) r.log.fault = t_resultMark;
        t_resultMark.clear();
        lowerCaseNames(resp, options().lowerCaseNames);
    }
    if (resp.isError) {
        r.log.cimStatus = resp.errorCode;
        // Must happen before encoding, because a description that quotes control characters from
        // the client could not be written as XML.
        resp.errorDescription = printable(resp.errorDescription);
    }
    try {
        r.body = CimXml::encodeResponse(resp);
    } catch (const std::exception& e) {
        // Something the codec cannot write (a handler's value, or a name the
        // client sent): a provider failure, or a refusal when even that fails.
        r.log.cimStatus = CIM_ERR_FAILED;
        try {
            r.body = encodeError(req.messageId.str(), wire.str(), req.op, CIM_ERR_FAILED, String(e.what()));
        } catch (const std::exception&) {
            r.status = 400;
            r.cimError = "request-not-valid";
            // A refusal by status must not carry a body.
            r.body.clear();
        }
    }
    return r;
}

// Brings every Pegasus or standard exception of the operation back as an error response.
// CIMException keeps its own status code, while the others become CIM_ERR_FAILED.
CimXml::Response Provider::run(const CimXml::Request& req, const std::string& host) {
    // Counted in flight from here to the answer; a hold waits before the lock.
    std::optional<MethodProbe::Call> probed;
    if (req.op == Operation::InvokeMethod) probed.emplace(probe_, req.methodName.getString().str());
    try {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The namespace copied now if a checkpoint shares it: every pointer
        // the operation takes is into the copy it changes.
        repo_.own(req.nameSpace);
        // The order counts: the namespace is made our own before anything takes pointers into it,
        // then the hook may change the repository, then copy states move on, and only then does
        // the operation read the result.
        if (before_) before_(repo_, req);
        // Reads of replica relations move their copy state along.
        replication_->observe(repo_, req, options_);
        return execute(req, host);
    } catch (const CIMException& e) {
        return CimXml::errorResponse(req, e.getCode(), e.getMessage());
    } catch (const Exception& e) {
        return CimXml::errorResponse(req, CIM_ERR_FAILED, e.getMessage());
    } catch (const std::exception& e) {
        // A method handler that fails in its own way is a provider failure.
        return CimXml::errorResponse(req, CIM_ERR_FAILED, String(e.what()));
    }
}

// Walks the associations of one object and calls visit once for each distinct result. Returns
// false, without any visit, when a filter class or the object is missing and the options ask for
// an empty answer instead of an error. For AssociatorNames the visited instance may be null. The
// caller must hold the mutex.
bool Provider::associated(const CimXml::Request& req, const String& host, const AssociatedVisitor& visit) {
    const CIMNamespaceName& ns = req.nameSpace;
    const bool assoc = req.op == Operation::Associators || req.op == Operation::AssociatorNames;
    const bool objects = req.op == Operation::Associators || req.op == Operation::References;
    for (const CIMName* c : {&req.assocClass, &req.resultClass}) {
        if (c->isNull() || repo_.findClass(ns, *c)) continue;
        // An option value of 0 means an empty answer; any other value is itself the CIM status
        // code to throw.
        if (options_.assocUnknownClassError == 0) return false;
        throw CIMException(static_cast<CIMStatusCode>(options_.assocUnknownClassError), "no class " + c->getString());
    }
    if (!repo_.findClass(ns, req.objectName.getClassName()) || !repo_.findInstance(ns, req.objectName)) {
        if (options_.assocMissingObjectError == 0) return false;
        throw CIMException(static_cast<CIMStatusCode>(options_.assocMissingObjectError),
                           "no instance " + req.objectName.toString());
    }
    const std::string source = normalPath(req.objectName);
    std::unordered_set<std::string> seen;
    for (const CIMInstance* a : repo_.allInstances(ns)) {
        if (!repo_.isAssociation(ns, a->getClassName())) continue;
        // The two families use their filters differently: for References ResultClass restricts the
        // association's class, while for Associators AssocClass does so and ResultClass restricts
        // the object at the far end.
        const CIMName& filterClass = assoc ? req.assocClass : req.resultClass;
        if (!filterClass.isNull() && !repo_.isA(ns, a->getClassName(), filterClass)) continue;
        for (Uint32 i = 0; i < a->getPropertyCount(); ++i) {
            const CIMProperty& role = a->getProperty(i);
            const CIMValue& rv = role.getValue();
            if (rv.getType() != CIMTYPE_REFERENCE || rv.isArray() || rv.isNull()) continue;
            if (!req.role.empty() && !String::equalNoCase(req.role, role.getName().getString())) continue;
            if (normalPath(rv.getReference(0)) != source) continue;
            if (!assoc) {
                // An association is reported once, even if two of its references point to the
                // source, hence the break after the first match.
                if (!seen.insert(normalPath(a->getPath())).second) break;
                CIMObjectPath named = fullPath(a->getPath(), host, ns);
                // Only the class name in the reported path changes; visit still gets the stored
                // instance. The lookup comes first, so a namespace without that class is
                // unaffected.
                if (options_.fujitsuGenericRelations && repo_.findClass(ns, CIMName("FUJITSU_StorageSynchronized")) &&
                    repo_.isA(ns, a->getClassName(), CIMName("FUJITSU_StorageSynchronized")))
                    named.setClassName(CIMName("CIM_StorageSynchronized"));
                visit(a, named);
                break;
            }
            for (Uint32 j = 0; j < a->getPropertyCount(); ++j) {
                // Skips the property, not the object it names. If an association refers to X
                // through both of its ends, the walk from X starts at one end, finds X at the
                // other and reports it.
                if (j == i) continue;
                const CIMProperty& far = a->getProperty(j);
                const CIMValue& fv = far.getValue();
                if (fv.getType() != CIMTYPE_REFERENCE || fv.isArray() || fv.isNull()) continue;
                if (!req.resultRole.empty() && !String::equalNoCase(req.resultRole, far.getName().getString()))
                    continue;
                CIMObjectPath t = fv.getReference(0);
                const CIMInstance* ti = repo_.findInstance(ns, t);
                // The class of the stored instance is preferred to the one written in the
                // reference. If no such instance exists, the reference's own class is all there is
                // to test against ResultClass, by name alone if the repository lacks that class.
                CIMName tc = ti ? ti->getClassName() : t.getClassName();
                if (!req.resultClass.isNull()) {
                    bool ok = repo_.findClass(ns, tc) ? repo_.isA(ns, tc, req.resultClass) : tc == req.resultClass;
                    if (!ok) continue;
                }
                if (objects && !ti) continue;  // a dangling reference has no object to show
                std::string id = normalPath(t);
                // An object reached through several associations, or by several references of one,
                // is reported only the first time.
                if (!seen.insert(id).second) continue;
                visit(ti, fullPath(ti ? ti->getPath() : t, host, ns));
            }
        }
    }
    return true;
}

// Runs one operation and returns its answer, or throws for any CIM error, which run converts.
// Relies on run for the lock and for the namespace being our own copy, since several cases change
// the repository directly.
CimXml::Response Provider::execute(const CimXml::Request& req, const std::string& hostText) {
    const CIMNamespaceName& ns = req.nameSpace;
    const String host(hostText);
    CimXml::Response resp;
    resp.op = req.op;
    resp.methodName = req.wireMethodName();
    resp.messageId = req.messageId;
    if (!repo_.hasNamespace(ns)) throw CIMException(CIM_ERR_INVALID_NAMESPACE, "no namespace " + ns.getString());
    // Absent flags count as false for the operations that return instances. GetClass reads the
    // same request fields with its own default of true.
    const bool iq = req.includeQualifiers.value_or(false);
    const bool ico = req.includeClassOrigin.value_or(false);
    const NameFilter wanted(req.propertyList);

    auto needClass = [&](const CIMName& cls) {
        if (cls.isNull() || !repo_.findClass(ns, cls))
            throw CIMException(CIM_ERR_INVALID_CLASS, "no class " + cls.getString());
    };
    // The return type must stay spelled out: without it the lambda would return a copy, and
    // ModifyInstance would change that copy instead of the stored instance.
    auto needInstance = [&](const CIMObjectPath& path) -> CIMInstance& {
        needClass(path.getClassName());
        CIMInstance* inst = repo_.findInstance(ns, path);
        if (!inst) throw CIMException(CIM_ERR_NOT_FOUND, "no instance " + path.toString());
        return *inst;
    };

    switch (req.op) {
    case Operation::GetClass: {
        const ClassDecl* decl = repo_.findClass(ns, req.className);
        if (!decl) throw CIMException(CIM_ERR_NOT_FOUND, "no class " + req.className.getString());
        // By default only what the class itself declares is shown. With LocalOnly false, inherited
        // properties and methods are included, and the properties carry their propagated mark.
        const bool local = req.localOnly.value_or(true);
        const bool quals = req.includeQualifiers.value_or(true);
        CIMClass c(decl->name, decl->superClass);
        if (quals) {
            if (repo_.isAssociation(ns, decl->name))
                c.addQualifier(CIMQualifier("Association", CIMValue(true),
                                            CIMFlavor(CIMFlavor::DISABLEOVERRIDE | CIMFlavor::TOSUBCLASS)));
            for (const auto& q : decl->qualifiers) c.addQualifier(q);
        }
        for (const EffectiveProperty& e : repo_.properties(ns, decl->name)) {
            if ((local && e.propagated) || !wanted.has(e.decl.name)) continue;
            CIMProperty p(e.decl.name, CIMValue(e.decl.type, e.decl.isArray), 0, e.decl.referenceClass,
                          ico ? e.origin : CIMName(), e.propagated);
            if (quals) {
                if (e.decl.key)
                    p.addQualifier(CIMQualifier("Key", CIMValue(true),
                                                CIMFlavor(CIMFlavor::DISABLEOVERRIDE | CIMFlavor::TOSUBCLASS)));
                // Key was already added above from the declaration's key flag, so a Key among the
                // listed qualifiers is skipped instead of being added twice.
                for (const auto& q : e.decl.qualifiers)
                    if (!(q.getName() == CIMName("Key"))) p.addQualifier(q);
            }
            c.addProperty(p);
        }
        for (const MethodDecl& m : local ? decl->methods : repo_.methods(ns, decl->name)) {
            CIMMethod cm(m.name, m.returnType);
            for (const ParameterDecl& pd : m.parameters) {
                CIMParameter cp(pd.name, pd.type, pd.isArray, 0, pd.referenceClass);
                if (quals) {
                    if (pd.in) cp.addQualifier(CIMQualifier("IN", CIMValue(true), CIMFlavor(CIMFlavor::DISABLEOVERRIDE)));
                    if (pd.out) cp.addQualifier(CIMQualifier("OUT", CIMValue(true), CIMFlavor(CIMFlavor::DISABLEOVERRIDE)));
                }
                cm.addParameter(cp);
            }
            c.addMethod(cm);
        }
        resp.classDef = c;
        break;
    }
    case Operation::GetInstance: {
        // A read of a job is one poll of it.
        jobs_.observe(repo_, ns, req.objectName);
        const CIMInstance& inst = needInstance(req.objectName);
        resp.instances.append(present(inst, wanted, iq, ico, nullptr, fullPath(inst.getPath(), host, ns)));
        break;
    }
    case Operation::EnumerateInstances: {
        needClass(req.className);
        std::vector<CIMName> own;
        bool deep = req.deepInheritance.value_or(true);
        // The list holds all properties of the requested class, inherited ones included; only
        // those that subclasses add are cut off.
        if (!deep)
            for (const auto& e : repo_.properties(ns, req.className)) own.push_back(e.decl.name);
        for (const CIMInstance* inst : repo_.instancesOf(ns, req.className))
            resp.instances.append(present(*inst, wanted, iq, ico, deep ? nullptr : &own, inst->getPath()));
        break;
    }
    case Operation::EnumerateInstanceNames:
        needClass(req.className);
        for (const CIMInstance* inst : repo_.instancesOf(ns, req.className)) resp.names.append(inst->getPath());
        break;
    case Operation::Associators:
    case Operation::AssociatorNames:
    case Operation::References:
    case Operation::ReferenceNames: {
        const bool objects = req.op == Operation::Associators || req.op == Operation::References;
        // inst can be dereferenced for the object forms because associated skips dangling
        // references there. For the name forms it may be null, and only the path is used. An
        // ignored false result leaves the answer empty.
        associated(req, host, [&](const CIMInstance* inst, const CIMObjectPath& p) {
            if (objects) resp.objects.append(CIMObject(present(*inst, wanted, iq, ico, nullptr, p)));
            else resp.names.append(p);
        });
        break;
    }
    case Operation::ModifyInstance: {
        const CIMInstance& mod = req.modifiedInstance;
        CIMInstance& inst = needInstance(mod.getPath());
        std::vector<EffectiveProperty> decls = repo_.properties(ns, inst.getClassName());
        // Names to change: the list, or every property the client sent.
        std::vector<CIMName> names;
        if (req.propertyList.isNull()) {
            for (Uint32 i = 0; i < mod.getPropertyCount(); ++i) names.push_back(mod.getProperty(i).getName());
        } else {
            for (Uint32 i = 0; i < req.propertyList.size(); ++i) names.push_back(req.propertyList[i]);
        }
        // Check everything first, then change: nothing half-done.
        std::vector<std::pair<Uint32, CIMValue>> changes;
        for (const CIMName& n : names) {
            // The property must exist on the stored instance itself; a name that is only declared
            // in the class is refused.
            Uint32 at = PEG_NOT_FOUND;
            for (Uint32 i = 0; i < inst.getPropertyCount(); ++i)
                if (inst.getProperty(i).getName() == n) at = i;
            if (at == PEG_NOT_FOUND)
                throw CIMException(CIM_ERR_NO_SUCH_PROPERTY, "no property " + n.getString() + " in " +
                                                                  inst.getClassName().getString());
            const CIMProperty& cur = inst.getProperty(at);
            PropertyDecl decl;
            decl.name = cur.getName();
            decl.type = cur.getType();
            decl.isArray = cur.isArray();
            // The class declaration takes precedence; the type of the current value serves only
            // where the class does not declare the property.
            for (const auto& e : decls)
                if (e.decl.name == n) decl = e.decl;
            // Starts as null, and stays null for a name in the property list that the client sent
            // no value for. With the list A, B and only A sent, B is set to null.
            CIMValue nv(decl.type, decl.isArray);
            for (Uint32 i = 0; i < mod.getPropertyCount(); ++i)
                if (mod.getProperty(i).getName() == n) nv = repo_.coerce(ns, decl, mod.getProperty(i).getValue());
            // A key sent with its present value is accepted, so a client may return a whole
            // instance it has read before.
            if (decl.key && !(nv == cur.getValue()))
                throw CIMException(CIM_ERR_INVALID_PARAMETER, "key " + n.getString() + " cannot change");
            changes.emplace_back(at, nv);
        }
        // The indexes are still valid, because nothing between the check and this loop adds or
        // removes a property.
        for (auto& c : changes) inst.getProperty(c.first).setValue(c.second);
        break;
    }
    case Operation::DeleteInstance:
        // Called only for its exceptions, so that a missing class and a missing instance give
        // their own status codes.
        needInstance(req.objectName);
        repo_.deleteInstance(ns, req.objectName);
        break;
    case Operation::InvokeMethod: {
        const CIMObjectPath& obj = req.objectName;
        if (!repo_.findClass(ns, obj.getClassName()))
            throw CIMException(CIM_ERR_NOT_FOUND, "no class " + obj.getClassName().getString());
        // A path without keys addresses the class itself, so an instance is required only when
        // keys were sent.
        if (obj.getKeyBindings().size() > 0 && !repo_.findInstance(ns, obj))
            throw CIMException(CIM_ERR_NOT_FOUND, "no instance " + obj.toString());
        std::optional<JobScript> scriptedJob;
        std::optional<ScriptedResult::JobParam> scriptedJobParam;
        // Asked for only after the target has been checked, so a call on an unknown class or
        // instance does not use up a scripted result or its countdown.
        if (auto r = takeResult(ns, obj.getClassName(), req.methodName)) {
            t_resultMark = resultMark(*r);
            if (r->handler) {
                scriptedJobParam = r->jobParam;
                // The handler acts; its job ends as the result says.
                scriptedJob = r->job ? *r->job : JobScript{};
            } else {
                MethodResult result = scripted(*r, ns);
                resp.hasReturnValue = true;
                resp.returnValue = result.returnValue;
                resp.outParameters = result.out;
                break;
            }
        }
        const MethodHandler* handler = nullptr;
        // The first class in the chain with a handler wins, so a handler further along the chain
        // is not reached. addMethod keeps class and method pairs unique, so the inner loop finds
        // at most one.
        for (const CIMName& c : repo_.classChain(ns, obj.getClassName())) {
            for (const auto& m : methods_)
                if (m.className == c && m.method == req.methodName) handler = &m.handler;
            if (handler) break;
        }
        if (!handler) {
            // A method that the class declares but nothing implements gets a different status from
            // one the class does not know.
            bool declared = false;
            for (const auto& m : repo_.methods(ns, obj.getClassName())) declared = declared || m.name == req.methodName;
            throw CIMException(declared ? CIM_ERR_METHOD_NOT_AVAILABLE : CIM_ERR_METHOD_NOT_FOUND,
                               "no method " + req.methodName.getString() + " for " + obj.getClassName().getString());
        }
        MethodContext ctx{repo_, ns, obj, req.methodName, req.inParameters, hostText, &jobs_, options_, replication_.get(), scriptedJob};
        // Calling through the pointer would fail if addMethod made methods_ grow during the call,
        // as the function being run would then have moved.
        MethodHandler h = *handler;  // the handler may register others
        MethodResult result = h(ctx);
        if (scriptedJobParam && *scriptedJobParam != ScriptedResult::JobParam::Reference) {
            // The handler's job goes back as the scripted result says: as
            // its path text, or not at all.
            Array<CIMParamValue> out;
            for (Uint32 i = 0; i < result.out.size(); ++i) {
                const CIMParamValue& p = result.out[i];
                // Only a single, non-null reference named Job is treated specially; all other
                // output parameters pass unchanged and in their order.
                if (!String::equalNoCase(p.getParameterName(), "Job") || p.getValue().getType() != CIMTYPE_REFERENCE ||
                    p.getValue().isArray() || p.getValue().isNull()) {
                    out.append(p);
                    continue;
                }
                // As text the job appears under the same name with its path as a string. In the
                // remaining case nothing is appended, and the job runs without the answer naming
                // it.
                if (*scriptedJobParam == ScriptedResult::JobParam::Text) {
                    CIMObjectPath job;
                    p.getValue().get(job);
                    out.append(CIMParamValue("Job", CIMValue(job.toString()), true));
                }
            }
            result.out = out;
        }
        resp.hasReturnValue = true;
        resp.returnValue = result.returnValue;
        resp.outParameters = result.out;
        break;
    }
    }
    return resp;
}

}  // namespace smissim
