// libsnaphost_smis.so: runs one SMI-S command of the plug-in's exported
// engine for "snaphost smis cmd". It is linked against the plug-in's
// classes (SmisAction, OmCimConnection, ...) and uses the project's CIM
// client for the values it prints; only the C functions of
// SmisAdapterApi.h leave it.
//
// The commands it knows are the rows of kWords: a command word (the one of
// the command's usage lines, else its method name) and how the ARGs reach
// the command. A new command is one more row.
#include "SmisAdapterApi.h"

#include "OmCimConnection.h"
#include "OmCimom.h"
#include "SmisAction.h"

#include "OmHostText.h"

#include <host/HostLog.h>

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using Values = std::vector<std::string>;

struct Word {
    const char* word;       // command word of the usage lines; null: only the method name
    const char* method;     // SmisAction's method, also accepted as the word
    const char* arguments;  // what the ARGs are, for the list of words
    int typedArgs;          // -1: the ARGs are the command's argument list; else exactly this many
    bool boolean;           // a true/false answer: result 0 true, 1 false
    int (*run)(SmisAction& action, OmCimConnection& conn, Args& args, Values& values);
};

// The masking-view lookups: ARGs are the storage system's path, the
// initiator ports as one comma list ("null" for none) and, for the volume
// forms, the volumes' paths; the views found are the values, one path a line.
using PortForm = Pegasus::Array<Pegasus::CIMObjectPath> (OmCimUtil::*)(OmCimConnection&, Pegasus::CIMObjectPath&,
                                                                       Pegasus::Array<Pegasus::String>&);
using VolumeForm = Pegasus::Array<Pegasus::CIMObjectPath> (OmCimUtil::*)(OmCimConnection&, Pegasus::CIMObjectPath&,
                                                                         Pegasus::Array<Pegasus::CIMObjectPath>&,
                                                                         Pegasus::Array<Pegasus::String>&);

Pegasus::Array<Pegasus::String> PortList(OmCimUtil& util, const std::string& text) {
    if (text.find("null") != std::string::npos) return Pegasus::Array<Pegasus::String>();
    return util.InputToStringArray(text, ',');
}

using PortFn = Pegasus::Array<Pegasus::CIMObjectPath> (*)(OmCimUtil&, OmCimConnection&, Pegasus::CIMObjectPath&,
                                                          Pegasus::Array<Pegasus::String>&);

int RunViewLookup(SmisAction& a, OmCimConnection& c, Args& args, Values& values, PortFn portFn, VolumeForm volumeForm) {
    if (args.size() < 2) throw std::invalid_argument("takes SystemPath Port[,Port...] [VolumePath...]");
    Pegasus::CIMObjectPath system{Pegasus::String(args[0])};
    Pegasus::Array<Pegasus::String> ports = PortList(a, args[1]);
    Pegasus::Array<Pegasus::CIMObjectPath> views;
    if (args.size() == 2) {
        views = portFn(a, c, system, ports);
    } else {
        Pegasus::Array<Pegasus::CIMObjectPath> volumes;
        for (std::size_t i = 2; i < args.size(); ++i) volumes.append(Pegasus::CIMObjectPath(Pegasus::String(args[i])));
        views = (a.*volumeForm)(c, system, volumes, ports);
    }
    for (const Pegasus::CIMObjectPath& v : views) values.push_back(v.toString().str());
    return 0;
}

template <PortForm form>
Pegasus::Array<Pegasus::CIMObjectPath> PortOf(OmCimUtil& u, OmCimConnection& c, Pegasus::CIMObjectPath& s,
                                              Pegasus::Array<Pegasus::String>& p) {
    return (u.*form)(c, s, p);
}

// The LSI port form with cluster host groups left out (as exposing does).
Pegasus::Array<Pegasus::CIMObjectPath> LsiPortForm(OmCimUtil& u, OmCimConnection& c, Pegasus::CIMObjectPath& s,
                                                   Pegasus::Array<Pegasus::String>& p) {
    return u.GetLSICtlrListByHwIDs(c, s, p, false);
}

