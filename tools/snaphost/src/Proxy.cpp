/*
 * Carries a remote operation across a process boundary, with both ends of the exchange here. On
 * the calling end, makeProxyRunner returns a function that starts a child, feeds it the request as
 * JSON and accepts its answer only after the exit status, size and shape have passed; anything
 * else is thrown as a runtime_error. On the serving end, serveRemote checks the job and request,
 * calls one plug-in entry point on a single snap and writes the result back. The two ends agree on
 * exact documents, three keys in and two out, so a key added or renamed on one end must change on
 * the other too.
 */
#include "Proxy.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "CatalogUpkeep.h"
#include "PluginLoader.h"
#include "Shown.h"
#include "SnapHost.h"
#include "StateStore.h"
#include "StepNeeds.h"
#include "host/OMPlatformInfo.h"
#include "host/OMSOFx.h"
#include "host/OmProcess.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"
#include "records/OMSYMAPITypes.h"

namespace snaphost {

using json = nlohmann::json;

namespace {

// The last line of a child's error output, short and printable, for the one
// line that reports its failure.
std::string lastLine(const std::string& text) {
    // Trailing line ends go first, since otherwise the search below would find the final one and
    // return nothing: "a\nb\n" gives "b".
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    auto nl = t.rfind('\n');
    if (nl != std::string::npos) t = t.substr(nl + 1);
    if (t.size() > 200) t = t.substr(0, 200) + "...";
    // The cast matters where char is signed: bytes from 0x80 up would compare as negative and be
    // replaced, spoiling UTF-8 text.
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return t;
}

// A missing, zero or negative setting gives the default, so the configuration cannot switch the
// time limit off.
long long remoteTimeoutMs() {
    int v = 0;
    if (OMPlatformInfo().getRegInt("OMSOHost", "RemoteTimeoutMs", &v) && v > 0) return v;
    return kDefaultRemoteTimeoutMs;
}

// [OMSOHost] RemoteMaxAnswer lowers the cap on an answer (never above
// HostOSUtil::kMaxAnswerSize).
std::size_t maxAnswerSize() {
    unsigned long v = 0;
    // Zero, or a value at or above the built-in cap, is ignored and the cap itself applies.
    if (OMPlatformInfo().getNumber("OMSOHost", "RemoteMaxAnswer", &v) && v > 0 && v < OMSO::HostOSUtil::kMaxAnswerSize)
        return v;
    return OMSO::HostOSUtil::kMaxAnswerSize;
}

bool runProxy(const std::map<std::string, std::string>& proxies, const ProxySettings& settings,
              const OMSO::RemoteRequest& req, std::string& answer) {
    auto it = proxies.find(req.host);
    if (it == proxies.end()) throw std::runtime_error("unknown proxy host [" + req.host + "]: the job names no proxy job for it");
    std::vector<std::string> argv = {settings.program.empty() ? selfProgram() : settings.program, "serve-remote", "--job",
                                     it->second};
    if (!settings.plugin.empty()) {
        argv.push_back("--plugin");
        argv.push_back(settings.plugin);
    }
    if (!settings.entry.empty()) {
        argv.push_back("--entry");
        argv.push_back(settings.entry);
    }
    OmProcess::Options o;
    o.hasInput = true;
    try {
        // dump throws when a text is not valid UTF-8. The error raised instead names only the
        // host, so no part of the request or context gets into it.
        o.input = json{{"context", req.context}, {"type", req.type}, {"request", req.request}}.dump();
    } catch (const json::exception&) {
        throw std::runtime_error("request for proxy host [" + req.host + "] is not valid UTF-8 text");
    }
    o.timeoutMs = remoteTimeoutMs();
    // The cap is applied twice: loosely to the raw output while the child runs, then exactly to
    // the decoded text. With a cap of 1 MiB the child may write 3 MiB of JSON, but the answer in
    // it may still be only 1 MiB.
    const std::size_t maxAnswer = maxAnswerSize();
    // The answer travels as a JSON text: room for its escapes.
    o.maxOutput = 2 * maxAnswer + 1024 * 1024;
    o.maxError = 64 * 1024;
    // The child runs on the proxy job's host configuration only.
    o.unsetEnv = {"OMSO_HOST_CONFIG"};
    o.killGroup = true;
    std::string out, err;
    OmProcess::Info info;
    int rc = OmProcess::run(argv, o, out, err, &info);
    const std::string who = "proxy host [" + req.host + "]";
    // The time-out is tested first, because a child stopped for it would otherwise be reported by
    // the way it ended.
    if (info.timedOut)
        throw std::runtime_error(who + " did not answer within " + std::to_string(o.timeoutMs) + " ms; stopped");
    if (rc < 0) throw std::runtime_error(who + ": cannot start serve-remote: " + lastLine(err));
    // A status above 128 is read as 128 plus the signal number, so 139 is reported as signal 11.
    // This test must stay ahead of the general non-zero one.
    if (rc > 128) throw std::runtime_error(who + ": serve-remote ended by signal " + std::to_string(rc - 128));
    if (rc != 0) throw std::runtime_error(who + ": serve-remote exited with " + std::to_string(rc) + ": " + lastLine(err));
    if (info.outputCut)
        throw std::runtime_error(who + ": answer larger than " + std::to_string(o.maxOutput) + " bytes refused");
    json doc;
    try {
        doc = json::parse(out);
    } catch (const json::exception&) {
        throw std::runtime_error(who + ": malformed answer (" + std::to_string(out.size()) + " bytes, not JSON)");
    }
    // Exactly two members of the right types are required, so an answer with an additional key is
    // refused as well.
    if (!doc.is_object() || doc.size() != 2 || !doc.contains("result") || !doc["result"].is_boolean() ||
        !doc.contains("answer") || !doc["answer"].is_string())
        throw std::runtime_error(who + ": malformed answer (expected {\"result\", \"answer\"})");
    // A reference avoids copying a text that may be large; it stays valid because doc lives until
    // the function returns.
    const std::string& text = doc["answer"].get_ref<const std::string&>();
    if (text.size() > maxAnswer)
        throw std::runtime_error(who + ": answer of " + std::to_string(text.size()) + " bytes refused (at most " +
                                 std::to_string(maxAnswer) + ")");
    // JSON can carry a NUL as an escape, so a successful parse does not rule one out.
    if (text.find('\0') != std::string::npos) throw std::runtime_error(who + ": answer holds a NUL character");
    // A false result leaves the caller's answer string untouched; it is assigned only on success.
    if (!doc["result"].get<bool>()) return false;
    answer = text;
    return true;
}

// Reads everything from fd, at most max bytes; false when there is more.
bool readAll(int fd, std::size_t max, std::string& out, std::string& why) {
    char buf[65536];
    for (;;) {
        // The request ends at end of file, not at a delimiter, so the sender has to close its end
        // before anything is processed.
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::string("cannot read the request: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        // Checked before appending, so out never grows past max; a request of exactly max bytes is
        // accepted.
        if (out.size() + static_cast<std::size_t>(n) > max) {
            why = "request larger than " + std::to_string(max) + " bytes";
            return false;
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take fewer bytes than offered, as pipes do, so the loop resumes after those
        // already taken. On failure errno is left for the caller's message.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool checkedText(const json& doc, const char* key, std::size_t max, std::string& out, std::string& why) {
    // contains must come first: doc is const, and operator[] on a const object must not be given a
    // missing key.
    if (!doc.contains(key) || !doc[key].is_string()) {
        why = std::string("'") + key + "' must be a text";
        return false;
    }
    // out is filled before its length and content are checked, so a caller may use it only when
    // the function returns true.
    out = doc[key].get<std::string>();
    if (out.size() > max) {
        why = std::string("'") + key + "' longer than " + std::to_string(max) + " bytes";
        return false;
    }
    // The texts are later handed on through c_str(), where a NUL would silently cut them short.
    if (out.find('\0') != std::string::npos) {
        why = std::string("'") + key + "' holds a NUL character";
        return false;
    }
    return true;
}

}  // namespace

std::string selfProgram() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "snaphost";
    return std::string(buf, static_cast<std::size_t>(n));
}

OMSO::RemoteRunner makeProxyRunner(const Job& job, const ProxySettings& settings) {
    // The returned function holds its own copies of the proxies and settings, so it can outlive
    // both arguments.
    auto proxies = job.proxies;
    ProxySettings s = settings;
    // The program path is settled once here, not again at each call.
    if (s.program.empty()) s.program = selfProgram();
    return [proxies, s](const OMSO::RemoteRequest& req, std::string& answer) {
        return runProxy(proxies, s, req, answer);
    };
}

namespace {

// The deletion request as a proxy host of an earlier version reads it: the
// guard flag of its elements (read the pair's state, end only one its
// creation left) cleared. False with why when the request does not read.
bool withoutDeleteGuard(std::string& request, std::string& why) {
    OMSO::VMAX::OMSOFxOMSYMAPIMsgs* raw = nullptr;
    if (OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(raw, 0) != 0 || raw == nullptr) {
        why = "no codec";
        return false;
    }
    std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> codec(raw);
    std::vector<char> conv(64 * 1024);
    char* const buf = conv.data();
    codec->setConvBuffer(buf, static_cast<std::int64_t>(conv.size()));
    OMSO::OMSOBuffer in(request.c_str());
    _OMSYMAPIDeleteCopyParamsList list;
    if (codec->deserialize(in, list) != 0) {
        why = "the deletion request does not read";
        return false;
    }
    for (auto& element : list.paramsList) element.bReserveField1 = false;
    OMSO::OMSOBuffer name, out;
    if (codec->serialize(list, name, out) != 0) {
        why = "the deletion request cannot be written again";
        return false;
    }
    // The request is replaced only after both decoding and encoding have worked; on failure it
    // keeps its old text.
    request = out.getBufferString();
    return true;
}

}  // namespace

// Exit statuses tell the stages apart: kExitJob for a bad job or request, kExitPlugin for trouble
// with the plug-in or its answer, kExitState for state errors and the answer channel. An operation
// that merely fails still exits with 0.
int serveRemote(const std::string& proxyJob, const std::string& pluginPath, const std::string& entry, int inFd,
                int outFd, std::ostream& err) {
    // Everything from outside is read and checked before anything is loaded.
    Job job;
    try {
        job = loadJob(proxyJob);
    } catch (const JobError& e) {
        err << "snaphost serve-remote: proxy job: " << oneLine(e.what()) << "\n";
        return kExitJob;
    }
    if (job.serveArray.empty()) {
        err << "snaphost serve-remote: proxy job " << proxyJob << " names no 'serveArray'\n";
        return kExitJob;
    }
    std::string input, why;
    if (!readAll(inFd, kMaxRemoteEnvelope, input, why)) {
        err << "snaphost serve-remote: malformed request: " << oneLine(why) << "\n";
        return kExitJob;
    }
    std::string context, type, request;
    {
        // The parsed document lives only in this block, so its copy of the request is freed before
        // the plug-in is loaded.
        json doc;
        try {
            doc = json::parse(input);
        } catch (const json::exception&) {
            err << "snaphost serve-remote: malformed request: not JSON\n";
            return kExitJob;
        }
        // Three members, together with the three key checks below, leave no room for an unknown
        // key.
        bool ok = doc.is_object() && doc.size() == 3;
        if (!ok) why = "expected an object with 'context', 'type' and 'request'";
        // The chain stops at the first text that fails, so why describes that one.
        ok = ok && checkedText(doc, "context", kMaxRemoteContext, context, why) &&
             checkedText(doc, "type", 3, type, why) && checkedText(doc, "request", kMaxRemoteRequest, request, why);
        // The length limit above and this test admit "7" or "120" but neither an empty text nor
        // "-1".
        if (ok && (type.empty() || type.find_first_not_of("0123456789") != std::string::npos)) {
            ok = false;
            why = "'type' must be a decimal number of at most 3 digits";
        }
        if (!ok) {
            err << "snaphost serve-remote: malformed request: " << oneLine(why) << "\n";
            return kExitJob;
        }
    }

    // The request is decoded and rewritten only for a delete on a job with this flag; other
    // requests reach the plug-in byte for byte as received.
    if (job.ignoresDeleteGuard && type == std::to_string(static_cast<int>(OMSYMAPI_REQ_TYPE_DELETE)) &&
        !withoutDeleteGuard(request, why)) {
        err << "snaphost serve-remote: malformed request: " << oneLine(why) << "\n";
        return kExitJob;
    }

    // Whatever the plug-in prints must not mix with the answer: the answer
    // goes to a private copy of the output, and standard output to errors.
    int answerFd = outFd;
    if (outFd == STDOUT_FILENO) {
        // The copy has to be made before dup2 replaces descriptor 1, or the way back to the caller
        // would be lost. The minimum of 3 keeps it clear of the standard descriptors, and
        // close-on-exec keeps it out of programs the plug-in starts.
        answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (answerFd < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            err << "snaphost serve-remote: cannot set up the answer channel: " << std::strerror(errno) << "\n";
            return kExitState;
        }
    }
    // Closes the private copy on every later return. When no copy was made the two numbers are
    // equal and the descriptor stays open, since it belongs to the caller.
    struct CloseFd {
        int fd, keep;
        ~CloseFd() {
            if (fd != keep && fd >= 0) ::close(fd);
        }
    } closer{answerFd, outFd};

    std::string answerText;
    bool result = false;
    try {
        applyHostConfig(job);
        // Its host log and the catalogue the plug-in keeps, before either is
        // written (it keeps no state file).
        checkHostFiles(job, "", catalogPathFor(job.stateFile));
        configureCatalog(job.stateFile);
        // Declared before snap and os, so it is destroyed after them and its handle stays open
        // while they exist.
        Plugin plugin(pluginPath.empty() ? Plugin::defaultPath() : pluginPath);
        std::string symbol;
        // symbol receives the full name with its prefix, for the message raised if the call
        // throws.
        BatchEntry fn = plugin.batchEntry(entry.empty() ? "symm_execSnapEngineOp" : entry, &symbol);
        OMSO::HostSnapInfo snap("remote");
        for (const auto& kv : job.arrays) snap.setArrayInfo(kv.first, kv.second);
        snap.selectArray(job.serveArray.c_str());
        // The proxy's own snap settings, e.g. how it reaches its SMI-S provider.
        for (const auto& kv : job.configInts) snap.setSnapConfigInt(kv.first, kv.second);
        for (const auto& kv : job.configStrings) snap.setSnapConfigString(kv.first, kv.second);
        // These three slots carry the request, and slot 60 serves both ways: it holds the request
        // before the call and is read as the answer after it.
        snap.setMetadata(91, context.c_str());
        snap.setMetadata(61, type.c_str());
        snap.setMetadataBlob(60, request.c_str());
        OMSO::HostOSUtil os;
        OMSO::SnapInfo* snaps[1] = {&snap};
        os.setBatch(snaps, 1);
        os.setJobId(job.jobId);
        int rc = 1;
        try {
            // Whatever the entry point throws is caught right here and becomes a PluginError
            // naming the symbol, so it cannot slip past the typed handlers below and end the
            // process without a message.
            rc = fn(snaps, 1, &os);
        } catch (...) {
            throw PluginError("entry point " + symbol + " let an exception escape");
        }
        // A non-zero return is an ordinary outcome, sent to the caller as a false result and not
        // as an exit status.
        result = rc == 0;
        // When slot 60 holds nothing afterwards, the answer is an empty text.
        answerText = snap.metadata(60).value_or("");
    } catch (const JobError& e) {
        err << "snaphost serve-remote: proxy job: " << oneLine(e.what()) << "\n";
        return kExitJob;
    } catch (const PluginError& e) {
        err << "snaphost serve-remote: " << oneLine(e.what()) << "\n";
        return kExitPlugin;
    } catch (const StateError& e) {
        err << "snaphost serve-remote: " << oneLine(e.what()) << "\n";
        return kExitState;
    }
    std::string out;
    try {
        // The whole document is built before any of it is written, so an answer that is not UTF-8
        // gives an error status and no partial output.
        out = json{{"result", result}, {"answer", answerText}}.dump();
    } catch (const json::exception&) {
        err << "snaphost serve-remote: the answer is not valid UTF-8 text\n";
        return kExitPlugin;
    }
    // This must go to answerFd, as standard output may by now lead to the error stream.
    if (!writeAll(answerFd, out)) {
        err << "snaphost serve-remote: cannot write the answer: " << std::strerror(errno) << "\n";
        return kExitState;
    }
    return 0;
}

}  // namespace snaphost
