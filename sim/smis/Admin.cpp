/*
 * Carries out one administrative request on a running SimServer and returns an HTTP status with a
 * body, JSON in most cases and plain text for change reports and repository dumps. runAdmin picks
 * the resource by path, then the action by method, and works directly on the server's log,
 * counters, fault plan and provider. Small field readers check the request's JSON and throw
 * std::invalid_argument on bad input, which runAdmin's outer handlers turn into a 400 answer.
 * Requests that set several things at once, such as faults, options and scripted results, are read
 * and checked in full before the first change, so a refused one leaves the server as it was.
 */
#include <smissim/Admin.h>

#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Replication.h>
#include <smissim/Server.h>
#include <smissim/Twin.h>

namespace smissim {

using nlohmann::json;

json toJson(const LoggedRequest& e) {
    // Started as an explicit array so that a request without parameters is reported as [] and not
    // as null.
    json params = json::array();
    for (const auto& p : e.params)
        params.push_back({{"name", p.name},
                          {"type", p.type},
                          {"isArray", p.isArray},
                          {"isNull", p.isNull},
                          {"value", p.value}});
    return {{"sequence", e.sequence},   {"connection", e.connection}, {"operation", e.operation},
            {"extrinsic", e.extrinsic}, {"namespace", e.nameSpace},  {"object", e.object},
            {"params", params},         {"httpStatus", e.httpStatus}, {"cimStatus", e.cimStatus},
            {"fault", e.fault}};
}

json toJson(const Counters& c) {
    return {{"connections", c.connections}, {"requests", c.requests}, {"cimRequests", c.cimRequests}};
}

namespace {

// Builds the answer shared by GET, POST and DELETE on /admin/faults, so a client sees the
// resulting state after a change too. The held count is a separate argument because it comes from
// FaultPlan::held() and is not part of the state snapshot. In each rule "after" is the number of
// matching requests still let through and "count" is what remains of the rule, so both are current
// values rather than an echo of what was posted.
json faultsJson(const FaultState& s, int held) {
    json rules = json::array();
    for (const auto& r : s.cimErrors)
        rules.push_back({{"fault", faultText(r.kind, r.code)},
                         {"code", r.code},
                         {"after", r.skip},
                         {"description", r.description},
                         {"operation", r.operation},
                         {"class", r.className},
                         {"path", r.path},
                         {"count", r.remaining}});
    return {{"refuseConnections", s.refuseConnections},
            {"httpError", {{"status", s.httpErrorStatus}, {"count", s.httpErrorRemaining}}},
            {"unauthorized", {{"count", s.unauthorizedRemaining}}},
            {"delay", {{"ms", s.delay.count()}, {"count", s.delayRemaining}}},
            {"drop", {{"count", s.dropRemaining}}},
            {"cimError", rules},
            {"held", held}};
}

// Reads an optional integer within lo..hi, both ends included. The default is returned without a
// range check, and callers use this to detect a missing field: "at" defaults to 0 with a lower
// bound of 1, and "state" to -1 with a lower bound of 0. Since contains() is false for a value
// that is not an object, such a value also yields the default.
int intField(const json& o, const char* name, int dflt, int lo, int hi) {
    if (!o.contains(name)) return dflt;
    const json& v = o.at(name);
    // Stricter than a plain conversion: 1.0, true and "1" are all refused, because none of them is
    // stored as a JSON integer.
    if (!v.is_number_integer()) throw std::invalid_argument(std::string(name) + " must be an integer");
    // Read in a wider type than int so that the range test sees the real number. 3000000000, for
    // example, is refused as out of range instead of being narrowed first.
    auto n = v.get<long long>();
    if (n < lo || n > hi) throw std::invalid_argument(std::string(name) + " is out of range");
    return static_cast<int>(n);
}

// An absent field and an empty string give the same result, so a caller that must tell them apart
// has to ask contains() itself, as the twin request does for "twin".
std::string strField(const json& o, const char* name) {
    if (!o.contains(name)) return {};
    if (!o.at(name).is_string()) throw std::invalid_argument(std::string(name) + " must be a string");
    return o.at(name).get<std::string>();
}

// Callers test contains() first, since at() throws on a missing key. The result is a reference
// into o, so o must outlive it.
const json& objField(const json& o, const char* name) {
    const json& v = o.at(name);
    if (!v.is_object()) throw std::invalid_argument(std::string(name) + " must be an object");
    return v;
}

// Works in two phases: the whole body is read into a local plan, with any error thrown on the way,
// and only then is the plan applied to the server. A body with a good "drop" and a bad "delay"
// therefore changes nothing. Keep new checks above the point where server.faults() is fetched.
void applyFaults(SimServer& server, const json& j) {
    if (!j.is_object()) throw std::invalid_argument("the body must be a JSON object");
    static const char* known[] = {"httpError", "unauthorized", "delay", "drop", "cimError",
                                  "faultAt", "refuseConnections"};
    // A misspelt fault name is an error rather than being ignored, so a test cannot go on
    // believing that it set a fault. A new fault needs its key in the known list as well as its
    // own block below.
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* k : known) ok = ok || it.key() == k;
        if (!ok) throw std::invalid_argument("unknown fault: " + it.key());
    }
    // Validate everything before changing anything.
    struct Plan {
        // Here -1 means that the fault was not in the request. Zero cannot serve for that, because
        // a count of 0 and a delay of 0 ms are valid values which must still reach the fault plan.
        int httpStatus = 0, httpCount = 0, unauthorized = -1, delayMs = -1, delayCount = 1, drop = -1;
        bool hasHttp = false;
        std::optional<CimErrorRule> rule, at;
        std::optional<bool> refuse;
    } p;
    if (j.contains("httpError")) {
        const json& o = objField(j, "httpError");
        p.hasHttp = true;
        // An empty object is enough to ask for the common case: {"httpError": {}} plans status 503
        // for one request. Only error statuses, 400 to 599, are accepted.
        p.httpStatus = intField(o, "status", 503, 400, 599);
        p.httpCount = intField(o, "count", 1, 0, 1000000);
    }
    if (j.contains("unauthorized"))
        p.unauthorized = intField(objField(j, "unauthorized"), "count", 1, 0, 1000000);
    if (j.contains("delay")) {
        const json& o = objField(j, "delay");
        p.delayMs = intField(o, "ms", 0, 0, 600000);
        // Unlike the counts of httpError, unauthorized and drop, this one may be -1, as may the
        // count of a cimError rule. The value is handed on unchanged.
        p.delayCount = intField(o, "count", 1, -1, 1000000);
    }
    if (j.contains("drop")) p.drop = intField(objField(j, "drop"), "count", 1, 0, 1000000);
    if (j.contains("cimError")) {
        const json& o = objField(j, "cimError");
        CimErrorRule r;
        r.code = static_cast<std::uint32_t>(intField(o, "code", 1, 1, 1000));
        r.description = strField(o, "description");
        r.operation = strField(o, "operation");
        r.className = strField(o, "class");
        r.path = strField(o, "path");
        r.remaining = intField(o, "count", 1, -1, 1000000);
        p.rule = r;
    }
    if (j.contains("faultAt")) {
        // The at-th matching request from now fails once, as "kind" says.
        const json& o = objField(j, "faultAt");
        CimErrorRule r;
        parseFault(strField(o, "kind"), r.kind, r.code);
        // Turns the 1-based position into a number of requests to skip: "at": 3 gives 2, "at": 1
        // gives 0. A missing "at" takes the default 0 and becomes -1, which the next line refuses;
        // an explicit 0 is already refused by intField.
        r.skip = intField(o, "at", 0, 1, 1000000) - 1;
        if (r.skip < 0) throw std::invalid_argument("faultAt needs at (1 or more)");
        r.operation = strField(o, "operation");
        r.className = strField(o, "class");
        r.path = strField(o, "path");
        p.at = r;
    }
    if (j.contains("refuseConnections")) {
        if (!j.at("refuseConnections").is_boolean())
            throw std::invalid_argument("refuseConnections must be true or false");
        // Kept as an optional so that an explicit false, which turns refusal off, differs from an
        // absent field, which leaves the current setting alone.
        p.refuse = j.at("refuseConnections").get<bool>();
    }
    // From here on the server is changed. The request's JSON has been read completely, so none of
    // the format or range errors above can still occur halfway through.
    FaultPlan& f = server.faults();
    if (p.hasHttp) f.failHttp(p.httpStatus, p.httpCount);
    if (p.unauthorized >= 0) f.unauthorized(p.unauthorized);
    if (p.delayMs >= 0) f.delay(std::chrono::milliseconds(p.delayMs), p.delayCount);
    if (p.drop >= 0) f.drop(p.drop);
    if (p.rule) f.addCimError(*p.rule);
    // faultAt takes the 1-based position again, so the 1 subtracted while reading is added back: a
    // skip of 2 is passed as 3.
    if (p.at) f.faultAt(p.at->skip + 1, p.at->kind, p.at->code, p.at->operation, p.at->className, p.at->path);
    if (p.refuse) server.setRefuseConnections(*p.refuse);
}

