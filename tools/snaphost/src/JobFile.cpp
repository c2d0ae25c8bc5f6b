/*
 * Turns the JSON text of a job into a checked Job, or throws JobError with the path of the field
 * at fault. loadJob reads the file through readRegularFile and hands the text to parseJob, which
 * wraps parseDocument; that one walks the top level and passes subtrees to the parsers for
 * snapshots, the host and SMI-S providers. Small helpers check type, length and range before a
 * value is stored, and absent optional fields keep the defaults of the structs. The order within
 * parseDocument matters, because later fields are checked against earlier ones.
 */
#include "JobFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Shown.h"

namespace snaphost {

using json = nlohmann::json;

namespace {

// `where` grows as the parsers descend, so a message reads like "job.json.snapshots[2].name: must
// not be empty". Being noreturn, it can stand as the last branch of a choice without a value to
// return.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw JobError(where + ": " + what);
}

// Call it after objectAt: on a list or a plain value the library's it.key() throws an exception of
// its own, and the message would lose the field's path.
void onlyKeys(const json& obj, const std::string& where, const std::set<std::string>& allowed) {
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (!allowed.count(it.key())) fail(where, "unknown field '" + shown(it.key()) + "'");
}

// Gives back the reference it was passed, so one call both checks a value and names it. The result
// lives as long as the parsed document does.
const json& objectAt(const json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "must be an object");
    return j;
}

// The limit counts bytes of UTF-8, so an accented letter may take two of them. NUL is refused
// because JSON can spell one as an escape, and code that takes the text as a C string would stop
// there.
std::string text(const json& j, const std::string& where, std::size_t max = kMaxTextLength) {
    if (!j.is_string()) fail(where, "must be a text");
    std::string s = j.get<std::string>();
    if (s.size() > max) fail(where, "longer than " + std::to_string(max) + " characters");
    if (s.find('\0') != std::string::npos) fail(where, "holds a NUL character");
    return s;
}

// Accepts whole numbers in int range; 3.0 is refused, since the library holds it as floating
// point.
int integer(const json& j, const std::string& where) {
    if (!j.is_number_integer()) fail(where, "must be an integer");
    // The library keeps non-negative numbers as unsigned 64-bit values. Read as signed,
    // 18446744073709551615 would turn into -1 and pass the range check below, so these are
    // compared while still unsigned.
    if (j.is_number_unsigned()) {
        auto v = j.get<unsigned long long>();
        if (v > static_cast<unsigned long long>(INT_MAX)) fail(where, "out of range");
        return static_cast<int>(v);
    }
    auto v = j.get<long long>();
    if (v < INT_MIN || v > INT_MAX) fail(where, "out of range");
    return static_cast<int>(v);
}

// JSON object keys are texts, so maps keyed by int need this conversion. It checks the characters
// itself because std::stoll would accept leading blanks and ignore trailing letters.
int keyInt(const std::string& key, const std::string& where) {
    // Ten characters are few enough that std::stoll cannot overflow. A key such as 9999999999
    // still gets this far and is stopped by the int range check at the end.
    if (key.empty() || key.size() > 10) fail(where, "key '" + shown(key) + "' is not an integer");
    std::size_t i = key[0] == '-' ? 1 : 0;
    // Catches a lone "-", which has no digits for the loop to look at and would make std::stoll
    // throw.
    if (i == key.size()) fail(where, "key '" + shown(key) + "' is not an integer");
    for (; i < key.size(); ++i)
        if (key[i] < '0' || key[i] > '9') fail(where, "key '" + shown(key) + "' is not an integer");
    long long v = std::stoll(key);
    if (v < INT_MIN || v > INT_MAX) fail(where, "key '" + shown(key) + "' out of range");
    return static_cast<int>(v);
}