// The front doors: SystemPath, the ports ("null" for none), then the
// volumes as texts (GetCtlrPathList) or paths (GetctlrPathListByAssn).
int RunCtlrPaths(SmisAction& a, OmCimConnection& c, Args& args, Values& values, bool texts) {
    if (args.size() < 2) throw std::invalid_argument("takes SystemPath Port[,Port...]|null [Volume...]");
    Pegasus::CIMObjectPath system{Pegasus::String(args[0])};
    Pegasus::Array<Pegasus::String> ports = PortList(a, args[1]);
    Pegasus::Array<Pegasus::CIMObjectPath> views;
    if (texts) {
        Pegasus::Array<Pegasus::String> volumes;
        for (std::size_t i = 2; i < args.size(); ++i) volumes.append(Pegasus::String(args[i]));
        views = a.GetCtlrPathList(c, system, volumes, ports);
    } else {
        Pegasus::Array<Pegasus::CIMObjectPath> volumes;
        for (std::size_t i = 2; i < args.size(); ++i) volumes.append(Pegasus::CIMObjectPath(Pegasus::String(args[i])));
        views = a.GetctlrPathListByAssn(c, system, volumes, ports);
    }
    for (const Pegasus::CIMObjectPath& v : views) values.push_back(v.toString().str());
    return 0;
}

// The map-driven commands: each ARG KEY=VALUE is one entry of the argument
// map (split at the first "="; a key given twice or an ARG without "=" is
// refused); the output list follows, one parameter a line "Name=value"
// (the name alone for a secret).
using MapCommand = int (SmisAction::*)(OmCimConnection&, SmisArgMap&, Pegasus::Array<Pegasus::CIMParamValue>&);

int RunMapWord(SmisAction& a, OmCimConnection& c, Args& args, Values& values, MapCommand command) {
    SmisArgMap map;
    for (const std::string& arg : args) {
        const std::size_t at = arg.find('=');
        if (at == std::string::npos || at == 0) throw std::invalid_argument("takes KEY=VALUE arguments, not '" + arg + "'");
        if (!map.emplace(arg.substr(0, at), arg.substr(at + 1)).second)
            throw std::invalid_argument("key '" + arg.substr(0, at) + "' given twice");
    }
    Pegasus::Array<Pegasus::CIMParamValue> out;
    const int r = (a.*command)(c, map, out);
    for (const Pegasus::CIMParamValue& p : out) {
        const Pegasus::CIMValue& v = p.getValue();
        const std::string name = p.getParameterName().str();
        // A secret's value is never shown.
        if (omtext::isSecretName(name)) values.push_back(name);
        else values.push_back(name + "=" + (v.isNull() ? std::string() : v.toString().str()));
    }
    return r;
}

#define OM_MAP_WORD(name)                                                                               \
    {nullptr, #name, "KEY=VALUE...", -1, false, [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) { \
         return RunMapWord(a, c, args, values, &SmisAction::name);                                      \
     }}

#define OM_VIEW_WORD(name)                                                                        \
    {nullptr, #name, "SystemPath Port[,Port...]|null [VolumePath...]", -1, false,                \
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {                          \
         return RunViewLookup(a, c, args, values, &PortOf<&OmCimUtil::name>, &OmCimUtil::name);   \
     }}