// Whatever reached the log is valid text; a byte that is not still becomes
// U+FFFD rather than a failed answer.
AdminReply reply(int status, const json& j) {
    // The indent of -1 gives compact output on a single line, and the false leaves valid non-ASCII
    // text as UTF-8 instead of escaping it.
    return AdminReply{status, j.dump(-1, ' ', false, json::error_handler_t::replace)};
}

}  // namespace

// Each resource branch returns as soon as it has handled a method. A known path whose method no
// branch took falls out of the chain to the 405 at its end, while an unknown path gets 404. Errors
// are thrown from any depth and become answers in the catch clauses, so the branches need no error
// paths of their own for malformed input.
AdminReply runAdmin(SimServer& server, const std::string& method, const std::string& path,
                    const std::string& body) {
    try {
        if (path == "/admin/log") {
            if (method == "GET") {
                json list = json::array();
                for (const auto& e : server.log().entries()) list.push_back(toJson(e));
                return reply(200, {{"requests", list}});
            }
            if (method == "DELETE") {
                server.log().clear();
                return reply(200, json::object());
            }
        } else if (path == "/admin/counters") {
            if (method == "GET") return reply(200, toJson(server.counters()));
            if (method == "DELETE") {
                server.resetCounters();
                return reply(200, json::object());
            }
        } else if (path == "/admin/faults") {
            if (method == "GET") return reply(200, faultsJson(server.faults().state(), server.faults().held()));
            if (method == "POST") {
                // A parse error throws json::exception before applyFaults is reached, so malformed
                // text leaves the current faults in place.
                json j = json::parse(body);
                applyFaults(server, j);
                return reply(200, faultsJson(server.faults().state(), server.faults().held()));
            }
            if (method == "DELETE") {
                // Clearing the plan is only one of three steps: delays are released, and refusal
                // of connections is switched off through the server, which is also where
                // applyFaults switches it on. The state returned is read after all three.
                server.faults().clear();
                server.releaseDelays();
                server.setRefuseConnections(false);
                return reply(200, faultsJson(server.faults().state(), server.faults().held()));
            }
        } else if (path == "/admin/checkpoint" || path == "/admin/rollback") {
            if (method != "POST") return reply(405, {{"error", "method not allowed"}});
            // An optional body {"name": NAME} keeps several checkpoints apart.
            std::string name;
            // No body, a JSON null and {} all leave the name empty, which selects the default
            // checkpoint. The length limit counts bytes, as std::string::size() does.
            if (!body.empty()) {
                const json j = json::parse(body);
                if (!j.is_object() && !j.is_null()) throw std::invalid_argument("the body must be a JSON object");
                if (j.is_object()) {
                    for (auto it = j.begin(); it != j.end(); ++it)
                        if (it.key() != "name") throw std::invalid_argument("unknown field: " + it.key());
                    if (j.contains("name")) name = strField(j, "name");
                }
                if (name.size() > 64) throw std::invalid_argument("a checkpoint name of at most 64 characters");
            }
            // Only a rollback can fail here, when no checkpoint exists under that name; this is a
            // conflict with the server's state rather than a bad request, hence 409 and not 400.
            if (path == "/admin/checkpoint") server.checkpoint(name);
            else if (!server.rollback(name)) return reply(409, {{"error", "no checkpoint was taken"}});
            return reply(200, json::object());
        } else if (path == "/admin/changes") {
            // {"namespace": NS, "name": NAME (optional: the default checkpoint)}: what changed in the
            // namespace since that checkpoint (Provider::changesSince), as text.
            if (method != "POST") return reply(405, {{"error", "method not allowed"}});
            // Unlike checkpoint and rollback, this request needs a body, because the namespace is
            // required. An empty one fails to parse and is answered with 400.
            const json j = json::parse(body);
            if (!j.is_object()) throw std::invalid_argument("the body must be a JSON object");
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != "namespace" && it.key() != "name") throw std::invalid_argument("unknown field: " + it.key());
            const std::string ns = strField(j, "namespace"), name = strField(j, "name");
            if (ns.empty() || ns.size() > 4096) throw std::invalid_argument("namespace must be a text of 1 to 4096 characters");
            if (name.size() > 64) throw std::invalid_argument("a checkpoint name of at most 64 characters");
            Pegasus::CIMNamespaceName nsName;
            // Pegasus::Exception does not derive from std::exception, so the handlers at the end
            // of runAdmin would not catch it. It is translated here into an invalid_argument and
            // thus into a 400.
            try {
                nsName = Pegasus::CIMNamespaceName(Pegasus::String(ns));
            } catch (const Pegasus::Exception&) {
                throw std::invalid_argument("bad namespace " + ns);
            }
            // An empty optional means that there is no such checkpoint and gives 409. A checkpoint
            // with no changes since is a different case, in which the optional holds a text.
            std::optional<std::string> text = server.provider().changesSince(name, nsName);
            if (!text) return reply(409, {{"error", "no checkpoint was taken" + (name.empty() ? "" : " as " + name)}});
            // The text is the body itself and does not pass through reply(), so it is not quoted
            // or escaped as JSON.
            return AdminReply{200, std::move(*text)};
        } else if (path == "/admin/fixtures") {
            if (method == "POST") {
                // One more fixture document, added to what is loaded.
                json loaded = json::array();
                // A runtime_error from the loader is caught here because the outer handlers would
                // report it as a 500, whereas a fixture document that cannot be loaded is the
                // client's mistake and is answered with 400.
                try {
                    for (const auto& l : loadFixtureText(server.provider(), body, "(admin)"))
                        loaded.push_back({{"namespace", l.nameSpace}, {"classes", l.classes}, {"instances", l.instances}});
                } catch (const std::runtime_error& e) {
                    return reply(400, {{"error", e.what()}});
                }
                return reply(200, {{"loaded", loaded}});
            }
        } else if (path == "/admin/options") {
            // Works on a copy of the options. A POST edits the copy and installs it with
            // setOptions only after every field has been accepted, so a bad field leaves the
            // active options unchanged. A GET skips the editing, and both end in the same listing.
            ProviderOptions o = server.provider().options();
            if (method == "POST") {
                json j = json::parse(body);
                if (!j.is_object()) throw std::invalid_argument("the body must be a JSON object");
                // The accepted names are written out here, again where each is read, and once more
                // in the answer. A new option has to be added in all three places.
                for (auto it = j.begin(); it != j.end(); ++it)
                    if (it.key() != "assocUnknownClassError" && it.key() != "assocMissingObjectError" &&
                        it.key() != "jobPolls" && it.key() != "hardwareIdCollectionName" &&
                        it.key() != "omitTheElement" && it.key() != "copyPolls" &&
                        it.key() != "fujitsuGenericRelations" && it.key() != "lowerCaseNames")
                        throw std::invalid_argument("unknown option: " + it.key());
                if (j.contains("hardwareIdCollectionName")) {
                    const json& name = j["hardwareIdCollectionName"];
                    if (!name.is_string() || name.get<std::string>().size() > 1024)
                        throw std::invalid_argument("hardwareIdCollectionName must be a text");
                    o.hardwareIdCollectionName = name.get<std::string>();
                }
                // The current value is passed as the default, here and for the other numeric
                // options, so a field left out of the request keeps its setting. {"jobPolls": 3}
                // changes only jobPolls.
                o.assocUnknownClassError =
                    static_cast<std::uint32_t>(intField(j, "assocUnknownClassError", static_cast<int>(o.assocUnknownClassError), 0, 1000));
                o.assocMissingObjectError =
                    static_cast<std::uint32_t>(intField(j, "assocMissingObjectError", static_cast<int>(o.assocMissingObjectError), 0, 1000));
                o.jobPolls = static_cast<std::uint32_t>(intField(j, "jobPolls", static_cast<int>(o.jobPolls), 0, 1000000));
                if (j.contains("omitTheElement")) {
                    const json& omit = j["omitTheElement"];
                    // Both JSON spellings are taken, true or false as well as 1 or 0. Any other
                    // type or number is refused by intField.
                    if (omit.is_boolean()) o.omitTheElement = omit.get<bool>();
                    else o.omitTheElement = intField(j, "omitTheElement", 0, 0, 1) != 0;
                }
                o.copyPolls = static_cast<std::uint32_t>(intField(j, "copyPolls", static_cast<int>(o.copyPolls), 0, 1000000));
                o.fujitsuGenericRelations =
                    intField(j, "fujitsuGenericRelations", o.fujitsuGenericRelations ? 1 : 0, 0, 1) != 0;
                o.lowerCaseNames =
                    static_cast<std::uint32_t>(intField(j, "lowerCaseNames", static_cast<int>(o.lowerCaseNames), 0, 2));
                server.provider().setOptions(o);
            } else if (method != "GET") {
                return reply(405, {{"error", "method not allowed"}});
            }
            return reply(200, {{"assocUnknownClassError", o.assocUnknownClassError},
                               {"assocMissingObjectError", o.assocMissingObjectError},
                               {"jobPolls", o.jobPolls},
                               {"hardwareIdCollectionName", o.hardwareIdCollectionName},
                               {"omitTheElement", o.omitTheElement},
                               {"copyPolls", o.copyPolls},
                               {"fujitsuGenericRelations", o.fujitsuGenericRelations ? 1 : 0},
                               {"lowerCaseNames", o.lowerCaseNames}});
        } else if (path == "/admin/replication") {
            // {"show": NS, "text": bool} | {"dump": NS} | {"write": {namespace, volume, content}}
            // | {"syncState": {namespace, source, target, state, copyRate}}
            // | {"recreate": {namespace, volume}}
            if (method != "POST") return reply(405, {{"error", "method not allowed"}});
            // The keys are tried in the order dump, show, write, syncState, recreate, and the
            // first one present decides. A body with several of them carries out only that one.
            const json j = json::parse(body);
            if (!j.is_object() || j.size() == 0) throw std::invalid_argument("the body must be a JSON object");
            // Stricter than strField: the field must be present, and o itself may be a value that
            // is not an object, which is refused with the same message. This lets the callers pass
            // j.at("write") and the like without checking its type.
            auto textOf = [](const json& o, const char* name) {
                if (!o.is_object() || !o.contains(name) || !o.at(name).is_string() || o.at(name).get<std::string>().size() > 4096)
                    throw std::invalid_argument(std::string(name) + " must be a text of at most 4096 characters");
                return o.at(name).get<std::string>();
            };
            auto nameSpace = [](const std::string& ns) {
                try {
                    return Pegasus::CIMNamespaceName(Pegasus::String(ns));
                } catch (const Pegasus::Exception&) {
                    throw std::invalid_argument("bad namespace " + ns);
                }
            };
            Provider& provider = server.provider();
            if (j.contains("dump")) {
                // Every instance of the namespace in the repository's order, a
                // line each: its path, then each property as NAME=VALUE.
                const Pegasus::CIMNamespaceName ns = nameSpace(textOf(j, "dump"));
                std::string text = provider.withRepository([&](Repository& repo) {
                    // Without this test a misspelt namespace could be taken for an empty one. The
                    // exception leaves through withRepository and ends as a 400.
                    if (!repo.hasNamespace(ns)) throw std::invalid_argument("no namespace " + ns.getString().str());
                    std::string lines;
                    // Each line ends in a newline, the last one too, so a namespace without
                    // instances gives an empty body.
                    for (const Pegasus::CIMInstance* i : repo.allInstances(ns)) lines += dumpLine(*i) + "\n";
                    return lines;
                });
                return AdminReply{200, std::move(text)};
            }
            if (j.contains("show")) {
                const std::string ns = textOf(j, "show");
                const json shown = provider.withRepository(
                    [&](Repository& repo) { return provider.replication().show(repo, nameSpace(ns)); });
                // "text" is only a choice of format: anything but a true, including a value of the
                // wrong type, gives the JSON form.
                if (j.contains("text") && j.at("text").is_boolean() && j.at("text").get<bool>())
                    return AdminReply{200, ReplicationModel::showText(shown)};
                return reply(200, shown);
            }
            if (j.contains("write")) {
                const json& w = j.at("write");
                provider.withRepository([&](Repository& repo) {
                    provider.replication().write(repo, nameSpace(textOf(w, "namespace")), textOf(w, "volume"),
                                                 textOf(w, "content"));
                });
                return reply(200, json::object());
            }
            if (j.contains("syncState")) {
                const json& w = j.at("syncState");
                // The -1 lies outside the accepted range and so marks a missing state. It is also
                // the result when the value of "syncState" is not an object.
                const int state = intField(w, "state", -1, 0, 65535);
                if (state < 0) throw std::invalid_argument("state is missing");
                // Left empty when no copyRate is given, so that setSyncState can tell this from an
                // explicit rate of 0.
                std::optional<std::uint16_t> rate;
                if (w.contains("copyRate")) rate = static_cast<std::uint16_t>(intField(w, "copyRate", 0, 0, 100));
                provider.withRepository([&](Repository& repo) {
                    repo.own(nameSpace(textOf(w, "namespace")));  // copied before any pointer into it is taken
                    provider.replication().setSyncState(repo, nameSpace(textOf(w, "namespace")), textOf(w, "source"),
                                                        textOf(w, "target"), static_cast<std::uint16_t>(state), rate);
                });
                return reply(200, json::object());
            }
            if (j.contains("recreate")) {
                const json& w = j.at("recreate");
                const std::string name = provider.withRepository([&](Repository& repo) {
                    // Needed before recreate for the same reason as before setSyncState above:
                    // pointers into the namespace must be taken only after it has been copied.
                    repo.own(nameSpace(textOf(w, "namespace")));
                    return provider.replication().recreate(repo, nameSpace(textOf(w, "namespace")), textOf(w, "volume"));
                });
                return reply(200, {{"name", name}});
            }
            throw std::invalid_argument("one of show, write, syncState, recreate");
        } else if (path == "/admin/twin") {
            // {"namespace": NS, "system": NAME, "twin": NAME (optional), "after": true (optional:
            // the twin enumerated after the others, not first), "class": CLASS (optional: the
            // twin system's class; the twin's Name then defaults to the system's)}
            if (method != "POST") return reply(405, {{"error", "method not allowed"}});
            const json j = json::parse(body);
            if (!j.is_object()) throw std::invalid_argument("the body must be a JSON object");
            for (auto it = j.begin(); it != j.end(); ++it)
                if (it.key() != "namespace" && it.key() != "system" && it.key() != "twin" && it.key() != "after" &&
                    it.key() != "class")
                    throw std::invalid_argument("unknown field: " + it.key());
            const std::string ns = strField(j, "namespace"), system = strField(j, "system");
            const std::string twinClass = j.contains("class") ? strField(j, "class") : std::string();
            // The twin's name is the given one if present. Otherwise it depends on the class: with
            // a twin class the system's own name is reused, without one defaultTwinName derives a
            // name from it.
            const std::string twin =
                j.contains("twin") ? strField(j, "twin") : twinClass.empty() ? defaultTwinName(system) : system;
            Pegasus::CIMNamespaceName name;
            try {
                name = Pegasus::CIMNamespaceName(Pegasus::String(ns));
            } catch (const Pegasus::Exception&) {
                throw std::invalid_argument("bad namespace " + ns);
            }
            // Checked first so that a wrong type is reported in these words; j.value() would
            // otherwise throw a json::exception, which is reported as bad JSON.
            if (j.contains("after") && !j["after"].is_boolean()) throw std::invalid_argument("after must be true or false");
            const bool after = j.value("after", false);
            // The request says "after" while the argument means "first", hence the negation.
            // Leaving "after" out puts the twin first.
            const auto pairs = twinSystem(server.provider(), name, system, twin, !after, twinClass);
            json list = json::array();
            for (const auto& p : pairs) list.push_back(twinLine(p));
            return reply(200, {{"twin", twin}, {"lines", list}});
        } else if (path == "/admin/results") {
            if (method == "POST") {
                // One result or a list of them, all checked before any is queued.
                json j = json::parse(body);
                std::vector<ScriptedResult> add;
                // Conversion throws on a bad entry while the results are still in the local
                // vector, so a list with one bad entry queues none of them.
                if (j.is_array()) {
                    if (j.size() > 1000) throw std::invalid_argument("too many results at once");
                    for (const json& r : j) add.push_back(scriptedResultFromJson(r));
                } else {
                    add.push_back(scriptedResultFromJson(j));
                }
                // The limit counts what is already waiting: with 9500 queued, a request with 600
                // more is refused as a whole, not filled up to 10000.
                if (server.provider().queuedResults().size() + add.size() > 10000)
                    throw std::invalid_argument("the result queue holds at most 10000 results");
                for (auto& r : add) server.provider().queueResult(std::move(r));
            } else if (method == "DELETE") {
                server.provider().clearResults();
            } else if (method != "GET") {
                return reply(405, {{"error", "method not allowed"}});
            }
            // Reached by GET, POST and DELETE alike. The queue is read again after any change, so
            // the answer shows the results still waiting, which is an empty list after DELETE.
            json list = json::array();
            for (const auto& r : server.provider().queuedResults()) list.push_back(toJson(r));
            return reply(200, {{"results", list}});
        } else {
            return reply(404, {{"error", "no such admin resource: " + path}});
        }
        // Reached when the path is known but its branch did not handle the method, for example PUT
        // on /admin/log.
        return reply(405, {{"error", "method not allowed"}});
    } catch (const json::exception& e) {
        return reply(400, {{"error", std::string("bad JSON: ") + e.what()}});
    } catch (const std::invalid_argument& e) {
        return reply(400, {{"error", e.what()}});
    } catch (const std::exception& e) {
        return reply(500, {{"error", e.what()}});
    }
}

}  // namespace smissim