// The index goes into the path, so a bad third entry of "devices" is reported as devices[2].
std::vector<std::string> textList(const json& j, const std::string& where) {
    if (!j.is_array()) fail(where, "must be a list");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < j.size(); ++i) out.push_back(text(j[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

// The directory part of a path without a trailing slash: "jobs/a.json" gives "jobs", "a.json"
// gives "." and "/a.json" gives "/", where a plain cut would leave an empty text.
std::string dirOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Takes p relative to the directory of the job file, not to the working directory: with base
// "jobs/a.json", "host.ini" becomes "jobs/host.ini". An empty p stays empty, so callers that need
// a file test for that before they call.
std::string resolve(const std::string& base, const std::string& p) {
    if (p.empty() || p[0] == '/') return p;
    return dirOf(base) + "/" + p;
}

// The snap-engine settings of a descriptor: integers and texts by name.
void parseSnapConfig(const json& j, const std::string& where, std::map<std::string, int>& ints,
                     std::map<std::string, std::string>& strings) {
    const json& sc = objectAt(j, where);
    for (auto it = sc.begin(); it != sc.end(); ++it) {
        // The JSON type of the value picks the map: 5 goes to ints, "5" to strings. No conversion
        // is made between them, so quoting a number changes where the setting ends up.
        std::string w = where + "." + shown(it.key());
        if (it.key().empty() || it.key().size() > 1024) fail(w, "bad setting name");
        if (it.value().is_number_integer()) ints[it.key()] = integer(it.value(), w);
        else if (it.value().is_string()) strings[it.key()] = text(it.value(), w);
        else fail(w, "must be an integer or a text");
    }
}

bool flag(const json& j, const std::string& where) {
    if (!j.is_boolean()) fail(where, "must be true or false");
    return j.get<bool>();
}

// integer() runs first, so a value that does not fit an int is reported as "out of range" and a
// smaller misfit with the permitted interval.
int bounded(const json& j, const std::string& where, int low, int high) {
    const int v = integer(j, where);
    if (v < low || v > high) fail(where, "must be " + std::to_string(low) + ".." + std::to_string(high));
    return v;
}

SmisSnapSpec parseSmisSnap(const json& j, const std::string& where) {
    objectAt(j, where);
    onlyKeys(j, where,
             {"provider", "systemName", "snapName", "snapOp", "sourceDev", "targetDev", "diskGroup", "strictDiskGroup",
              "targetSettingId", "initiatorPorts", "targetPorts", "deviceAccess", "syncOp", "noWait", "snapType",
              "copyType", "label", "objectPath", "property", "value"});
    SmisSnapSpec s;
    if (!j.contains("provider")) fail(where, "missing field 'provider'");
    s.provider = text(j["provider"], where + ".provider", 255);
    // Leaves `out` untouched when the key is absent, which is how the defaults set in the struct
    // survive.
    auto str = [&](const char* k, std::string& out) {
        if (j.contains(k)) out = text(j[k], where + "." + k);
    };
    str("systemName", s.systemName);
    str("snapName", s.snapName);
    str("sourceDev", s.sourceDev);
    str("targetDev", s.targetDev);
    str("diskGroup", s.diskGroup);
    str("targetSettingId", s.targetSettingId);
    str("targetPorts", s.targetPorts);
    str("label", s.label);
    str("objectPath", s.objectPath);
    str("property", s.property);
    str("value", s.value);
    // The flag is kept beside the text so that an empty text given on purpose differs from a field
    // left out, for which the host's initiators are used. copyType below follows the same pattern.
    if (j.contains("initiatorPorts")) {
        s.hasInitiatorPorts = true;
        s.initiatorPorts = text(j["initiatorPorts"], where + ".initiatorPorts");
    }
    if (j.contains("copyType")) {
        s.hasCopyType = true;
        s.copyType = text(j["copyType"], where + ".copyType", 32);
    }
    if (j.contains("snapOp")) s.snapOp = integer(j["snapOp"], where + ".snapOp");
    if (j.contains("strictDiskGroup")) s.strictDiskGroup = flag(j["strictDiskGroup"], where + ".strictDiskGroup");
    // The interval is that of a signed 16-bit integer, and syncOp's below that of an unsigned one.
    // The -1 that marks syncOp as not given lies outside its interval, so a job cannot write it.
    if (j.contains("deviceAccess")) s.deviceAccess = bounded(j["deviceAccess"], where + ".deviceAccess", -32768, 32767);
    if (j.contains("syncOp")) s.syncOp = bounded(j["syncOp"], where + ".syncOp", 0, 65535);
    if (j.contains("noWait")) s.noWait = flag(j["noWait"], where + ".noWait");
    if (j.contains("snapType")) s.snapType = integer(j["snapType"], where + ".snapType");
    return s;
}

// Checks one entry of "snapshots" by itself. What depends on the rest of the document, the
// uniqueness of the name and the existence of the SMI-S provider, is left to parseDocument.
SnapshotSpec parseSnapshot(const json& j, const std::string& where) {
    objectAt(j, where);
    onlyKeys(j, where,
             {"name", "sourcePath", "mappedPath", "esxHostId", "status", "errorCode", "errorText", "flags", "flags2", "engineType",
              "replicationType", "asyncReplication", "controlHostId", "smSnapId", "intValues", "snapConfig",
              "arrays", "cachedArrays", "metadata", "smis"});
    SnapshotSpec s;
    if (!j.contains("name")) fail(where, "missing field 'name'");
    s.name = text(j["name"], where + ".name");
    // The name identifies the snapshot within the job, so an empty one is refused although text()
    // would let it through.
    if (s.name.empty()) fail(where + ".name", "must not be empty");
    auto str = [&](const char* k, std::string& out) {
        if (j.contains(k)) out = text(j[k], where + "." + k);
    };
    auto num = [&](const char* k, int& out) {
        if (j.contains(k)) out = integer(j[k], where + "." + k);
    };
    str("sourcePath", s.sourcePath);
    str("mappedPath", s.mappedPath);
    str("esxHostId", s.esxHostId);
    num("status", s.status);
    num("errorCode", s.errorCode);
    str("errorText", s.errorText);
    num("flags", s.flags);
    num("flags2", s.flags2);
    num("engineType", s.engineType);
    num("replicationType", s.replicationType);
    num("controlHostId", s.controlHostId);
    num("smSnapId", s.smSnapId);
    if (j.contains("asyncReplication")) {
        if (!j["asyncReplication"].is_boolean()) fail(where + ".asyncReplication", "must be true or false");
        s.asyncReplication = j["asyncReplication"].get<bool>();
    }
    // The default operation source is added after this block with emplace, which does not replace
    // an entry that exists: {"33": 4} keeps 4, while a job without key 33 gets 1. Assigning there
    // instead would wipe out the job's choice.
    if (j.contains("intValues")) {
        const json& iv = objectAt(j["intValues"], where + ".intValues");
        for (auto it = iv.begin(); it != iv.end(); ++it)
            s.intValues[keyInt(it.key(), where + ".intValues")] =
                integer(it.value(), where + ".intValues." + shown(it.key()));
    }
    // A host always gives the operation source; without one the plug-in
    // reserves no target, so every prepare would fail. Any value but 4 (the
    // snapshot test tool's, which reserves nothing) reserves.
    s.intValues.emplace(kOperationSourceKey, kDefaultOperationSource);
    if (j.contains("snapConfig")) parseSnapConfig(j["snapConfig"], where + ".snapConfig", s.configInts, s.configStrings);
    if (j.contains("arrays")) {
        const json& ar = objectAt(j["arrays"], where + ".arrays");
        for (auto it = ar.begin(); it != ar.end(); ++it) {
            // The id is tested before it becomes a map key; the same limits hold for the job's own
            // "arrays" in parseDocument.
            if (it.key().empty() || it.key().size() > 64) fail(where + ".arrays", "bad array id '" + shown(it.key()) + "'");
            s.arrays[it.key()] = text(it.value(), where + ".arrays." + shown(it.key()), 4095);
        }
    }
    if (j.contains("cachedArrays")) s.cachedArrays = textList(j["cachedArrays"], where + ".cachedArrays");
    // Metadata has its own, larger limit of 1048576 bytes, against 32000 for ordinary texts. Its
    // keys are integers written as texts, as in "intValues".
    if (j.contains("metadata")) {
        const json& md = objectAt(j["metadata"], where + ".metadata");
        for (auto it = md.begin(); it != md.end(); ++it)
            s.metadata[keyInt(it.key(), where + ".metadata")] =
                text(it.value(), where + ".metadata." + shown(it.key()), kMaxMetadataLength);
    }
    if (j.contains("smis")) {
        // Presence is recorded apart from the content, since a SmisSnapSpec full of defaults could
        // not tell that the job had no "smis".
        s.hasSmis = true;
        s.smis = parseSmisSnap(j["smis"], where + ".smis");
    }
    return s;
}

HostSpec parseHost(const json& j, const std::string& where) {
    objectAt(j, where);
    onlyKeys(j, where, {"devices", "esxDevices", "initiators", "esxInitiators"});
    HostSpec h;
    if (j.contains("devices")) h.devices = textList(j["devices"], where + ".devices");
    if (j.contains("esxDevices")) {
        const json& e = objectAt(j["esxDevices"], where + ".esxDevices");
        for (auto it = e.begin(); it != e.end(); ++it)
            h.esxDevices[it.key()] = textList(it.value(), where + ".esxDevices." + shown(it.key()));
    }
    if (j.contains("initiators")) {
        const json& in = j["initiators"];
        if (!in.is_array()) fail(where + ".initiators", "must be a list");
        for (std::size_t i = 0; i < in.size(); ++i) {
            std::string w = where + ".initiators[" + std::to_string(i) + "]";
            objectAt(in[i], w);
            onlyKeys(in[i], w, {"name", "type"});
            if (!in[i].contains("name")) fail(w, "missing field 'name'");
            // An initiator without a type counts as Fibre Channel (0). The type is checked before
            // the name is read, so an entry with both wrong is reported for its type.
            int type = in[i].contains("type") ? integer(in[i]["type"], w + ".type") : 0;
            if (type != 0 && type != 1) fail(w + ".type", "must be 0 (Fibre Channel) or 1 (iSCSI)");
            h.initiators.emplace_back(text(in[i]["name"], w + ".name"), type);
        }
    }
    // Unlike "esxDevices", each host has a single text here, not a list.
    if (j.contains("esxInitiators")) {
        const json& e = objectAt(j["esxInitiators"], where + ".esxInitiators");
        for (auto it = e.begin(); it != e.end(); ++it)
            h.esxInitiators[it.key()] = text(it.value(), where + ".esxInitiators." + shown(it.key()), 1023);
    }
    return h;
}

SmisProviderSpec parseSmisProvider(const json& j, const std::string& where, const std::string& jobPath) {
    objectAt(j, where);
    onlyKeys(j, where, {"address", "port", "namespace", "user", "passwordFile", "ssl", "timeoutSecs", "maxRetries"});
    // Must come before the reads below: j is const, and on a const object the library's operator[]
    // has undefined behaviour for a missing key. The optional fields are guarded by contains() for
    // the same reason.
    for (const char* k : {"address", "namespace", "user", "passwordFile"})
        if (!j.contains(k)) fail(where, std::string("missing field '") + k + "'");
    SmisProviderSpec p;
    p.address = text(j["address"], where + ".address", 255);
    if (p.address.empty()) fail(where + ".address", "must not be empty");
    p.nameSpace = text(j["namespace"], where + ".namespace", 255);
    p.user = text(j["user"], where + ".user", 255);
    // Just the file's name is taken, so a missing or unreadable password file does not show up
    // while the job is parsed.
    const std::string file = text(j["passwordFile"], where + ".passwordFile", 4096);
    if (file.empty()) fail(where + ".passwordFile", "must name a file");
    p.passwordFile = resolve(jobPath, file);
    if (j.contains("port")) {
        p.port = integer(j["port"], where + ".port");
        if (p.port < 1 || p.port > 65535) fail(where + ".port", "must be 1..65535");
    }
    if (j.contains("ssl")) {
        if (!j["ssl"].is_boolean()) fail(where + ".ssl", "must be true or false");
        p.ssl = j["ssl"].get<bool>();
    }
    if (j.contains("timeoutSecs")) {
        // Zero is let through on purpose, for this field and for maxRetries: it asks for the
        // default, as does leaving the field out.
        p.timeoutSecs = integer(j["timeoutSecs"], where + ".timeoutSecs");
        if (p.timeoutSecs < 0 || p.timeoutSecs > 32767) fail(where + ".timeoutSecs", "must be 0..32767");
    }
    if (j.contains("maxRetries")) {
        p.maxRetries = integer(j["maxRetries"], where + ".maxRetries");
        if (p.maxRetries < 0 || p.maxRetries > 100) fail(where + ".maxRetries", "must be 0..100");
    }
    return p;
}

}  // namespace

namespace {

// The JSON library's message without its "[json.exception.NAME.ID] " prefix,
// cut short: it may quote a token of the file, up to the whole file.
std::string jsonMessage(const json::exception& e) {
    std::string msg = e.what();
    auto p = msg.find("] ");
    if (msg.rfind("[json.exception.", 0) == 0 && p != std::string::npos) msg = msg.substr(p + 2);
    constexpr std::size_t kMaxMessage = 200;
    if (msg.size() > kMaxMessage) msg = msg.substr(0, kMaxMessage) + "...";
    return msg;
}

// Reads the top level in an order the checks rely on: "arrays" before "serveArray", that before
// the two fields reserved for proxy jobs, and "smisProviders" before "snapshots".
Job parseDocument(const std::string& content, const std::string& path) {
    json doc;
    try {
        doc = json::parse(content);
    } catch (const json::parse_error& e) {
        // e.what() names the byte position and what was expected.
        throw JobError(path + ": malformed JSON: " + jsonMessage(e));
    }
    const std::string where = path;
    objectAt(doc, where);
    onlyKeys(doc, where,
             {"hostConfig", "hostConfigValues", "stateFile", "jobId", "host", "snapshots", "proxies", "arrays",
              "serveArray", "snapConfig", "ignoresDeleteGuard", "smisProviders"});
    Job job;
    job.path = path;
    if (doc.contains("hostConfig")) job.hostConfig = resolve(path, text(doc["hostConfig"], where + ".hostConfig", 4096));
    if (doc.contains("hostConfigValues")) {
        const json& cv = objectAt(doc["hostConfigValues"], where + ".hostConfigValues");
        for (auto s = cv.begin(); s != cv.end(); ++s) {
            const json& sec = objectAt(s.value(), where + ".hostConfigValues." + shown(s.key()));
            for (auto v = sec.begin(); v != sec.end(); ++v) {
                std::string w = where + ".hostConfigValues." + shown(s.key()) + "." + shown(v.key());
                // Configuration values are kept as texts, so an integer is written back in
                // decimal: 3 becomes "3". The int range check is not applied here, as the number
                // is not converted to int.
                if (v.value().is_number_integer()) job.hostConfigValues[s.key()][v.key()] = v.value().dump();
                else job.hostConfigValues[s.key()][v.key()] = text(v.value(), w, 4096);
            }
        }
    }
    // The default is made from the path itself and needs no resolve(): "jobs/a.json" gives
    // "jobs/a.json.state", next to the job file.
    job.stateFile = doc.contains("stateFile") ? resolve(path, text(doc["stateFile"], where + ".stateFile", 4096))
                                              : path + ".state";
    if (doc.contains("jobId")) job.jobId = integer(doc["jobId"], where + ".jobId");
    if (doc.contains("host")) job.host = parseHost(doc["host"], where + ".host");
    if (doc.contains("proxies")) {
        const json& px = objectAt(doc["proxies"], where + ".proxies");
        if (px.size() > kMaxProxies) fail(where + ".proxies", "more than " + std::to_string(kMaxProxies) + " proxies");
        for (auto it = px.begin(); it != px.end(); ++it) {
            std::string w = where + ".proxies." + shown(it.key());
            if (it.key().empty() || it.key().size() > 255) fail(where + ".proxies", "bad proxy host name '" + shown(it.key()) + "'");
            std::string file = text(it.value(), w, 4096);
            // Tested before resolve(), which would pass an empty name on as an empty path.
            if (file.empty()) fail(w, "must name a proxy job file");
            job.proxies[it.key()] = resolve(path, file);
        }
    }
    if (doc.contains("arrays")) {
        const json& ar = objectAt(doc["arrays"], where + ".arrays");
        for (auto it = ar.begin(); it != ar.end(); ++it) {
            if (it.key().empty() || it.key().size() > 64) fail(where + ".arrays", "bad array id '" + shown(it.key()) + "'");
            job.arrays[it.key()] = text(it.value(), where + ".arrays." + shown(it.key()), 4095);
        }
    }
    if (doc.contains("serveArray")) {
        job.serveArray = text(doc["serveArray"], where + ".serveArray", 64);
        // Needs job.arrays filled in above. An empty "serveArray" is refused here too, because
        // array ids cannot be empty and so the lookup fails.
        if (!job.arrays.count(job.serveArray))
            fail(where + ".serveArray", "array '" + shown(job.serveArray) + "' has no information text in 'arrays'");
    }
    if (doc.contains("ignoresDeleteGuard")) {
        // From here on a non-empty serveArray is what marks a proxy job. The field is refused in
        // other jobs even when it is false.
        if (job.serveArray.empty()) fail(where + ".ignoresDeleteGuard", "only a proxy job (with 'serveArray') has one");
        if (!doc["ignoresDeleteGuard"].is_boolean()) fail(where + ".ignoresDeleteGuard", "must be true or false");
        job.ignoresDeleteGuard = doc["ignoresDeleteGuard"].get<bool>();
    }
    if (doc.contains("snapConfig")) {
        // In other jobs these settings belong to each snapshot, so one at the top level is
        // reported instead of being left without effect.
        if (job.serveArray.empty()) fail(where + ".snapConfig", "only a proxy job (with 'serveArray') has one");
        parseSnapConfig(doc["snapConfig"], where + ".snapConfig", job.configInts, job.configStrings);
    }
    if (doc.contains("smisProviders")) {
        const json& sp = objectAt(doc["smisProviders"], where + ".smisProviders");
        if (sp.size() > kMaxSmisProviders)
            fail(where + ".smisProviders", "more than " + std::to_string(kMaxSmisProviders) + " providers");
        for (auto it = sp.begin(); it != sp.end(); ++it) {
            if (it.key().empty() || it.key().size() > 255)
                fail(where + ".smisProviders", "bad provider name '" + it.key() + "'");
            job.smisProviders[it.key()] = parseSmisProvider(it.value(), where + ".smisProviders." + it.key(), path);
        }
    }
    if (!doc.contains("snapshots")) {
        // Proxy and SMI-S jobs may stop here with no snapshots. When they do have "snapshots", the
        // list goes through the same checks as in an ordinary job. An empty list is accepted; it
        // is the missing field that is an error.
        if (!job.serveArray.empty() || doc.contains("smisProviders")) return job;
        fail(where, "missing field 'snapshots'");
    }
    const json& snaps = doc["snapshots"];
    if (!snaps.is_array()) fail(where + ".snapshots", "must be a list");
    if (snaps.size() > kMaxSnapshots) fail(where + ".snapshots", "more than " + std::to_string(kMaxSnapshots) + " snapshots");
    std::set<std::string> names;
    for (std::size_t i = 0; i < snaps.size(); ++i) {
        std::string w = where + ".snapshots[" + std::to_string(i) + "]";
        SnapshotSpec s = parseSnapshot(snaps[i], w);
        // insert() reports whether the name was new, so of two equal names the later entry is the
        // one blamed.
        if (!names.insert(s.name).second) fail(w + ".name", "snapshot name '" + shown(s.name) + "' is used twice");
        // Possible only here, where both the snapshot and the full set of providers are known. It
        // has to precede the move below, which empties s.
        if (s.hasSmis && !job.smisProviders.count(s.smis.provider))
            fail(w + ".smis.provider", "no SMI-S provider '" + shown(s.smis.provider) + "' in \"smisProviders\"");
        job.snapshots.push_back(std::move(s));
    }
    return job;
}

}  // namespace

Job parseJob(const std::string& content, const std::string& path) {
    // Every error of the JSON library is a fault of the job file: a number
    // out of range while parsing (out_of_range), a value of an unexpected
    // type, text that cannot be written back (type_error), and so on.
    try {
        // A JobError thrown inside is not a json::exception, so it passes the handler below
        // unchanged and keeps its field path.
        return parseDocument(content, path);
    } catch (const json::exception& e) {
        throw JobError(path + ": malformed JSON: " + jsonMessage(e));
    }
}

std::string readRegularFile(const std::string& path, std::size_t maxSize,
                            const std::function<void(const struct stat&)>& refuse) {
    // Runs once on the path and once on the open descriptor. The caller's refuse comes last, so it
    // is shown only regular files within the size limit.
    auto check = [&](const struct stat& st) {
        if (!S_ISREG(st.st_mode)) throw RegularFileFault{RegularFileFault::NotRegular, 0};
        if (static_cast<unsigned long long>(st.st_size) > maxSize)
            throw RegularFileFault{RegularFileFault::TooLarge, 0};
        if (refuse) refuse(st);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw RegularFileFault{RegularFileFault::System, errno};
    check(st);
    // Should a terminal have taken the file's place since the check, O_NOCTTY stops it from
    // becoming the controlling terminal. O_CLOEXEC keeps the descriptor out of programs started
    // meanwhile by another thread.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw RegularFileFault{RegularFileFault::System, errno};
    std::string content;
    // Room for the whole file: no reallocation leaves a copy behind.
    content.reserve(std::min(static_cast<std::size_t>(st.st_size), maxSize) + 1);
    try {
        // From here on the descriptor is what counts: whatever now stands at the path, these are
        // the facts of the file being read.
        if (::fstat(fd, &st) != 0) throw RegularFileFault{RegularFileFault::System, errno};
        check(st);
        for (;;) {
            const std::size_t had = content.size();
            // The extra byte reserved above leaves room for the read that finds the end. For a
            // 100-byte file at least 101 bytes are reserved: the first read returns 100, the next
            // has room for at least 1 and returns 0. The 4096 applies only when the buffer is
            // full, which means the file has grown since its size was taken.
            const std::size_t room = content.capacity() > had ? content.capacity() - had : 4096;
            content.resize(had + room);
            const ssize_t n = ::read(fd, &content[had], room);
            // Saved at once, because the resize that follows could change errno before it is
            // tested.
            const int e = errno;
            // Drops the part of the buffer that was not filled. After a failed read the text is
            // back at its earlier length, so a retry after EINTR continues at the same place.
            content.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
            if (n < 0 && e == EINTR) continue;
            if (n < 0) throw RegularFileFault{RegularFileFault::System, e};
            if (n == 0) break;
            // Repeats the size limit on what was really read, since the file may grow after fstat.
            // Without it a file that is being appended to could be read on without bound.
            if (content.size() > maxSize) throw RegularFileFault{RegularFileFault::TooLarge, 0};
        }
    } catch (...) {
        ::close(fd);
        // The length is the capacity and not the current size, because the resize after a short
        // read leaves bytes beyond the end of the text.
        content.assign(content.capacity(), '\0');
        throw;
    }
    ::close(fd);
    return content;
}

// Passes no refuse function, so a job file is not judged by its owner or mode. The fault kinds
// become one-line messages; `error` holds an errno for System alone, hence strerror is kept to
// that case.
Job loadJob(const std::string& path) {
    std::string content;
    try {
        content = readRegularFile(path, kMaxJobFileSize);
    } catch (const RegularFileFault& f) {
        if (f.kind == RegularFileFault::TooLarge)
            throw JobError(path + ": job file larger than " + std::to_string(kMaxJobFileSize) + " bytes");
        throw JobError(path + ": cannot read job file: " +
                       (f.kind == RegularFileFault::NotRegular ? std::string("not a regular file")
                                                               : std::string(std::strerror(f.error))));
    }
    return parseJob(content, path);
}

}  // namespace snaphost