const Word kWords[] = {
    {nullptr, "AddPortsToHardwareIDCollection", "SystemName CollectionName Port[,Port...]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.AddPortsToHardwareIDCollection(c, args); }},
    {nullptr, "CreateStorageHardwareIDCollection", "SystemName CollectionName", 2, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) {
         return a.CreateStorageHardwareIDCollection(c, args[0].c_str(), args[1].c_str());
     }},
    {nullptr, "DeleteHardwareIDCollection", "SystemName CollectionName", 2, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) {
         return a.DeleteHardwareIDCollection(c, args[0].c_str(), args[1].c_str());
     }},
    // The source volume (path or Name) comes last; one value line per entry
    // of the planned "createvol" list.
    {nullptr, "CreateStorageVolParams", "SystemName NewVolName DGName|null [Type] SourceVolume", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string source;
         if (!args.empty()) {
             source = args.back();
             args.pop_back();
         }
         return a.CreateStorageVolParams(c, args, source, values);
     }},
    // The new volume's path (when the provider accepted the call) is the value.
    {"createvol", "CreateStorageVolume",
     "SystemName NewVolName PoolID Size(Bytes) [SettingID|null [VendorValue [IOGroup|null [PreferredNode|null]]]]", -1,
     false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string path;
         const int r = a.CreateStorageVolume(c, args, path);
         if (!path.empty()) values.push_back(path);
         return r;
     }},
    {"delvol", "DeleteVol", "SystemName VolumeID", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.DeleteVol(c, args); }},
    {"detachvol", "DetachVol", "SystemName SrcVolumeID RepVolumeID", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.DetachVol(c, args); }},
    // Waits for a started job, as the detach does.
    {"modsync", "ModifySync", "SystemName OpType SrcVol RepVol [Restore]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.ModifySync(c, args, false); }},
    // The pair's synchronization path (when the attach succeeded) is the value.
    {"atmodrep", "AttachModRep", "SystemName CopyType SrcVol RepVol", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string syncPath;
         const int r = a.AttachModRep(c, args, syncPath);
         if (!syncPath.empty()) values.push_back(syncPath);
         return r;
     }},
    {"lunmap", "ExposePaths",
     "SystemName LunNameList InitiatorPortList [DevNumList DevAccList TargetPortList ViewCtlrList]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.ExposePaths(c, args); }},
    {nullptr, "ExposeLUsToCollections", "SystemName CollectionNameList LunNameList DevAccList", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.ExposeLUsToCollections(c, args); }},
    {"unmaplun", "HidePaths", "SystemName VolNameList [InitiatorPortList TargetPortList ViewCtlrList [VolumePath]]", -1,
     false, [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.HidePaths(c, args); }},
    // The system's path, the volume names as one comma list, the view's path.
    {nullptr, "Hide3PARPath", "SystemPath VolName[,VolName...] ViewPath", 3, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) {
         Pegasus::CIMObjectPath system{Pegasus::String(args[0])};
         Pegasus::Array<Pegasus::String> names = a.InputToStringArray(args[1], ',');
         Pegasus::CIMObjectPath view{Pegasus::String(args[2])};
         return a.Hide3PARPath(c, system, names, view);
     }},
    {"chklunmap", "IsLunMapped", "SystemName volName initiatorPortsList", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.IsLunMapped(c, args); }},
    OM_VIEW_WORD(GetEternusCtlrListByHwIDs),
    OM_VIEW_WORD(GetEMCVMAXCtlrListByHwIDs),
    OM_VIEW_WORD(Get3PARCtlrListByHwIDs),
    OM_VIEW_WORD(GetIBMSVCCtlrListByHwIDs),
    OM_VIEW_WORD(GetHPCtlrListByHwIDs),
    {nullptr, "GetLSICtlrListByHwIDs", "SystemPath Port[,Port...]|null [VolumePath...]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         return RunViewLookup(a, c, args, values, &LsiPortForm, &OmCimUtil::GetLSICtlrListByHwIDs);
     }},
    {nullptr, "GetLSIHwIDs", "SystemPath Port", 2, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         Pegasus::CIMObjectPath system{Pegasus::String(args[0])};
         Pegasus::Array<Pegasus::String> ports = PortList(a, args[1]);
         for (const Pegasus::String& id : a.GetLSIHwIDs(c, system, ports)) values.push_back(id.str());
         return 0;
     }},
    {nullptr, "GetCtlrPathList", "SystemPath Port[,Port...]|null [Volume...]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) { return RunCtlrPaths(a, c, args, values, true); }},
    {nullptr, "GetctlrPathListByAssn", "SystemPath Port[,Port...]|null [VolumePath...]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) { return RunCtlrPaths(a, c, args, values, false); }},
    {"chkcopysup", "IsCopyTypeSupported", "SystemName CopyType", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.IsCopyTypeSupported(c, args); }},
    // One value line per entry of the CreateReplica vector.
    {nullptr, "PrepareCreateReplica",
     "SystemName NewElementName CopyType(2-5) SourceVolume [TargetSettingId|null] [TargetPoolId|null]", -1, true,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         return a.PrepareCreateReplica(c, args, values) ? 1 : 0;
     }},
    // The new element's path (when the provider named one) is the value.
    {nullptr, "CreateReplica", "ServicePath ElementName CopyType SourcePath SettingPath|null [PoolPath|null]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string target;
         const int r = a.CreateReplica(c, args, target);
         if (!target.empty()) values.push_back(target);
         return r;
     }},
    // ETERNUS candidates: one value line per list, its name and its UIDs in
    // order ("sdvLabelled", "sdv", "standardLabelled", "standard",
    // "tpvLabelled", "tpv"), then "sourceIsTpv true|false".
    {nullptr, "getEligibleTargetLuns", "SystemName SourceVolume CopyType ExclusionText", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::vector<_EternusLun> lists[6];
         bool sourceIsTpv = false;
         const int r = a.getEligibleTargetLuns(c, args, lists[0], lists[1], lists[2], lists[3], lists[4], lists[5],
                                               sourceIsTpv);
         static const char* const kNames[6] = {"sdvLabelled", "sdv", "standardLabelled", "standard", "tpvLabelled",
                                               "tpv"};
         for (int i = 0; i < 6; ++i) {
             std::string line = kNames[i];
             for (const _EternusLun& lun : lists[i]) line += " " + lun.sUID;
             values.push_back(line);
         }
         values.push_back(std::string("sourceIsTpv ") + (sourceIsTpv ? "true" : "false"));
         return r;
     }},
    // The paired target's Name and path, two value lines, when one was chosen.
    {nullptr, "getEligibleTargetLunsMode2", "SystemName SourceVolume CopyType ExclusionText", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string name, path;
         const int r = a.getEligibleTargetLunsMode2(c, args, name, path);
         if (r == 0) {
             values.push_back(name);
             values.push_back(path);
         }
         return r;
     }},
    {nullptr, "IsLunAvailable", "SystemName VolumeUID", -1, true,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.IsLunAvailable(c, args) ? 1 : 0; }},
    // The ETERNUS target choice: one value line per entry of its answer
    // (service, name, copy type, source, target UID, target path, code).
    {nullptr, "PrepareCreateElementReplica",
     "SystemName ElementName CopyType SourceVolume [DeviceGroup [ExcludedUIDs [Forced(1)]]]", -1, true,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         return a.PrepareCreateElementReplica(c, args, values) ? 1 : 0;
     }},
    // The new element's path (when the provider named one, or the LSI
    // family's point-in-time view of its job) is the value.
    {"rcreate", "CreateElementReplica",
     "ServicePath|text ElementName CopyType SourceVolume [TargetPath [SystemName [PoolPath]]]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values& values) {
         std::string result;
         const int r = a.CreateElementReplica(c, args, result);
         if (!result.empty()) values.push_back(result);
         return r;
     }},
    // Waits for a started job.
    {nullptr, "ModifyReplicaSynchronization", "SystemName OpType SrcVol RepVol waitType [Force(1)]", -1, false,
     [](SmisAction& a, OmCimConnection& c, Args& args, Values&) { return a.ModifyReplicaSynchronization(c, args, false); }},
    OM_MAP_WORD(CreateSynchronizationAspect),
    OM_MAP_WORD(CreateListSynchronizationAspect),
    OM_MAP_WORD(ModifySettingDefineState),
    OM_MAP_WORD(ModifyListSettingsDefineState),
};

// The arguments a word cannot do without: those of its usage line outside
// brackets ("SystemName OpType SrcVol RepVol [Restore]": four). Checked
// before the provider is reached, so a short command line is a usage error
// whether the provider is up or not.
int RequiredArgs(const Word& w) {
    int n = 0;
    int depth = 0;
    bool inWord = false;
    for (const char* p = w.arguments; *p != '\0'; ++p) {
        if (*p == '[') ++depth;
        if (*p == ']' && depth > 0) --depth;
        const bool space = *p == ' ';
        if (!space && !inWord && depth == 0 && *p != ']') ++n;
        inWord = !space;
    }
    return n;
}

const Word* findWord(const char* word) {
    for (const Word& w : kWords)
        if ((w.word != nullptr && std::strcmp(w.word, word) == 0) || std::strcmp(w.method, word) == 0) return &w;
    return nullptr;
}

void say(snaphost_smis_line line, void* context, const std::string& text) {
    if (line != nullptr) line(context, text.c_str());
}

// The error-level lines the command logged (host debug log level -1, a
// descriptor's level 2), "<tag>: <text>" each, each on one line. At most
// kMaxErrorLines are shown: the first ones and the last ones (the closing
// cause is written last), with a line saying how many between are in the
// host log. A line longer than kMaxErrorLineLength loses its middle, never
// its end: the provider's words and the job's end close a line.
constexpr std::size_t kMaxErrorLines = 16;
constexpr std::size_t kMaxErrorLineLength = 4096;
constexpr std::size_t kKeptLineEnd = 2048;

std::vector<std::string> ErrorLines(const OMSO::LogCapture& capture) {
    std::vector<std::string> all;
    for (const OMSO::LogRecord& r : capture.records()) {
        if (r.level != -1 && !(r.source == "snap" && r.level == 2)) continue;
        std::string line = r.source == "debug" && !r.tag.empty() ? r.tag + ": " + r.text : r.text;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        if (line.size() > kMaxErrorLineLength)
            line = line.substr(0, kMaxErrorLineLength - kKeptLineEnd - 5) + " ... " +
                   line.substr(line.size() - kKeptLineEnd);
        all.push_back(std::move(line));
    }
    if (all.size() <= kMaxErrorLines) return all;
    const std::size_t head = kMaxErrorLines / 2;
    const std::size_t tail = kMaxErrorLines - head;
    std::vector<std::string> lines(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(head));
    lines.push_back("... (" + std::to_string(all.size() - head - tail) + " more in the host log)");
    lines.insert(lines.end(), all.end() - static_cast<std::ptrdiff_t>(tail), all.end());
    return lines;
}

// The line that says why a command failed, "" when nothing failed that the
// connection knows of: a refused login, a namespace the provider does not
// have, an address that answers HTTP but not as a CIM-XML provider (another
// service's port, such as the simulator's admin port), a request that got
// no answer or whose outcome is unknown, another failed question, a
// request the provider refused.
std::string ClosingCause(OmCimConnection& conn, const snaphost_smis_provider& provider, bool failedQuestion,
                         bool failedResult) {
    const std::string cause = failedQuestion ? conn.GetErrorText() : conn.SendFailure();
    const std::string where = std::string(provider.address != nullptr ? provider.address : "") + ":" +
                              std::to_string(provider.port);
    if (failedQuestion && (conn.GetErrorCode() == OM_SMIS_ERR_UNAUTHORIZED || conn.GetErrorCode() == 0)) {
        // A refusal that says more than the HTTP status (what was sent
        // before it and may be done, what was left) says it too.
        std::string refused = std::string("the SMI-S provider refused the login of user '") +
                              (provider.user != nullptr ? provider.user : "") + "' (HTTP 401)";
        if (!cause.empty() && cause.rfind("HTTP Error (", 0) != 0) refused += ": " + cause;
        return refused + "; check \"user\" and the password in \"passwordFile\" of the provider in the job";
    }
    if (failedQuestion && cause.find("HTTP Error (") != std::string::npos)
        return "the address " + where + " answered HTTP, but not as a CIM-XML provider (" + cause +
               "): is \"port\" another service's, such as the simulator's admin port? give the provider's CIM port";
    if (failedQuestion && conn.GetErrorCode() == Pegasus::CIM_ERR_INVALID_NAMESPACE &&
        cause.find("CIM_ERR_INVALID_NAMESPACE") != std::string::npos)
        return std::string("the SMI-S provider at ") + where + " has no namespace '" +
               (provider.nameSpace != nullptr ? provider.nameSpace : "") +
               "'; check \"namespace\" of the provider in the job: " + cause;
    if (failedQuestion && conn.ChangeLost())
        return std::string("a request to the SMI-S provider got no answer: ") + conn.GetErrorText();
    // Every question was answered: what the request did is unknown.
    if (failedQuestion && conn.OutcomeUnread())
        return std::string("the outcome of a request to the SMI-S provider is unknown: ") + conn.GetErrorText();
    if (failedQuestion) return std::string("a question to the SMI-S provider failed: ") + conn.GetErrorText();
    // A failure result after the provider refused or lost a request that
    // changes it: what it answered.
    if (!conn.SendFailure().empty() && failedResult)
        return std::string("a request to the SMI-S provider failed: ") + conn.SendFailure();
    return "";
}

// Disconnects on every way out.
struct Session {
    OmCimConnection& conn;
    ~Session() { conn.DisconnectCimom(); }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int snaphost_smis_abi(void) { return SNAPHOST_SMIS_ABI; }

__attribute__((visibility("default"))) void snaphost_smis_words(snaphost_smis_line line, void* context) {
    for (const Word& w : kWords) say(line, context, std::string(w.word != nullptr ? w.word : w.method) + " " + w.arguments);
}

__attribute__((visibility("default"))) int snaphost_smis_cmd(const snaphost_smis_provider* provider, const char* word,
                                                             int argc, const char* const* argv, int* result,
                                                             snaphost_smis_line value, snaphost_smis_line error,
                                                             void* context) {
    if (provider == nullptr || word == nullptr || result == nullptr || argc < 0 || (argc > 0 && argv == nullptr)) {
        say(error, context, "bad call of the SMI-S adapter");
        return SNAPHOST_SMIS_USAGE;
    }
    const Word* w = findWord(word);
    if (w == nullptr) {
        say(error, context, std::string("unknown SMI-S command word '") + word + "'");
        return SNAPHOST_SMIS_USAGE;
    }
    if (w->typedArgs >= 0 && argc != w->typedArgs) {
        say(error, context, std::string(w->method) + " takes " + std::to_string(w->typedArgs) +
                                " arguments, " + std::to_string(argc) + " given");
        say(error, context, std::string("usage: ") + (w->word != nullptr ? w->word : w->method) + " " + w->arguments);
        return SNAPHOST_SMIS_USAGE;
    }
    if (w->typedArgs < 0 && argc < RequiredArgs(*w)) {
        say(error, context, std::string(w->word != nullptr ? w->word : w->method) + " takes at least " +
                                std::to_string(RequiredArgs(*w)) + " arguments, " + std::to_string(argc) + " given");
        say(error, context, std::string("usage: ") + (w->word != nullptr ? w->word : w->method) + " " + w->arguments);
        return SNAPHOST_SMIS_USAGE;
    }
    Args args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
    try {
        OmCimConnection conn;
        {
            OmCimomParams params;
            params.m_Name = provider->address != nullptr ? provider->address : "";
            params.m_Address = params.m_Name;
            params.m_Port = provider->port;
            params.m_NameSpace = provider->nameSpace != nullptr ? provider->nameSpace : "";
            params.m_UserName = provider->user != nullptr ? provider->user : "";
            params.m_Password = provider->password != nullptr ? provider->password : "";
            params.m_UseSSL = provider->ssl != 0;
            if (provider->timeoutSecs > 0)
                params.m_TimeoutSecs = static_cast<short>(provider->timeoutSecs > OM_CIMOM_MAX_TIMEOUT_SECS
                                                              ? OM_CIMOM_MAX_TIMEOUT_SECS
                                                              : provider->timeoutSecs);
            if (provider->maxRetries > 0)
                params.m_MaxRetries = static_cast<short>(provider->maxRetries > 32767 ? 32767 : provider->maxRetries);
            conn.m_Cimom.SetCimom(params);
        }
        if (conn.ConnectCimom() != 0) {
            say(error, context, "cannot connect to the SMI-S provider");
            return SNAPHOST_SMIS_UNREACHABLE;
        }
        Session session{conn};
        SmisAction action;
        // One creation the caller names: a name the system shows already
        // (an earlier run's whose outcome was unknown) is not made twice.
        action.ReadNamesakesBeforeCreation(true);
        Values values;
        OMSO::LogCapture logged;
        int r = w->run(action, conn, args, values);
        // A failed question (a refused login, no answer, a CIM error on a
        // question) is never an answer: a lookup word that still answered
        // success answers failure, without the values it read.
        const bool failedQuestion = conn.GetErrorFlag();
        if (failedQuestion && (w->boolean ? r != 0 : r == OM_SMIS_RC_OK)) {
            r = w->boolean ? 0 : OM_SMIS_RC_FAILED;
            values.clear();
        }
        *result = w->boolean ? (r != 0 ? 0 : 1) : r;
        for (const std::string& v : values) say(value, context, v);
        // What the command only logged: on a failure its error-level lines,
        // after the line that says its cause (a refused login or another
        // failed question, said first: the lines the lookups logged after
        // it are its consequences), and the usage of a command given too
        // few arguments. The cause the closing line gives is said once: a
        // logged line that repeats it whole is left out.
        const std::string cause = failedQuestion ? conn.GetErrorText() : conn.SendFailure();
        const std::string closing = ClosingCause(conn, *provider, failedQuestion, !w->boolean && r != OM_SMIS_RC_OK);
        if (!closing.empty()) say(error, context, closing);
        if (failedQuestion || (!w->boolean && r != OM_SMIS_RC_OK))
            for (const std::string& line : ErrorLines(logged))
                if (cause.empty() || line.find(cause) == std::string::npos) say(error, context, line);
        if (!w->boolean && r == OM_SMIS_ERR_INSUFFICIENT_ARGS)
            say(error, context, std::string("usage: ") + (w->word != nullptr ? w->word : w->method) + " " + w->arguments);
        return SNAPHOST_SMIS_RAN;
    } catch (const std::exception& e) {
        say(error, context, std::string(w->method) + " failed: " + e.what());
    } catch (...) {
        say(error, context, std::string(w->method) + " failed with an exception");
    }
    return SNAPHOST_SMIS_FAILED;
}

}  // extern "C"
