// Every "snaphost smis cmd" word and "snaphost smis run" operation that
// creates, deletes, maps, unmaps, attaches, detaches, restores,
// synchronizes or modifies (and the planning words that feed them), on each
// vendor's road, against a provider that holds a twin of the named system:
// every instance of the system copied under a second system, the same
// ElementNames and volume Names (`smis-sim ctl twin`, which prints
// "<original path> -> <twin path>" per copied instance). The twin scenes:
// the twin listed before the original, listed after it, a twin whose name
// differs only in letter case, and one whose name is the original's
// followed by "-B"; on the SAN-backed root/emc the twin is a second
// simulated array (the named one's copy under another id), listed first or
// last. Every scene is loaded once and kept by a named checkpoint; each row
// runs from its scene's checkpoint:
//   plain   naming the system, the provider holding that system alone;
//   twin    naming the system, its twin listed before it (first, case,
//           separator);
//   mirror  naming the twin listed after the system (paths mapped through
//           the twin's lines);
// so that the named system is always listed after the other one, where a
// lookup that takes the first match goes wrong.
// All give the same result (pinned where the array answers); with the twin
// loaded, no object path in any method request (target and reference
// parameters) and no path a planning word answers is the other system's,
// and nothing of the other system changes: no instance of it changes, and
// no instance comes or goes that names one of its objects or its system
// (`ctl dump` lines), nor any of its volumes, relations and aspects (`ctl
// show` lines), each read as what changed since the scene's checkpoint
// (`ctl changes`, State()). A cross row gives the named system's
// command a path of the other system; and every row yields cross variants
// by itself: each argument or job field that names an object of the named
// system (one that reads otherwise for the twin) given as the other's, and
// each planned value a fed word takes given as the other's. A cross row or
// variant answers a refusal and sends nothing (a run: an operation
// refuses). Every command of a road runs through one `snaphost repeat` process.
// The scenes and variants of what the engine reads as text:
//   - objects of the other system whose names carry the named system's
//     Name (a hardware-ID collection and an aspect named so, a copy of its
//     pool under that name), and a collection and a view only it has: each
//     argument, job field or option of that kind given as one of them;
//   - one Name, two systems: a twin of another class keeping the system's
//     Name, listed first and after (not on IBM SVC, whose volumes name the
//     cluster's "<cluster>:<n>"): each row (and its variants) acts as
//     plainly or is refused with nothing sent;
//   - each path argument, field or option given as the other system's path
//     with a key naming the named system added (Name, Cluster, an
//     InstanceID "x:<name>"), and as the named system's naming another host
//     or another namespace: refused, nothing sent (in the first scene and
//     the case, else after, scene);
//   - each Name argument in the other letter case, in a scene whose other
//     system spells its objects' Names so: answers as where the named
//     system is alone, never sending the spelling given.
// Each road is two tests (every other row), so that ctest runs them in
// parallel; labelled first-round (not run again in the sanitizer round).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include <cim/CIMClient.h>
#include <httplib.h>

#include "HostRunner.h"
#include "SmisCmdFixture.h"
#include "smissim/Repository.h"

namespace smis_twin_sweep {

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// One row: a "smis cmd" word with its arguments, or a "smis run" of
// operations on one snapshot. In arguments and snapshot fields "{S}" is the
// named system, "{P:path}" a path of the original system (the twin's when
// the twin is named) and "{O:path}" the same path of the other system.
struct Row {
    std::string what;
    Strings cmd;                 // word and arguments; empty for a run
    Strings ops = {};            // the run's operations
    json snap = json::object();  // the run's snapshot fields besides provider and systemName
    std::string expect = "";     // cmd: the result line; run: the results, comma-separated ("" = not pinned)
    bool cross = false;          // a path of the other system: twin scene only, nothing sent
    Strings options = {};        // the run's options (--object-path ...)
    Strings feed = {};           // a word the answer's values feed ("#N": the N-th value; none: all of them)
    std::vector<Strings> setup = {};  // commands run first (not checked)
};

// A word refused: an answer other than 0; a run: an operation answering other than 0.
bool Refused(const Row& row, const std::string& result) {
    if (row.ops.empty()) return result.rfind("result 0", 0) != 0;
    std::istringstream results(result);
    for (std::string r; std::getline(results, r, ',');)
        if (r != "0") return true;
    return false;
}

// A vendor's road: its namespace, the named system, the scenes loaded on
// top of the shipped fixtures, and its rows.
struct Road {
    std::string name;
    std::string provider;
    std::string nameSpace;
    std::string system;
    Strings scenes;
    std::vector<Row> rows;
    // The SAN-backed root/emc: its arrays come from the simulated SAN, not
    // from fixtures. The plain scene is the symsim scenario with the array
    // alone; the twin is a second array of the scenario's making (the
    // arrays' ids are in their objects' keys and volume Names): id
    // sanTwinFirst, which the SAN lists before the named array (it lists
    // arrays by id), and id sanTwin, listed after it.
    std::string sanScenario = "";
    std::string sanTwin = "";
    std::string sanTwinFirst = "";
    // The DeviceID of host A's view on the masking scene ("{S}": the
    // system's name), given to the words that take a view list.
    std::string view = "VA";
    // The half of the rows a test runs (every other row, from the first
    // or the second): a road is two tests, each loading its own scenes.
    int half = 1;
};

std::string Shown(const Road& r) { return r.name + "_Half" + std::to_string(r.half); }
void PrintTo(const Road& r, std::ostream* os) { *os << Shown(r); }

// The path a text names; false when it is none.
bool ParsePath(const std::string& text, Pegasus::CIMObjectPath& path) {
    if (text.find('=') == std::string::npos) return false;
    try {
        path = Pegasus::CIMObjectPath(Pegasus::String(text));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The provider's normal form of a path text (host and namespace ignored,
// class and key names without case, keys in order); "" when it is none.
std::string Normal(const std::string& text) {
    Pegasus::CIMObjectPath path;
    return ParsePath(text, path) ? smissim::normalPath(path) : "";
}

// The paths in a logged reference value: one path, or an array's paths
// joined by ',' (a ',' outside quotes that starts a path, not a key).
Strings SplitPaths(const std::string& text) {
    Strings out;
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && quoted) {
            ++i;
            continue;
        }
        if (c == '"') quoted = !quoted;
        if (c != ',' || quoted) continue;
        // A key is NAME= ; anything else (//host, ns:Class., Class.) starts a path.
        std::size_t j = i + 1;
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
        if (j < text.size() && text[j] == '=') continue;
        out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    out.push_back(text.substr(start));
    return out;
}

// The path part of an argument (a path, or KEY=path).
std::string PathPart(const std::string& arg) {
    std::size_t start = 0;
    while (start < arg.size() && (std::isalnum(static_cast<unsigned char>(arg[start])) || arg[start] == '_')) ++start;
    return start < arg.size() && arg[start] == '=' ? arg.substr(start + 1) : arg;
}

// Replaces every occurrence of from by to.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A scene of the twin: its label, the twins' names (the first is the one
// the rows' counterparts are taken from; the others are copies of the named
// system too, all listed alike), whether the twins are enumerated after the
// original (else before it), and whether the rows run in it with their
// variants too.
struct TwinScene {
    std::string label;
    Strings twins;
    bool after = false;
    bool variants = false;
    bool nameOriginal = false;  // the rows name the original even with the twin listed after
    // A twin of this class keeping the system's Name: one Name, two systems.
    std::string twinClass = "";
    // The twin's objects' Names in the other letter case: the scene of the
    // case variants alone (no row runs in it as it stands).
    bool caseNames = false;
};

enum class Scene { Plain, Twin, Mirror };

// The twin of a system as `smis-sim ctl twin` made it (with further twins
// of a scene: their paths are the twin's too, their counterparts the
// original's).
struct Twin {
    std::string label, name;
    std::map<std::string, std::string> toTwin;           // original path text -> twin path text
    std::set<std::string> original, twin;                // normal forms
    std::vector<std::string> originalPaths, twinPaths;   // texts, in the twin's order
    std::set<std::string> originalDevices, twinDevices;  // volumes' DeviceIDs of one system only
    std::set<std::string> originalOwners, twinOwners;    // the system keys their objects carry ("SystemName=X")
    std::map<std::string, std::string> byNormal;         // either system's path (normal form) -> the other's text
    std::string otherOnly;                               // the Name of a volume only the system not named has
    std::string otherAspect;                             // the name of an aspect only the system not named has
    std::string ownPort, otherPort;                      // a target port of the named system, of the other one
    // Objects of the system not named that the rows' arguments may name: a
    // hardware-ID collection and a view only it has (their names), and
    // those whose names carry the named system's Name, by kind ("pool",
    // "collection", "aspect"): their paths.
    std::string otherCollection, otherView;
    std::map<std::string, std::string> namesakes;
    // The Names the system not named spells in the other case than the
    // named one (the case scene).
    std::set<std::string> caseNames;
};

// The provider's state as what changed since a checkpoint: each line of
// `ctl dump` (an instance) and of `ctl show` (prefixed "show ") that is
// there more often (+) or less often (-) than at the checkpoint.
using Lines = std::map<std::string, int>;

// The lines of before that after lacks ("- ") and those it adds ("+ "),
// both sorted, a line as often as it went or came.
Strings Changed(const Lines& before, const Lines& after) {
    Strings gone, added, out;
    std::map<std::string, int> moved = after;
    for (const auto& [line, n] : before) moved[line] -= n;
    for (const auto& [line, n] : moved)
        for (int k = 0; k < (n < 0 ? -n : n); ++k) (n < 0 ? gone : added).push_back(line);
    for (const std::string& line : gone) out.push_back("- " + line);
    for (const std::string& line : added) out.push_back("+ " + line);
    return out;
}

// The letters of a text in the other case.
std::string OtherCase(std::string name) {
    for (char& c : name) c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c))
                                                                         : static_cast<char>(std::toupper(c));
    return name;
}

std::string ToUpper(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The system a scene's rows name: the one listed after the other, the order
// in which a lookup that takes the first match (of a prefix, of a name
// without case) takes the other system's object; naming the one listed
// first, the first match is the right one anyway.
Scene NamedIn(const TwinScene& scene) { return scene.after && !scene.nameOriginal ? Scene::Mirror : Scene::Twin; }

// The separators a twin's name is made with: every printable ASCII
// punctuation character and the space, the set the system-name rule's own
// table runs over.
std::string Separators() {
    std::string out;
    for (int c = 0x20; c < 0x7f; ++c)
        if (c == ' ' || std::ispunct(c)) out += static_cast<char>(c);
    return out;
}

// The IBM SVC road: a name "<cluster>:<n>" is the cluster's component there.
bool CutsAtColon(const Road& road) { return road.provider == "ibm"; }

// The twin scenes of a road: the twin enumerated before the original and
// after it, a twin whose name differs from the original's only in letter
// case (where the name has letters), and a twin whose name is the
// original's followed by "-B"; then, of the separators (Separators()),
// each the road's own identifiers use (used: where a parser of the
// vendor's keys cuts) and ':' (the cut the system-name rule makes on IBM
// SVC alone): a scene of two twins listed first, the original's name with
// the separator and more, and with the separator at its end; the ':' twin
// ("<name>:1") also listed after, the rows naming it and, with the
// variants, naming the original. The other separators, which no
// identifier of the road uses, are the system-name rule's table's (one
// run each per vendor there; a scene each here would cost every row a run
// per separator; OM_TWIN_SWEEP_ALL_SEPARATORS=1 sweeps them all). IBM SVC has no ':' twin: there a name "<cluster>:<n>" is
// the cluster's component. The variants run in the first scene, the case
// scene (else the after scene) and the ':' scenes naming the original.
// Then one Name, two systems: a twin of another class (systemClass's
// vendor prefix and "ArraySystem") keeping the system's Name, listed first
// and after, the rows and their variants naming that Name; and the scene of
// the case variants: the twin listed first, its objects' Names in the other
// letter case. On the SAN the second array is listed first or last.
std::vector<TwinScene> ScenesOf(const Road& road, const std::string& used, const std::string& systemClass) {
    if (!road.sanTwin.empty())
        return {{"first", {road.sanTwinFirst}, false, true}, {"after", {road.sanTwin}, true, false}};
    const bool hasCase = OtherCase(road.system) != road.system;
    std::vector<TwinScene> out = {{"first", {road.system + "9"}, false, true},
                                  {"after", {road.system + "9"}, true, !hasCase}};
    if (hasCase) out.push_back({"case", {OtherCase(road.system)}, false, true});
    // An all lower-case name's occurrences take the twin's in lower case.
    out.push_back({"separator", {road.system + (OtherCase(road.system) == ToUpper(road.system) ? "-b" : "-B")}, false});
    // OM_TWIN_SWEEP_ALL_SEPARATORS=1: a scene for every separator.
    const char* all = std::getenv("OM_TWIN_SWEEP_ALL_SEPARATORS");
    const bool every = all != nullptr && std::string(all) == "1";
    for (const char c : Separators()) {
        if ((c == ':' && CutsAtColon(road)) || (c != ':' && !every && used.find(c) == std::string::npos)) continue;
        char label[16];
        std::snprintf(label, sizeof label, "sep%02x", static_cast<unsigned>(c));
        out.push_back({label, {road.system + c + "1", road.system + c}, false, c == ':'});
    }
    if (!CutsAtColon(road)) {
        out.push_back({"sep3a-after", {road.system + ":1"}, true, false});
        // A system key cut at ':' reads "<name>:1"'s objects as the
        // system's whichever is listed first.
        out.push_back({"sep3a-after-named", {road.system + ":1"}, true, true, true});
    }
    // IBM SVC has none: its volumes' keys name the cluster's I/O group
    // "<cluster>:<n>", which a second cluster of the same Name would share.
    if (!systemClass.empty() && !CutsAtColon(road)) {
        std::string cls = systemClass.substr(0, systemClass.find('_') + 1) + "ArraySystem";
        if (cls == systemClass) cls = systemClass + "2";
        out.push_back({"class-first", {road.system}, false, true, true, cls});
        out.push_back({"class-after", {road.system}, true, true, true, cls});
    }
    out.push_back({"names-case", {road.system + "9"}, false, false, false, "", true});
    return out;
}

// A row's check in a scene, its text and what went wrong (each a line).
struct Outcome {
    std::string result;
    Strings values, problems;
    std::size_t methods = 0;  // the method requests sent
    Strings sent;             // the text values they sent (each element of an array)
};

// The findings the engine still shows: "<road>|<row>|<scene>|<what went
// wrong, up to its first ': '>". Reported, not failed; one that no longer
// reproduces fails, so that the list only shrinks. "<road>|*|<scene label>"
// stands for every finding of that scene on the road (its rows and their
// variants): each is printed, and the road's count of them; strike the
// entry when a road's count is 0.
const std::set<std::string> kKnown = {
};

// The entry for a whole scene that covers a finding's key, "" when none.
std::string KnownScene(const std::string& key) {
    const std::size_t road = key.find('|'), row = key.find('|', road + 1), where = key.find('|', row + 1);
    if (where == std::string::npos) return "";
    const std::string scene = key.substr(row + 1, where - row - 1);
    const std::string entry = key.substr(0, road) + "|*|" + scene.substr(0, std::min(scene.find(": "), scene.find(' ')));
    return kKnown.count(entry) ? entry : "";
}

// What an argument names, read from its name in the word table (`snaphost
// smis cmd --help` lists each word with its arguments): the system, a
// volume (a Name or a path), a target port, a view, an aspect (by its
// name), or something else.
enum class Kind { System, Volume, TargetPort, View, Aspect, Pool, Collection, Other };

struct ArgUse {
    std::string name;
    Kind kind = Kind::Other;
    bool list = false, optional = false;
};

Kind KindOf(const std::string& name) {
    std::string n;
    for (const char c : name) n += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto has = [&](const char* part) { return n.find(part) != std::string::npos; };
    if (has("system")) return Kind::System;
    if (has("view")) return Kind::View;
    if (has("collection")) return Kind::Collection;
    if (has("pool") || n == "dgname" || n == "devicegroup" || n == "diskgroup") return Kind::Pool;
    if (has("port")) return has("target") ? Kind::TargetPort : Kind::Other;
    if (n.rfind("new", 0) == 0) return Kind::Other;
    if (has("syncdata")) return Kind::Aspect;
    if (has("vol") || has("lun") || has("source") || has("src") || has("rep") || n == "targetpath" || n == "targetdev" ||
        n == "sourcedev")
        return Kind::Volume;
    return Kind::Other;
}

ArgUse UseOf(std::string name, bool optional) {
    ArgUse a;
    a.list = name.find("List") != std::string::npos || name.find("[,") != std::string::npos ||
             (name.size() > 8 && name.compare(name.size() - 8, 8, "Elements") == 0);
    name = name.substr(0, name.find_first_of("[(|]"));
    a.name = name;
    a.kind = KindOf(name);
    a.optional = optional;
    return a;
}

// The word table: each word's arguments in order.
using WordTable = std::map<std::string, std::vector<ArgUse>>;

WordTable ParseWordTable(const std::string& help) {
    WordTable table;
    std::istringstream lines(help.substr(std::min(help.size(), help.find("Command words"))));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
        std::istringstream words(line);
        std::string word, token;
        words >> word;
        int depth = 0;
        std::vector<ArgUse>& args = table[word];
        while (words >> token) {
            std::size_t open = 0;
            while (open < token.size() && token[open] == '[') ++open;
            depth += static_cast<int>(open);
            std::string name = token.substr(open);
            if (name.rfind("KEY=VALUE", 0) != 0) args.push_back(UseOf(name, depth > 0));
            for (const char c : name) depth -= c == ']';
        }
    }
    return table;
}

// Which use of the word table argument k (0: the first after the word) of a
// word given n arguments has: the leading arguments up to the first optional one from the
// left, the mandatory ones after the last optional one from the right, the
// optional ones in between in order. A map word's argument KEY=VALUE by its key.
ArgUse UseAt(const std::vector<ArgUse>& uses, const std::string& arg, std::size_t k, std::size_t n) {
    if (uses.empty()) {
        const std::size_t eq = arg.find('=');
        return eq == std::string::npos ? ArgUse{} : UseOf(arg.substr(0, eq), false);
    }
    std::size_t lead = 0, trail = 0;
    while (lead < uses.size() && !uses[lead].optional) ++lead;
    while (trail < uses.size() - lead && !uses[uses.size() - 1 - trail].optional) ++trail;
    if (k < lead) return uses[k];
    if (k + trail >= n && n - k <= uses.size()) return uses[uses.size() - (n - k)];
    return k < uses.size() - trail ? uses[k] : ArgUse{};
}

const char kUser[] = "sweep-admin";
const char kPassword[] = "Sweep-Sm1s-Pw";

class SmisTwinSweepTest : public smiscmdtest::SmisCmdFixture, public ::testing::WithParamInterface<Road> {
protected:
    SmisTwinSweepTest()
        : SmisCmdFixture({"smis-sweep", kUser, kPassword, {{GetParam().provider, GetParam().nameSpace}},
                          GetParam().provider, GetParam().scenes}) {}

    // Every scene a row starts from, loaded once: the road's scenes as the
    // fixture loaded them (checkpoint "plain"), and on top of them each twin
    // scene (the checkpoint of its label).
    void LoadScenes() {
        m_admin = std::make_unique<httplib::Client>("127.0.0.1", m_smis.AdminPort());
        m_admin->set_basic_auth(kUser, kPassword);
        m_admin->set_keep_alive(true);
        m_admin->set_tcp_nodelay(true);  // no delayed-ACK wait on each POST (its head and body go apart)
        const Road& road = GetParam();
        if (!road.sanScenario.empty()) {
            ASSERT_NO_FATAL_FAILURE(SeedSan("", false));
        }
        ASSERT_EQ(200, Admin("/admin/checkpoint", {{"name", "plain"}}).first);
        // The first scene's twin lines tell the separators the road's identifiers use.
        m_scenes = ScenesOf(road, "", "");
        for (std::size_t i = 0; i < m_scenes.size(); ++i) {
            const TwinScene scene = m_scenes[i];
            ASSERT_EQ(200, Admin("/admin/rollback", {{"name", "plain"}}).first);
            ASSERT_NO_FATAL_FAILURE(MakeTwin(scene));
            ASSERT_EQ(200, Admin("/admin/checkpoint", {{"name", scene.label}}).first);
            if (i == 0)
                m_scenes = ScenesOf(road, SeparatorsUsed(m_twins.at(scene.label).originalPaths),
                                    SystemClass(m_twins.at(scene.label).originalPaths));
        }
    }

    // The class of the named system's own instance (its Name the road's
    // system), as its twin lines show it.
    std::string SystemClass(const Strings& paths) const {
        for (const std::string& text : paths)
            if (KeyOf(text, "Name") == GetParam().system && !KeyOf(text, "CreationClassName").empty() &&
                KeyOf(text, "SystemName").empty())
                return KeyOf(text, "CreationClassName");
        return "";
    }

    // The separators the road's own identifiers use: those in the key
    // values (but class names) of the named system's objects.
    std::string SeparatorsUsed(const Strings& paths) const {
        const std::string separators = Separators();
        std::string out;
        for (const std::string& text : paths) {
            Pegasus::CIMObjectPath path;
            if (!ParsePath(text, path)) continue;
            for (const auto& k : path.getKeyBindings()) {
                const std::string name = k.getName().getString().str();
                if (k.getType() == Pegasus::CIMKeyBinding::REFERENCE ||
                    (name.size() >= 17 && name.compare(name.size() - 17, 17, "CreationClassName") == 0))
                    continue;
                for (const char c : k.getValue().str())
                    if (separators.find(c) != std::string::npos && out.find(c) == std::string::npos) out += c;
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // An admin request of the provider (what `smis-sim ctl` sends, without
    // a process per request): its status and body. A body means POST.
    std::pair<int, std::string> Admin(const std::string& path, const json& body = json::object(), bool get = false) {
        const httplib::Result r = get ? m_admin->Get(path) : m_admin->Post(path, body.dump(), "application/json");
        if (!r) return {0, "no answer from the admin port"};
        return {r->status, r->body};
    }

    // The request log's extrinsic calls.
    std::vector<json> MethodCalls() {
        std::vector<json> calls;
        const json log = json::parse(Admin("/admin/log", json::object(), true).second, nullptr, false);
        if (log.is_object() && log.contains("requests"))
            for (const json& r : log["requests"])
                if (r.value("extrinsic", false)) calls.push_back(r);
        return calls;
    }

    // The SAN's scenario with the named array alone, or with its second
    // array (the named one's copy under the id twin).
    void SeedSan(const std::string& twin, bool after) {
        const Road& road = GetParam();
        json scenario = json::parse(omtest::readFile(std::string(SYMSIM_SCENARIOS_DIR) + "/" + road.sanScenario));
        if (!twin.empty()) {
            json copy = json::parse(ReplaceAll(scenario["arrays"][0].dump(), road.system, twin));
            // The second array's target ports are its own (another WWN).
            const std::string tail = road.system.substr(road.system.size() - 5), twinTail = twin.substr(twin.size() - 5);
            m_sanPorts = {};
            for (json& port : copy["ports"]) {
                std::string wwn = ReplaceAll(port["wwn"].get<std::string>(), tail, twinTail);
                if (wwn == port["wwn"].get<std::string>()) wwn.back() = wwn.back() == 'F' ? 'E' : 'F';
                if (m_sanPorts.first.empty()) m_sanPorts = {port["wwn"].get<std::string>(), wwn};
                port["wwn"] = wwn;
            }
            // A device only the array the rows do not name has (the copy,
            // else, naming the copy listed last, the original).
            json& other = after ? scenario["arrays"][0] : copy;
            std::set<std::string> names;
            for (const json& d : other["devices"]) names.insert(d["name"].get<std::string>());
            json device = other["devices"].back();
            for (int n = 0xEE; names.count(device["name"].get<std::string>()); ++n) {
                char name[16];
                std::snprintf(name, sizeof name, "0B%02X", n);
                device["name"] = name;
            }
            other["devices"].push_back(device);
            scenario["arrays"].insert(after ? scenario["arrays"].end() : scenario["arrays"].begin(), copy);
        }
        const std::string file = m_dir.write(twin.empty() ? "san.json" : "san-twin.json", scenario.dump());
        const omtest::Result r = omtest::run(SYMSIM_BIN, "--dir " + m_state + " seed " + file);
        ASSERT_EQ(0, r.rc) << r.out << r.err;
    }

    // The twin's lines: `ctl twin`, or for the SAN each object of the named
    // array with its copy on the second array.
    std::vector<std::pair<std::string, std::string>> TwinLines(const TwinScene& scene, const std::string& name) {
        const Road& road = GetParam();
        std::vector<std::pair<std::string, std::string>> pairs;
        if (!road.sanTwin.empty()) {
            EXPECT_NO_FATAL_FAILURE(SeedSan(name, scene.after));
            Pegasus::CIMClient client;
            client.connect("127.0.0.1", static_cast<Pegasus::Uint32>(m_smis.Port()), kUser, kPassword);
            const Pegasus::CIMNamespaceName ns{Pegasus::String(road.nameSpace)};
            for (const char* cls : {"CIM_ManagedElement", "CIM_Synchronized"})
                for (auto path : client.enumerateInstanceNames(ns, Pegasus::CIMName(cls))) {
                    path.setHost(Pegasus::String());
                    path.setNameSpace(Pegasus::CIMNamespaceName());
                    const std::string text = path.toString().str();
                    if (text.find(road.system) != std::string::npos)
                        pairs.emplace_back(text, ReplaceAll(text, road.system, name));
                }
            return pairs;
        }
        json request = {{"namespace", road.nameSpace}, {"system", road.system}, {"twin", name}, {"after", scene.after}};
        if (!scene.twinClass.empty()) request["class"] = scene.twinClass;
        const auto [status, body] = Admin("/admin/twin", request);
        EXPECT_EQ(200, status) << body;
        const json made = json::parse(body, nullptr, false);
        if (made.is_object() && made.contains("lines"))
            for (const json& line : made["lines"]) {
                const std::string text = line.get<std::string>();
                const std::size_t at = text.find(" -> ");
                if (at != std::string::npos) pairs.emplace_back(text.substr(0, at), text.substr(at + 4));
            }
        return pairs;
    }

    void MakeTwin(const TwinScene& scene) {
        Twin& twin = m_twins[scene.label] = Twin{};
        twin.label = scene.label;
        twin.name = scene.twins.front();
        for (const std::string& name : scene.twins) {
            const bool primary = name == twin.name;
            const auto pairs = TwinLines(scene, name);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_FALSE(pairs.empty()) << name;
            for (const auto& [from, to] : pairs) {
                if (primary) {
                    twin.toTwin[from] = to;
                    twin.byNormal[Normal(from)] = to;
                    twin.original.insert(Normal(from));
                    twin.originalPaths.push_back(from);
                }
                twin.byNormal[Normal(to)] = from;
                twin.twin.insert(Normal(to));
                twin.twinPaths.push_back(to);
                for (const auto& [path, devices] : {std::pair{from, &twin.originalDevices}, {to, &twin.twinDevices}}) {
                    const std::string id = KeyOf(path, "DeviceID");
                    if (!id.empty() && path.find("Volume") != std::string::npos) devices->insert(id);
                }
                for (const auto& [path, owners] : {std::pair{from, &twin.originalOwners}, {to, &twin.twinOwners}})
                    for (const char* key : {"SystemName", "SystemCreationClassName"}) {
                        const std::string owner = KeyOf(path, key);
                        if (!owner.empty()) owners->insert(std::string(key) + "=" + owner);
                    }
            }
        }
        // A DeviceID or owner both systems show tells neither system.
        for (auto [a, b] : {std::pair{&twin.originalDevices, &twin.twinDevices}, {&twin.originalOwners, &twin.twinOwners}}) {
            std::set<std::string> shared;
            for (const std::string& id : *a)
                if (b->count(id)) shared.insert(id);
            for (const std::string& id : shared) a->erase(id), b->erase(id);
        }
        ASSERT_NO_FATAL_FAILURE(MakeOtherOnly(scene, twin));
        if (scene.caseNames) {
            ASSERT_NO_FATAL_FAILURE(SpellInOtherCase(twin));
        }
        FindPorts(twin);
    }

    // The case scene: each Name the engine finds objects by (a volume's
    // Name, a pool's, collection's or aspect's ElementName) of the twin's
    // objects spelled in the other letter case, so that a Name of the named
    // system given in the other case is the twin's as written. The twin is
    // listed first.
    void SpellInOtherCase(Twin& twin) {
        Pegasus::CIMClient client;
        client.connect("127.0.0.1", static_cast<Pegasus::Uint32>(m_smis.Port()), kUser, kPassword);
        const Pegasus::CIMNamespaceName ns{Pegasus::String(GetParam().nameSpace)};
        for (const std::string& text : twin.twinPaths) {
            const std::string cls = text.substr(0, text.find('.'));
            if (cls.find("StorageVolume") == std::string::npos && cls.find("StoragePool") == std::string::npos &&
                cls.find("Collection") == std::string::npos && cls.find("Aspect") == std::string::npos)
                continue;
            Pegasus::CIMInstance inst = client.getInstance(ns, Pegasus::CIMObjectPath(Pegasus::String(text)), false);
            Pegasus::CIMInstance changed(inst.getClassName());
            changed.setPath(Pegasus::CIMObjectPath(Pegasus::String(text)));
            Pegasus::Array<Pegasus::CIMName> names;
            for (const char* name : {"Name", "ElementName"}) {
                const Pegasus::Uint32 at = inst.findProperty(Pegasus::CIMName(name));
                if (at == Pegasus::PEG_NOT_FOUND || KeyOf(text, name) != "" || inst.getProperty(at).getValue().isNull() ||
                    inst.getProperty(at).getValue().getType() != Pegasus::CIMTYPE_STRING || inst.getProperty(at).isArray())
                    continue;
                const std::string value = inst.getProperty(at).getValue().toString().str();
                if (OtherCase(value) == value) continue;
                changed.addProperty(Pegasus::CIMProperty(Pegasus::CIMName(name), Pegasus::CIMValue(Pegasus::String(OtherCase(value)))));
                names.append(Pegasus::CIMName(name));
                twin.caseNames.insert(OtherCase(value));
            }
            if (names.size() > 0) client.modifyInstance(ns, changed, false, Pegasus::CIMPropertyList(names));
        }
        ASSERT_FALSE(twin.caseNames.empty()) << "no Name of the twin spelled in the other case";
        m_admin->Delete("/admin/log");
    }

    // A copy of an object of the system not named, under another name: its
    // instance with the ElementName `name` and that name in every string
    // value that held its ElementName (else "-<name>" after its InstanceID,
    // DeviceID or Name key), and each association that refers to it, made
    // to refer to the copy; loaded as one more fixture document. The copy's
    // path (without namespace), "" when the provider took none.
    std::string CopyOfOther(Pegasus::CIMClient& client, const Pegasus::CIMNamespaceName& ns, const std::string& text,
                            const std::string& name) {
        const Pegasus::CIMObjectPath path{Pegasus::String(text)};
        const Pegasus::CIMInstance inst = client.getInstance(ns, path, false);
        const Pegasus::Uint32 at = inst.findProperty(Pegasus::CIMName("ElementName"));
        const std::string old = at == Pegasus::PEG_NOT_FOUND ? std::string() : inst.getProperty(at).getValue().toString().str();
        auto values = [](const Pegasus::CIMValue& v, const std::function<std::string(const std::string&)>& map) {
            if (v.getType() == Pegasus::CIMTYPE_REFERENCE) {
                json refs = json::array();
                for (Pegasus::Uint32 k = 0; k < v.getArraySize(); ++k)
                    refs.push_back({{"path", map(v.getReference(k).toString().str())}});
                return v.isArray() ? refs : refs[0];
            }
            if (!v.isArray()) return json(map(v.toString().str()));
            json list = json::array();
            for (Pegasus::Uint32 k = 0; k < v.getArraySize(); ++k) list.push_back(map(v.elementText(k).str()));
            return list;
        };
        json copy = {{"class", inst.getClassName().getString().str()}, {"properties", json::object()}};
        Pegasus::CIMObjectPath made = path;
        Pegasus::Array<Pegasus::CIMKeyBinding> keys = path.getKeyBindings();
        bool keyChanged = false;
        for (Pegasus::Uint32 i = 0; i < inst.getPropertyCount(); ++i) {
            const Pegasus::CIMProperty& p = inst.getProperty(i);
            if (p.getValue().isNull()) continue;
            const std::string prop = p.getName().getString().str();
            const bool str = p.getType() == Pegasus::CIMTYPE_STRING;
            json v = values(p.getValue(), [&](const std::string& t) {
                return prop == "ElementName" ? name : str && !old.empty() ? ReplaceAll(t, old, name) : t;
            });
            copy["properties"][prop] = v;
            for (auto& k : keys)
                if (k.getName() == p.getName() && v.is_string() && v.get<std::string>() != k.getValue().str()) {
                    k.setValue(Pegasus::String(v.get<std::string>()));
                    keyChanged = true;
                }
        }
        for (const char* preferred : {"InstanceID", "DeviceID", "Name"})
            for (auto& k : keys)
                if (!keyChanged && k.getName().equal(Pegasus::CIMName(preferred))) {
                    k.setValue(Pegasus::String(k.getValue().str() + "-" + name));
                    copy["properties"][preferred] = k.getValue().str();
                    keyChanged = true;
                }
        if (!keyChanged) return "";
        made.setKeyBindings(keys);
        made.setHost(Pegasus::String());
        made.setNameSpace(Pegasus::CIMNamespaceName());
        const std::string madeText = made.toString().str(), original = Normal(text);
        json instances = json::array({copy});
        for (const Pegasus::CIMObject& a : client.references(ns, path)) {
            json tie = {{"class", a.getClassName().getString().str()}, {"properties", json::object()}};
            // A copy's ties to volumes would put that system's volumes in a second pool or view.
            if (a.getPath().toString().str().find("Volume") != std::string::npos) continue;
            for (Pegasus::Uint32 i = 0; i < a.getPropertyCount(); ++i) {
                const Pegasus::CIMProperty& p = a.getProperty(i);
                if (p.getValue().isNull()) continue;
                tie["properties"][p.getName().getString().str()] =
                    values(p.getValue(), [&](const std::string& t) { return Normal(t) == original ? madeText : t; });
            }
            instances.push_back(tie);
        }
        const auto [status, body] =
            Admin("/admin/fixtures", {{"namespace", ns.getString().str()}, {"instances", instances}});
        EXPECT_EQ(200, status) << body;
        return status == 200 ? madeText : "";
    }

    // A volume only the system a scene's rows do not name has: made through
    // that system's own configuration service in the first of its pools that
    // takes it (on the SAN, a device of that array alone, seeded with it).
    // Its path is that system's, its Name the one no object of the named
    // system carries.
    void MakeOtherOnly(const TwinScene& scene, Twin& twin) {
        const Road& road = GetParam();
        const bool mirror = NamedIn(scene) == Scene::Mirror;
        Strings& otherPaths = mirror ? twin.originalPaths : twin.twinPaths;
        std::set<std::string>& otherSet = mirror ? twin.original : twin.twin;
        std::set<std::string>& otherDevices = mirror ? twin.originalDevices : twin.twinDevices;
        Pegasus::CIMClient client;
        client.connect("127.0.0.1", static_cast<Pegasus::Uint32>(m_smis.Port()), kUser, kPassword);
        const Pegasus::CIMNamespaceName ns{Pegasus::String(road.nameSpace)};
        Pegasus::CIMObjectPath made;
        if (!road.sanTwin.empty()) {
            // The other array's volume whose counterpart the named one lacks.
            const std::string other = mirror ? road.system : twin.name, named = mirror ? twin.name : road.system;
            std::set<std::string> volumes;
            std::vector<Pegasus::CIMObjectPath> paths;
            for (auto path : client.enumerateInstanceNames(ns, Pegasus::CIMName("CIM_StorageVolume"))) {
                path.setHost(Pegasus::String());
                path.setNameSpace(Pegasus::CIMNamespaceName());
                volumes.insert(Normal(path.toString().str()));
                paths.push_back(path);
            }
            for (const Pegasus::CIMObjectPath& path : paths) {
                const std::string text = path.toString().str();
                if (KeyOf(text, "SystemName").find(other) != std::string::npos &&
                    !volumes.count(Normal(ReplaceAll(text, other, named))))
                    made = path;
            }
        } else {
            std::string service;
            Strings pools;
            // The first twin's paths come first.
            for (std::size_t i = 0; i < otherPaths.size() && i < twin.originalPaths.size(); ++i) {
                const std::string& path = otherPaths[i];
                const std::string cls = path.substr(0, path.find('.'));
                if (cls.find("StorageConfigurationService") != std::string::npos) service = path;
                if (cls.find("StoragePool") != std::string::npos) pools.push_back(path);
            }
            // An array without a configuration service makes no volume:
            // its rows get no such variant.
            if (service.empty()) return;
            for (const std::string& pool : pools) {
                Pegasus::Array<Pegasus::CIMParamValue> in, out;
                in.append(Pegasus::CIMParamValue("ElementName", Pegasus::CIMValue(Pegasus::String("otherOnly"))));
                in.append(Pegasus::CIMParamValue("ElementType", Pegasus::CIMValue(Pegasus::Uint16(2))));
                in.append(Pegasus::CIMParamValue("Size", Pegasus::CIMValue(Pegasus::Uint64(1073741824))));
                in.append(Pegasus::CIMParamValue("InPool", Pegasus::CIMValue(Pegasus::CIMObjectPath(Pegasus::String(pool)))));
                try {
                    const Pegasus::CIMValue rc = client.invokeMethod(
                        ns, Pegasus::CIMObjectPath(Pegasus::String(service)), Pegasus::CIMName("CreateOrModifyElementFromStoragePool"),
                        in, out);
                    if (rc.toString().str() != "0") continue;
                } catch (const std::exception&) {
                    continue;
                }
                for (const Pegasus::CIMParamValue& p : out)
                    if (p.getParameterName().str() == "TheElement" && !p.getValue().isNull()) made = p.getValue().getReference(0);
                if (!made.getClassName().isNull()) break;
            }
        }
        ASSERT_FALSE(made.getClassName().isNull()) << "no volume made on the system not named in " << scene.label;
        made.setHost(Pegasus::String());
        made.setNameSpace(Pegasus::CIMNamespaceName());
        const Pegasus::CIMInstance volume = client.getInstance(ns, made);
        const Pegasus::Uint32 at = volume.findProperty(Pegasus::CIMName("Name"));
        ASSERT_NE(Pegasus::PEG_NOT_FOUND, at);
        twin.otherOnly = volume.getProperty(at).getValue().toString().str();
        const std::string text = made.toString().str();
        otherPaths.push_back(text);
        otherSet.insert(Normal(text));
        otherDevices.insert(KeyOf(text, "DeviceID"));
        // An aspect of that volume, where the array makes aspects (the
        // engine's word naming that system: set-up, not under test), in
        // the scenes the variants run in: elsewhere it would shift the
        // serial numbers of the aspects the rows make.
        if (road.sanTwin.empty() && scene.variants) {
            Strings values;
            const std::string other = mirror ? road.system : twin.name;
            if (Word({"CreateSynchronizationAspect", "SystemName=" + other, "Name=otherAspect", "SyncType=7",
                      "SourceElement=" + twin.otherOnly},
                     values) == "result 0")
                twin.otherAspect = "otherAspect";
        }
        if (road.sanTwin.empty() && scene.variants && scene.twinClass.empty()) {
            ASSERT_NO_FATAL_FAILURE(MakeNamesakes(client, ns, mirror, twin));
        }
        m_admin->Delete("/admin/log");
    }

    // In the scenes the variants run in, objects of the system not named:
    // a hardware-ID collection and a view only it has, and, of each kind
    // the engine finds by name, one whose names carry the named system's
    // Name (a hardware-ID collection and an aspect named so by that
    // system's own methods, through the engine's words naming it, as set-up;
    // a pool, which no method makes, as a copy of its first pool under that
    // name). Each is that system's (its paths go with the other's).
    void MakeNamesakes(Pegasus::CIMClient& client, const Pegasus::CIMNamespaceName& ns, bool mirror, Twin& twin) {
        const Road& road = GetParam();
        const std::string other = mirror ? road.system : twin.name, named = mirror ? twin.name : road.system;
        Strings& otherPaths = mirror ? twin.originalPaths : twin.twinPaths;
        std::set<std::string>& otherSet = mirror ? twin.original : twin.twin;
        std::set<std::string> seen;
        // The objects come since the last call (the first call: none).
        auto added = [&](bool first = false) {
            Strings out;
            for (auto path : client.enumerateInstanceNames(ns, Pegasus::CIMName("CIM_ManagedElement"))) {
                path.setHost(Pegasus::String());
                path.setNameSpace(Pegasus::CIMNamespaceName());
                const std::string text = path.toString().str();
                if (seen.insert(text).second && !first) out.push_back(text);
            }
            for (const std::string& text : out) {
                otherPaths.push_back(text);
                otherSet.insert(Normal(text));
            }
            return out;
        };
        added(true);
        Strings values;
        if (Word({"CreateStorageHardwareIDCollection", other, "twinonly"}, values) == "result 0") twin.otherCollection = "twinonly";
        added();
        if (Word({"CreateStorageHardwareIDCollection", other, named}, values) == "result 0")
            for (const std::string& path : added())
                if (path.find("Collection") != std::string::npos) twin.namesakes["collection"] = path;
        if (!twin.otherOnly.empty() &&
            Word({"CreateSynchronizationAspect", "SystemName=" + other, "Name=" + named, "SyncType=7",
                  "SourceElement=" + twin.otherOnly},
                 values) == "result 0")
            for (const std::string& path : added()) twin.namesakes["aspect"] = path;
        // The first twin's paths come first; its first pool and the view the rows give.
        std::string pool, view;
        for (std::size_t i = 0; i < otherPaths.size() && i < twin.originalPaths.size(); ++i) {
            const std::string& path = otherPaths[i];
            const std::string cls = path.substr(0, path.find('.'));
            if (pool.empty() && cls.find("StoragePool") != std::string::npos && path.find("Primordial") == std::string::npos)
                pool = path;
            if (view.empty() && road.view.find('{') == std::string::npos && KeyOf(path, "DeviceID") == road.view &&
                cls.find("Volume") == std::string::npos)
                view = path;
        }
        if (!pool.empty()) {
            const std::string made = CopyOfOther(client, ns, pool, named);
            if (!made.empty()) twin.namesakes["pool"] = made;
        }
        if (!view.empty()) {
            const std::string made = CopyOfOther(client, ns, view, "twinview");
            if (!made.empty()) twin.otherView = KeyOf(made, "DeviceID");
        }
        added();
    }

    // A target port of each system, where the namespace shows any (the
    // ports' Names; on the SAN the scenario's WWNs): the named system's and
    // the other's.
    void FindPorts(Twin& twin) {
        // The SAN's arrays show their ports in no object: the scenario's.
        if (!m_sanPorts.first.empty()) {
            std::tie(twin.ownPort, twin.otherPort) = m_sanPorts;
            return;
        }
        for (std::size_t i = 0; i < twin.originalPaths.size() && i < twin.toTwin.size(); ++i) {
            const std::string& from = twin.originalPaths[i];
            const std::string cls = from.substr(0, from.find('.'));
            if (cls.find("FCPort") == std::string::npos && cls.find("ProtocolEndpoint") == std::string::npos) continue;
            const std::string own = KeyOf(from, "Name"), other = KeyOf(twin.toTwin.at(from), "Name");
            if (own.empty() || other.empty()) continue;
            twin.ownPort = own;
            twin.otherPort = other;
            return;
        }
    }

    static std::string KeyOf(const std::string& text, const std::string& key) {
        Pegasus::CIMObjectPath path;
        if (ParsePath(text, path))
            for (const auto& k : path.getKeyBindings())
                if (k.getName().equal(Pegasus::CIMName(Pegasus::String(key)))) return k.getValue().str();
        return "";
    }

    const Twin& T() const { return m_twins.at(m_scene); }

    // The other system's path of a path text of either system; "" when none.
    std::string CounterpartOf(const std::string& path) const {
        const auto it = T().byNormal.find(Normal(path));
        return it == T().byNormal.end() ? std::string() : it->second;
    }

    // An argument with its placeholders filled for the scene; a whole
    // argument "{X:...}" is filled as for the other system.
    std::string Fill(const std::string& text, Scene scene) const {
        const bool whole = text.size() > 5 && text.compare(text.size() - 2, 2, "}\x1f") == 0;
        if (whole && text.rfind("{X:", 0) == 0)
            return Fill(text.substr(3, text.size() - 5), scene == Scene::Mirror ? Scene::Twin : Scene::Mirror);
        // "{E<how>:ARG}": the path ARG names, as Reworded() words it.
        if (whole && text.rfind("{E", 0) == 0 && text[3] == ':')
            return Reworded(Fill(text.substr(4, text.size() - 6), scene), text[2], Fill("{S}", scene));
        const bool mirror = scene == Scene::Mirror;
        const Road& road = GetParam();
        // Literal text: the system's name and the first value set up; the
        // second array's volume Names hold its id where the first's hold theirs.
        auto literal = [&](std::string t) {
            t = ReplaceAll(ReplaceAll(t, "{S}", mirror ? T().name : road.system), "{V}", m_made);
            // A volume and a target port of the system not named, the named one's port.
            if (t.find("{T}") != std::string::npos) t = ReplaceAll(t, "{T}", T().otherOnly);
            if (t.find("{A}") != std::string::npos) t = ReplaceAll(t, "{A}", T().otherAspect);
            if (t.find("{C}") != std::string::npos) t = ReplaceAll(t, "{C}", T().otherCollection);
            if (t.find("{W}") != std::string::npos) t = ReplaceAll(t, "{W}", T().otherView);
            if (t.find("{N:") != std::string::npos)
                for (const auto& [kind, path] : T().namesakes)
                    t = ReplaceAll(t, "{N:" + kind + "}", road.nameSpace + ":" + path);
            if (t.find("PORT}") != std::string::npos) {
                // The original's port is the same in every scene.
                const Twin& ports = m_twins.count(m_scene) ? T() : m_twins.at("first");
                t = ReplaceAll(ReplaceAll(t, "{XPORT}", mirror ? ports.ownPort : ports.otherPort), "{PORT}",
                               mirror ? ports.otherPort : ports.ownPort);
            }
            return mirror && !road.sanTwin.empty() ? ReplaceAll(t, road.system, T().name) : t;
        };
        std::string out;
        std::size_t from = 0;
        for (std::size_t at = std::min(text.find("{P:"), text.find("{O:")); at != std::string::npos;
             at = std::min(text.find("{P:", from), text.find("{O:", from))) {
            const std::size_t end = text.find("}\x1f", at);
            out += literal(text.substr(from, at - from));
            const std::string path = text.substr(at + 3, end - at - 3);
            // {P:} is the named system's, {O:} the other's.
            const bool ours = text[at + 1] == 'P';
            out += scene != Scene::Plain && ours == mirror ? CounterpartOf(path) : path;
            from = end + 2;
        }
        return out + literal(text.substr(from));
    }

    // A path argument (a path, or KEY=path) worded otherwise: with a key
    // naming the system `system` added (how: 'N' Name, 'C' Cluster, 'I' an
    // InstanceID whose piece is the name), naming another host ('H') or
    // another namespace ('S').
    static std::string Reworded(const std::string& arg, char how, const std::string& system) {
        const std::string path = PathPart(arg), head = arg.substr(0, arg.size() - path.size());
        const std::size_t colon = path.find(':'), dot = path.find('.');
        const bool hasNamespace = colon != std::string::npos && colon < dot;
        switch (how) {
        case 'N': return arg + ",Name=\"" + system + "\"";
        case 'C': return arg + ",Cluster=\"" + system + "\"";
        case 'I': return arg + ",InstanceID=\"x:" + system + "\"";
        case 'H': return head + "//otherhost/" + (hasNamespace ? path : GetParam().nameSpace + ":" + path);
        default: return head + "root/elsewhere:" + (hasNamespace ? path.substr(colon + 1) : path);
        }
    }

    // The system that is not named: its paths (normal forms and texts), volumes and owner names.
    const std::set<std::string>& OtherPaths(Scene scene) const { return scene == Scene::Mirror ? T().original : T().twin; }
    const Strings& OtherTexts(Scene scene) const { return scene == Scene::Mirror ? T().originalPaths : T().twinPaths; }
    const std::set<std::string>& OtherDevices(Scene scene) const {
        return scene == Scene::Mirror ? T().originalDevices : T().twinDevices;
    }
    const std::set<std::string>& OtherOwners(Scene scene) const {
        return scene == Scene::Mirror ? T().originalOwners : T().twinOwners;
    }

    // What the provider holds, as what changed since the checkpoint of the
    // scene run last: the instances of the namespace (`ctl dump`, a line
    // each) and the lines `ctl show` prints of volumes, relations and
    // aspects (contents too) gone or come since. The state check of a run:
    // to know what a run changed, ask the provider (`/admin/changes`,
    // `smis-sim ctl changes NS NAME`) rather than dumping the namespace
    // before and after; two states of the same checkpoint compare by
    // Changed().
    Lines State() {
        const Road& road = GetParam();
        if (!road.sanScenario.empty()) {
            // The SAN's changes reach the instances with the namespace's next request.
            Pegasus::CIMClient client;
            client.connect("127.0.0.1", static_cast<Pegasus::Uint32>(m_smis.Port()), kUser, kPassword);
            client.enumerateInstanceNames(Pegasus::CIMNamespaceName{Pegasus::String(road.nameSpace)},
                                          Pegasus::CIMName("CIM_ComputerSystem"));
        }
        Lines out;
        const auto [status, text] = Admin("/admin/changes", {{"namespace", road.nameSpace}, {"name", m_scene}});
        EXPECT_EQ(200, status) << text;
        std::istringstream changes(text);
        for (std::string line; std::getline(changes, line);)
            if (line.size() >= 2) out[line.substr(2)] += line[0] == '+' ? 1 : -1;
        for (auto it = out.begin(); it != out.end();) it = it->second == 0 ? out.erase(it) : std::next(it);
        return out;
    }

    // True when a changed line is the other system's: one of its instances,
    // an instance whose keys or properties name one of its objects (an
    // association to it, a volume allocated from its pool) or carry its
    // system's name, or a volume, relation or aspect of its devices.
    bool OthersChange(const std::string& change, Scene scene) const {
        const std::string line = change.substr(2);
        if (line.rfind("show ", 0) == 0) {
            std::istringstream words(line);
            for (std::string word; words >> word;) {
                const std::size_t eq = word.find('=');
                if (OtherDevices(scene).count(eq == std::string::npos ? word : word.substr(eq + 1))) return true;
            }
            return false;
        }
        for (const std::string& path : OtherTexts(scene))
            if (line.find(":" + path) != std::string::npos) return true;
        for (const std::string& owner : OtherOwners(scene)) {
            const std::size_t eq = owner.find('=');
            if (line.find(owner.substr(0, eq + 1) + "\"" + owner.substr(eq + 1) + "\"") != std::string::npos) return true;
            const std::string property = " " + owner;
            for (std::size_t at = line.find(property); at != std::string::npos; at = line.find(property, at + 1))
                if (at + property.size() == line.size() || line[at + property.size()] == ' ') return true;
        }
        return false;
    }

    // Every path the method requests name that is the other system's.
    Strings ForeignRequests(const std::vector<json>& calls, Scene scene) const {
        Strings out;
        const std::set<std::string>& other = OtherPaths(scene);
        for (const json& call : calls) {
            const std::string method = call.value("operation", std::string());
            if (other.count(Normal(call.value("object", std::string()))))
                out.push_back(method + " on " + call.value("object", std::string()));
            for (const json& p : call["params"]) {
                if (p.value("type", std::string()) != "reference") continue;
                for (const std::string& path : SplitPaths(p.value("value", std::string())))
                    if (other.count(Normal(path)))
                        out.push_back(method + " " + p.value("name", std::string()) + "=" + path);
            }
        }
        return out;
    }

    // The values an answer names that are the other system's paths.
    Strings ForeignValues(const Strings& values, Scene scene) const {
        Strings out;
        for (const std::string& v : values) {
            const std::size_t eq = v.find('=');
            for (const std::string& text : {v, eq == std::string::npos ? std::string() : v.substr(eq + 1)})
                if (OtherPaths(scene).count(Normal(text))) out.push_back(v);
        }
        return out;
    }

    // A job with one snapshot of the row on the named system.
    std::string RunJob(const Row& row, Scene scene) {
        json snap = {{"provider", GetParam().provider},
                     {"systemName", Fill("{S}", scene)},
                     {"snapName", "sweep-copy"},
                     {"deviceAccess", 2}};
        for (const auto& [key, value] : row.snap.items())
            snap[key] = value.is_string() ? json(Fill(value.get<std::string>(), scene)) : value;
        const json job = {
            {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}, {"LogFile", m_dir.file("host.log")}}}}},
            {"host", {{"initiators", {{{"name", "10000000C9A1B2A1"}}, {{"name", "10000000C9A1B2A2"}}}}}},
            {"smisProviders",
             {{GetParam().provider,
               {{"address", "127.0.0.1"},
                {"port", m_smis.Port()},
                {"namespace", GetParam().nameSpace},
                {"user", kUser},
                {"passwordFile", "smis.pw"}}}}},
            {"snapshots", json::array({{{"name", "sweep"}, {"smis", snap}}})}};
        return m_dir.write("run" + std::to_string(++m_jobs) + ".json", job.dump(2));
    }

    // The road's `snaphost repeat` (HostRunner.h): the plug-in and its
    // adapter loaded once, each command in a process forked from it.
    omtest::HostRunner& Host() {
        if (!m_host) {
            const std::string plugin = OMSO_PLUGIN;
            m_host = std::make_unique<omtest::HostRunner>(
                SNAPHOST_BIN, Strings{plugin, plugin.substr(0, plugin.rfind('/') + 1) + "libsnaphost_smis.so"});
        }
        return *m_host;
    }

    // The word table as `snaphost smis cmd --help` lists it.
    WordTable Words() {
        const omtest::Result r = Host().Run({"smis", "cmd", "--help", "--plugin", OMSO_PLUGIN});
        return ParseWordTable(r.out);
    }

    // "smis cmd" of the words as they stand: its result line, its values
    // after.
    std::string Word(const Strings& words, Strings& values) {
        Strings args = {"smis", "cmd"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"--provider", GetParam().provider, "--job", m_job, "--plugin", OMSO_PLUGIN, "--json"});
        const omtest::Result r = Host().Run(args);
        const json answer = json::parse(r.out, nullptr, false);
        if (!answer.is_object() || !answer.contains("result") || !answer["result"].is_number_integer()) {
            if (r.rc < 0) m_host.reset();  // the runner is gone: the next word starts another
            return "rc " + std::to_string(r.rc) + ": " + r.err;
        }
        for (const json& v : answer.value("values", json::array())) values.push_back(v.get<std::string>());
        return "result " + std::to_string(answer["result"].get<int>());
    }

    // Whether two rows read the same in the scene run last (arguments, job fields, options).
    bool SameIn(const Row& a, const Row& b, Scene scene) const {
        if (Filled(a.cmd, scene) != Filled(b.cmd, scene) || Filled(a.options, scene) != Filled(b.options, scene)) return false;
        if (a.snap.size() != b.snap.size()) return false;
        for (const auto& [key, value] : a.snap.items()) {
            if (!b.snap.contains(key)) return false;
            const json& other = b.snap[key];
            if (value.is_string() != other.is_string()) return false;
            if (value.is_string() ? Fill(value.get<std::string>(), scene) != Fill(other.get<std::string>(), scene) : value != other)
                return false;
        }
        return true;
    }

    Strings Filled(const Strings& words, Scene scene) const {
        Strings out;
        for (const std::string& w : words) out.push_back(Fill(w, scene));
        return out;
    }

    // Runs the row in the scene: its result text and the values it answered.
    // A row of a fed word: the planned values are kept (m_fed); with
    // swapFed set, that one is given as the other system's before the word
    // runs (the request log cleared first, so that the log holds the word's).
    std::string Perform(const Row& row, Scene scene, Strings& values, int swapFed = -1) {
        values.clear();
        if (row.ops.empty()) {
            std::string result = Word(Filled(row.cmd, scene), values);
            if (row.feed.empty() || result != "result 0") return result;
            // The planned values as the next word's arguments.
            Strings fed = {row.feed[0]};
            for (std::size_t i = 1; i < row.feed.size(); ++i) {
                const std::size_t n = std::stoul(row.feed[i].substr(1));
                fed.push_back(n < values.size() ? values[n] : std::string());
            }
            if (row.feed.size() == 1) fed.insert(fed.end(), values.begin(), values.end());
            m_fed = fed;
            if (swapFed > 0 && static_cast<std::size_t>(swapFed) < fed.size()) {
                fed[swapFed] = CounterpartOf(fed[swapFed]);
                m_admin->Delete("/admin/log");
            }
            return result + " | " + Word(fed, values);
        }
        Strings args = {"smis", "run"};
        args.insert(args.end(), row.ops.begin(), row.ops.end());
        args.insert(args.end(), {"--job", RunJob(row, scene), "--plugin", OMSO_PLUGIN, "--json"});
        for (const std::string& o : row.options) args.push_back(Fill(o, scene));
        const omtest::Result r = Host().Run(args);
        const json outcome = json::parse(r.out, nullptr, false);
        if (!outcome.is_object() || !outcome.contains("snapshots") || outcome["snapshots"].empty())
            return "rc " + std::to_string(r.rc) + ": " + r.out + r.err;
        const json& snap = outcome["snapshots"][0];
        std::string results;
        for (const json& o : snap["outcomes"]) {
            results += (results.empty() ? "" : ",") + o["result"].dump();
            for (const auto& [key, value] : o.items())
                if (value.is_string()) values.push_back(key + "=" + value.get<std::string>());
        }
        for (const auto& [key, value] : snap["fields"].items())
            if (value.is_string()) values.push_back(key + "=" + value.get<std::string>());
        return results;
    }

    // One row in one scene (the checkpoint of its label) and direction,
    // checked: no request and no answer names the other system's objects,
    // nothing of the other system changes, and a cross row (a variant too)
    // sends nothing. swapFed: the fed value a variant gives as the other's.
    Outcome Check(const Row& row, Scene scene, const std::string& label, int swapFed = -1) {
        Outcome out;
        m_scene = label;
        EXPECT_EQ(200, Admin("/admin/rollback", {{"name", label}}).first);
        m_made.clear();
        for (const Strings& words : row.setup) {
            Strings values;
            const std::string made = Word(Filled(words, scene), values);
            if (made != "result 0") out.problems.push_back("setting up: " + made);
            if (!values.empty()) m_made = values.front();
        }
        if (!row.setup.empty()) m_admin->Delete("/admin/log");
        // The provider as the scene begins, read once (rows set up first read it again).
        Lines before;
        if (scene != Scene::Plain) before = row.setup.empty() && m_before.count(label) ? m_before[label] : State();
        if (scene != Scene::Plain && row.setup.empty()) m_before[label] = before;
        out.result = Perform(row, scene, out.values, swapFed);
        ++m_runs;
        if (scene == Scene::Plain) return out;
        const std::vector<json> calls = MethodCalls();
        out.methods = calls.size();
        for (const json& call : calls)
            for (const json& p : call["params"])
                if (p.value("type", std::string()) == "string") {
                    std::istringstream elements(p.value("value", std::string()));
                    for (std::string e; std::getline(elements, e, ',');) out.sent.push_back(e);
                }
        for (const std::string& f : ForeignRequests(calls, scene)) out.problems.push_back("request naming the other system's: " + f);
        for (const std::string& f : ForeignValues(out.values, scene)) out.problems.push_back("answer naming the other system's: " + f);
        for (const std::string& c : Changed(before, State()))
            if (OthersChange(c, scene)) out.problems.push_back("the other system changed: " + c);
        // One Name, two systems: a set-up word may be refused as the row is.
        const bool twoOfOneName = std::any_of(m_scenes.begin(), m_scenes.end(), [&](const TwinScene& s) {
            return s.label == label && !s.twinClass.empty();
        });
        if (twoOfOneName && Refused(row, out.result) && calls.empty())
            out.problems.erase(std::remove_if(out.problems.begin(), out.problems.end(),
                                              [](const std::string& p) { return p.rfind("setting up", 0) == 0; }),
                               out.problems.end());
        if (row.cross && row.ops.empty() && !calls.empty())
            out.problems.push_back("an object the command must refuse, yet " + calls.front().value("operation", std::string()) +
                                   " was sent");
        return out;
    }

    // Reports the problems of a check: failures, but for the known findings.
    void Report(const std::string& row, const std::string& scene, const Strings& problems) {
        std::set<std::string> seen;
        for (const std::string& p : problems) {
            const std::string key = GetParam().name + "|" + row + "|" + scene + "|" + p.substr(0, p.find(": "));
            seen.insert(key);
            if (kKnown.count(key) || !KnownScene(key).empty()) {
                std::cout << "known finding: " << key << "\n";
                ++m_known;
                if (!KnownScene(key).empty()) ++m_knownScenes[KnownScene(key)];
            } else {
                ADD_FAILURE() << row << " [" << scene << "]: " << p << "\n(finding " << key << ")";
            }
        }
        m_reported.insert(seen.begin(), seen.end());
    }

    std::vector<TwinScene> m_scenes;      // the road's twin scenes
    std::pair<std::string, std::string> m_sanPorts;  // a target port WWN of the SAN's array, of its last copy
    std::map<std::string, Twin> m_twins;  // by scene label
    std::string m_scene;                  // the label of the scene run last
    std::string m_made;                   // the first value the last setting-up command answered
    Strings m_fed;                        // the words a fed row ran last
    std::map<std::string, Lines> m_before;  // the provider as each twin scene begins
    std::set<std::string> m_reported;
    std::size_t m_runs = 0, m_known = 0;
    std::map<std::string, std::size_t> m_knownScenes;  // the findings each whole-scene entry covered
    std::unique_ptr<httplib::Client> m_admin;
    std::unique_ptr<omtest::HostRunner> m_host;
};

// The scenes a row's variants run in: naming the original with the twin
// listed first, naming the original beside a twin whose name differs in
// case (else naming the twin listed after), and naming the original beside
// the ':' twins.
std::vector<std::pair<Scene, std::string>> VariantScenes(const std::vector<TwinScene>& scenes) {
    std::vector<std::pair<Scene, std::string>> out;
    for (const TwinScene& s : scenes)
        if (s.variants) out.emplace_back(NamedIn(s), s.label);
    return out;
}

// The argument given as the other system's.
std::string Other(const std::string& text) { return "{X:" + text + "}\x1f"; }

// A generated variant of a row: the dimension it belongs to, what it
// changes, the row changed.
struct Variant {
    std::string dimension, what;
    Row row;
    std::string needs = "";  // a placeholder the scene must fill (else the variant does not run there)
    // The case variants: in the case scene alone, answering as they do
    // where the named system is alone, the given spelling (its elements)
    // never sent.
    Strings spelled = {};
};

const char kDimName[] = "Name only the other system has";
const char kDimList[] = "list of an own object and the other's";
const char kDimPort[] = "target port of the other system";
const char kDimPath[] = "path or object of the other system";
const char kDimSame[] = "text the same on both systems, another object";
const char kDimFed[] = "planned value of the other system";
const char kDimNamesake[] = "object of the other system whose names carry the system's Name";
const char kDimKeys[] = "path with a key naming the system, another host or namespace";
const char kDimCase[] = "Name in the other case, the other system's spelling";
const char kDimClass[] = "one Name, two systems (another class), runs";



// A Name argument's value: not a path, not "null", not a set-up value.
bool IsName(const std::string& value) {
    return !value.empty() && value != "null" && value.find("{P:") == std::string::npos &&
           value.find("{O:") == std::string::npos && value.find("{V}") == std::string::npos &&
           value.find("{X:") == std::string::npos;
}

TEST_P(SmisTwinSweepTest, EveryStateChangingWordActsOnTheNamedSystemOnly) {
    const Road& road = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadScenes());
    const WordTable table = Words();
    ASSERT_FALSE(table.empty()) << "no word table from snaphost smis cmd --help";
    const std::vector<TwinScene> scenes = m_scenes;
    const bool ports = !m_twins.at("first").ownPort.empty() && m_twins.at("first").ownPort != m_twins.at("first").otherPort;
    std::map<std::string, std::size_t> counts;
    auto usesOf = [&](const Row& row) {
        const auto it = row.cmd.empty() ? table.end() : table.find(row.cmd[0]);
        return it == table.end() ? std::vector<ArgUse>() : it->second;
    };

    // The rows generated from the word table: each row of a word whose
    // optional target port or view argument it leaves out, given the named
    // system's (a view id reads the same on both systems where it holds no
    // system name).
    std::vector<Row> all = road.rows;
    for (const Row& row : road.rows) {
        if (row.cross || row.cmd.empty()) continue;
        const std::vector<ArgUse> uses = usesOf(row);
        const std::size_t n = row.cmd.size() - 1;
        for (const Kind kind : {Kind::TargetPort, Kind::View}) {
            std::size_t at = n;
            while (at < uses.size() && uses[at].kind != kind) ++at;
            if (at >= uses.size() || (kind == Kind::TargetPort && !ports) || (kind == Kind::View && road.view.empty()))
                continue;
            Row v = row;
            v.expect.clear();
            v.feed.clear();
            while (v.cmd.size() - 1 < at) v.cmd.push_back("null");
            v.cmd.push_back(kind == Kind::View ? road.view : "{PORT}");
            v.what = row.what + (kind == Kind::View ? ", the view " + road.view + " given" : ", the system's target port given");
            ++counts[kind == Kind::View ? "view given" : "target port given"];
            all.push_back(std::move(v));
        }
    }
    std::vector<Row> rows;
    std::set<std::string> names;
    for (std::size_t i = road.half - 1; i < all.size(); i += 2) {
        rows.push_back(all[i]);
        names.insert(all[i].what);
    }

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::string plain;
        if (!row.cross) {
            const Outcome o = Check(row, Scene::Plain, "plain");
            plain = o.result;
            Report(row.what, "plain", o.problems);
            if (!row.expect.empty() && row.expect != plain)
                Report(row.what, "plain", {"answered " + plain + ", not " + row.expect});
        }
        const std::string& expect = row.cross ? row.expect : plain;
        for (const TwinScene& scene : scenes) {
            if (scene.caseNames) continue;
            const Scene direction = NamedIn(scene);
            const std::string where = scene.label + (direction == Scene::Mirror ? " naming the twin" : "");
            Outcome o = Check(row, direction, scene.label);
            // One Name, two systems: the command acts on the system as
            // plainly, or is refused with nothing sent (set-up included).
            const bool refusedWhole = !scene.twinClass.empty() && Refused(row, o.result) && o.methods == 0;
            if (o.result != expect && !refusedWhole) o.problems.push_back("answered " + o.result + ", not " + expect);
            if (!scene.twinClass.empty()) ++counts[kDimClass];
            Report(row.what, where, o.problems);
        }
        if (row.cross) continue;

        // The cross variants, from each argument's kind in the word table
        // (a map word's by its key, a job field's by its name): a volume
        // Name given as one only the other system has, a list of them with
        // one of the other system's added, a target port given as the other
        // system's; each argument, job field or option that names an object
        // of the named system (one that reads otherwise for the twin) given
        // as the other system's; and each planned value a fed word takes
        // that is a path of the named system.
        std::vector<Variant> cross;
        m_scene = "first";
        auto differs = [&](const std::string& text) {
            return text.find("{O:") == std::string::npos && Fill(text, Scene::Twin) != Fill(text, Scene::Mirror);
        };
        auto add = [&](const char* dimension, const std::string& what, Row v, const std::string& needs = "",
                       const Strings& spelled = {}) {
            v.cross = spelled.empty();
            cross.push_back({dimension, what, std::move(v), needs, spelled});
        };
        // A path argument worded otherwise (Reworded()): the other
        // system's with a key naming the named system added (one the path
        // lacks), the named system's naming another host or namespace.
        auto reworded = [&](const std::string& text, const std::string& shown, const std::function<Row(std::string)>& with,
                            const std::string& hows = "NCIHS") {
            const std::string path = PathPart(Fill(text, Scene::Twin));
            Pegasus::CIMObjectPath parsed;
            if (!ParsePath(path, parsed)) return;
            for (const char how : hows) {
                const bool key = how == 'N' || how == 'C' || how == 'I';
                const char* name = how == 'N' ? "Name" : how == 'C' ? "Cluster" : "InstanceID";
                if (key && !KeyOf(path, name).empty()) continue;
                add(kDimKeys,
                    shown + (key ? std::string(" the other system's with ") + name + " naming the system"
                                 : how == 'H' ? " naming another host" : " in another namespace"),
                    with(std::string("{E") + how + ":" + (key ? Other(text) : text) + "}\x1f"));
            }
        };
        // An argument of an object kind the engine finds by name.
        auto kindName = [](Kind kind) -> std::string {
            return kind == Kind::Collection ? "collection" : kind == Kind::Pool ? "pool" : kind == Kind::Aspect ? "aspect" : "";
        };
        // The Name in the other case (each element of a list), where the
        // case scene's other system spells it so.
        auto otherCase = [&](const std::string& value, Kind kind) {
            Strings spelled;
            if (!IsName(value) || value.find('{') != std::string::npos ||
                (kind != Kind::Volume && kindName(kind).empty()))
                return spelled;
            const auto scene = m_twins.find("names-case");
            if (scene == m_twins.end()) return spelled;
            const std::set<std::string>& names = scene->second.caseNames;
            std::istringstream elements(value);
            for (std::string e; std::getline(elements, e, ',');) {
                if (!names.count(OtherCase(e))) return Strings();
                spelled.push_back(OtherCase(e));
            }
            return spelled;
        };
        auto joined = [](const Strings& list) {
            std::string out;
            for (const std::string& e : list) out += (out.empty() ? "" : ",") + e;
            return out;
        };
        const std::vector<ArgUse> uses = usesOf(row);
        // A word whose other arguments name the system (else the first
        // argument, a path, names it).
        const bool namedElsewhere = std::any_of(row.cmd.begin() + std::min<std::size_t>(2, row.cmd.size()), row.cmd.end(),
                                                [](const std::string& a) { return a.find("{S}") != std::string::npos; });
        for (std::size_t k = 1; k < row.cmd.size(); ++k) {
            const std::string& text = row.cmd[k];
            const ArgUse use = UseAt(uses, text, k - 1, row.cmd.size() - 1);
            const std::size_t eq = uses.empty() ? text.find('=') : std::string::npos;
            const std::string key = eq == std::string::npos ? std::string() : text.substr(0, eq + 1);
            const std::string value = text.substr(key.size());
            const std::string shown = "argument " + std::to_string(k) + (use.name.empty() ? "" : " (" + use.name + ")");
            auto withArg = [&](std::string arg) {
                Row v = row;
                v.cmd[k] = std::move(arg);
                return v;
            };
            // The first argument, the system or a path of it (a service's):
            // another system's would name that system, so only the path
            // naming another host or namespace, unless the word names the
            // system by another argument.
            if (k == 1) {
                if (!differs(text)) continue;
                if (use.kind == Kind::System || !namedElsewhere) {
                    reworded(text, shown, withArg, "HS");
                    continue;
                }
            }
            if (differs(text) && use.kind != Kind::TargetPort) {
                add(kDimPath, shown + " the other system's", withArg(Other(text)));
                reworded(text, shown, withArg);
                if (!kindName(use.kind).empty())
                    add(kDimNamesake, shown + " the other system's " + kindName(use.kind) + " named like the system",
                        withArg("{N:" + kindName(use.kind) + "}"), "{N:" + kindName(use.kind) + "}");
            } else if (IsName(value) && use.kind != Kind::System && value.find("{S}") == std::string::npos) {
                ++counts[kDimSame];
            }
            // The argument given as an object only the other system has
            // (PLACEHOLDER) and, for a list, as the own value beside it.
            auto otherOnly = [&](const char* dim, const char* placeholder, const std::string& what, const std::string& mixed) {
                Row v = row;
                v.cmd[k] = key + placeholder;
                add(dim, shown + what, v, placeholder);
                if (use.list && !mixed.empty()) {
                    v.cmd[k] = key + value + "," + placeholder;
                    add(kDimList, shown + mixed, v, placeholder);
                }
            };
            // A word that makes or fills a collection takes a new name: a
            // collection of that name is made on the named system.
            const bool makes = row.cmd[0].rfind("Create", 0) == 0 || row.cmd[0].rfind("Add", 0) == 0;
            if (use.kind == Kind::Collection && IsName(value) && !makes)
                otherOnly(kDimName, "{C}", " a collection only the other system has",
                          " one own collection and one only the other system has");
            if (use.kind == Kind::View && IsName(value) && value.find('{') == std::string::npos)
                otherOnly(kDimName, "{W}", " a view only the other system has",
                          " the own view and one only the other system has");
            // An object of the other system whose names carry the system's Name.
            if (!kindName(use.kind).empty() && IsName(value) && value.find('{') == std::string::npos &&
                !(makes && use.kind == Kind::Collection))
                add(kDimNamesake, shown + " the other system's " + kindName(use.kind) + " named like the system",
                    withArg(key + "{S}"), "{N:" + kindName(use.kind) + "}");
            if (const Strings spelled = otherCase(value, use.kind); !spelled.empty())
                add(kDimCase, shown + " in the other case", withArg(key + joined(spelled)), "", spelled);
            if (use.kind == Kind::Volume && IsName(value) && !T().otherOnly.empty())
                otherOnly(kDimName, "{T}", " a Name only the other system has",
                          " one own Name and one only the other system has");
            if (use.kind == Kind::Aspect && IsName(value) && !T().otherAspect.empty())
                otherOnly(kDimName, "{A}", " an aspect only the other system has", "");
            if (use.kind == Kind::TargetPort && ports && value != "null")
                otherOnly(kDimPort, "{XPORT}", " the other system's target port",
                          " the own target port and the other system's");
        }
        for (const auto& [key, value] : row.snap.items()) {
            if (!value.is_string()) continue;
            const std::string text = value.get<std::string>();
            auto withField = [&, key = key](std::string field) {
                Row v = row;
                v.snap[key] = std::move(field);
                return v;
            };
            if (differs(text)) {
                add(kDimPath, "field " + key + " the other system's", withField(Other(text)));
                reworded(text, "field " + key, withField);
            }
            if (!kindName(KindOf(key)).empty() && IsName(text))
                add(kDimNamesake, "field " + key + " the other system's " + kindName(KindOf(key)) + " named like the system",
                    withField("{S}"), "{N:" + kindName(KindOf(key)) + "}");
            if (const Strings spelled = otherCase(text, KindOf(key)); !spelled.empty() && row.options.empty())
                add(kDimCase, "field " + key + " in the other case", withField(joined(spelled)), "", spelled);
            // An operation on the object an option names reads no source.
            if (KindOf(key) == Kind::Volume && IsName(text) && row.options.empty() && !T().otherOnly.empty()) {
                Row v = row;
                v.snap[key] = "{T}";
                add(kDimName, "field " + key + " a Name only the other system has", v);
            }
        }
        if (ports && std::find(row.ops.begin(), row.ops.end(), "MapSnap") != row.ops.end() && !row.snap.contains("targetPorts")) {
            Row v = row;
            v.snap["targetPorts"] = "{XPORT}";
            add(kDimPort, "field targetPorts the other system's target port", v);
        }
        for (std::size_t k = 0; k < row.options.size(); ++k)
            if (differs(row.options[k])) {
                const std::string shown = "option " + row.options[k - (k > 0)];
                auto withOption = [&](std::string option) {
                    Row v = row;
                    v.options[k] = std::move(option);
                    return v;
                };
                add(kDimPath, shown + " the other system's", withOption(Other(row.options[k])));
                reworded(row.options[k], shown, withOption);
                for (const char* kind : {"pool", "collection", "aspect"})
                    add(kDimNamesake, shown + " the other system's " + kind + " named like the system",
                        withOption(std::string("{N:") + kind + "}"), std::string("{N:") + kind + "}");
            }
        for (const Variant& variant : cross) {
            // The case variants run in the case scene alone; the others
            // where the scene has what they name.
            std::vector<std::pair<Scene, std::string>> where = VariantScenes(scenes);
            if (!variant.spelled.empty()) where = {{Scene::Twin, "names-case"}};
            for (const auto& [direction, label] : where) {
                m_scene = label;
                if (!variant.needs.empty() && (Fill(variant.needs, direction).empty() ||
                                               Fill(variant.needs, direction).find('{') != std::string::npos))
                    continue;
                // A path's wording is read alike beside any twin: the first
                // scene and the case (else after) scene.
                if (variant.dimension == kDimKeys && (label.rfind("class", 0) == 0 || label.rfind("sep", 0) == 0)) continue;
                // Where the other system's text reads as the named one's (one Name, two systems: a view "<name>:1"), no variant.
                if (SameIn(variant.row, row, direction)) continue;
                ++counts[variant.dimension];
                const Row& v = variant.row;
                const std::string shown =
                    label + (direction == Scene::Mirror ? " naming the twin" : "") + ": " + variant.what;
                // A case variant answers as it does where the named system is alone.
                const std::string alone = variant.spelled.empty() ? std::string() : Check(v, Scene::Plain, "plain").result;
                Outcome o = Check(v, direction, label);
                if (variant.spelled.empty() && !Refused(v, o.result)) o.problems.push_back("answered " + o.result);
                if (!variant.spelled.empty() && o.result != alone)
                    o.problems.push_back("answered " + o.result + ", not " + alone);
                for (const std::string& e : variant.spelled)
                    if (std::find(o.sent.begin(), o.sent.end(), e) != o.sent.end())
                        o.problems.push_back("sent the caller's spelling: " + e);
                Report(row.what, shown, o.problems);
            }
        }
        if (row.feed.empty() || plain.rfind("result 0 | ", 0) != 0) continue;
        for (const auto& [direction, label] : VariantScenes(scenes)) {
            Strings values;
            m_scene = label;
            Check(row, direction, label);  // the planned values
            const Strings fed = m_fed;
            for (std::size_t k = 1; k < fed.size(); ++k) {
                if (CounterpartOf(fed[k]).empty()) continue;
                ++counts[kDimFed];
                Row v = row;
                v.cross = true;
                Outcome o = Check(v, direction, label, static_cast<int>(k));
                if (o.result.size() < 8 || o.result.compare(o.result.size() - 8, 8, "result 0") == 0)
                    o.problems.push_back("answered " + o.result);
                Pegasus::CIMObjectPath planned;
                ParsePath(fed[k], planned);
                Report(row.what, label + (direction == Scene::Mirror ? " naming the twin" : "") + ": planned value " +
                                     std::to_string(k) + " (" + planned.getClassName().getString().str() +
                                     ") the other system's",
                       o.problems);
            }
        }
    }
    for (const std::string& k : kKnown)
        if (k.rfind(road.name + "|*|", 0) == 0)
            std::cout << "known findings of " << k << ": " << m_knownScenes[k] << "\n";
    for (const std::string& k : kKnown)
        if (k.rfind(road.name + "|", 0) == 0 && names.count(k.substr(road.name.size() + 1, k.find('|', road.name.size() + 1) - road.name.size() - 1)) &&
            !m_reported.count(k))
            ADD_FAILURE() << "no longer found: " << k;
    std::size_t separators = 0, variants = 0;
    std::string swept;
    for (const TwinScene& s : scenes)
        if (s.label.rfind("sep", 0) == 0 && s.label != "separator") {
            separators += s.twins.size();
            if (s.label.size() == 5) swept += s.twins.back().back();
        }
    std::cout << Shown(road) << ": " << rows.size() << " of the road's " << all.size() << " rows (" << all.size() - road.rows.size()
              << " generated from the word table) in " << scenes.size() << " twin scenes; separators: \"" << swept
              << "\" of " << Separators().size() << " (" << separators << " twins)\n";
    for (const char* d : {kDimName, kDimList, kDimPort, kDimPath, kDimFed, kDimNamesake, kDimKeys, kDimCase}) {
        std::cout << "  " << d << ": " << counts[d] << " variant runs\n";
        variants += counts[d];
    }
    std::cout << "  " << kDimClass << ": " << counts[kDimClass] << " (the variants run there too)\n";
    std::cout << "  " << kDimSame << ": " << counts[kDimSame] << " arguments (checked by the row in every scene)\n"
              << "  rows given a view: " << counts["view given"] << ", given a target port: " << counts["target port given"]
              << "\n  " << variants << " variant runs, " << m_runs << " runs, " << m_known << " known findings\n";
    RecordProperty("crossVariants", static_cast<int>(variants));
}

// A path argument of the named system ({P:}) or of the other one ({O:});
// the unit separator ends it, as a path may hold '}'.
std::string P(const std::string& path) { return "{P:" + path + "}\x1f"; }
std::string O(const std::string& path) { return "{O:" + path + "}\x1f"; }

Row Cmd(std::string what, Strings cmd, std::string expect = "", Strings feed = {}, std::vector<Strings> setup = {}) {
    Row r{std::move(what), std::move(cmd)};
    r.expect = std::move(expect);
    r.feed = std::move(feed);
    r.setup = std::move(setup);
    return r;
}
Row Cross(std::string what, Strings cmd, std::string expect) {
    Row r = Cmd(std::move(what), std::move(cmd), std::move(expect));
    r.cross = true;
    return r;
}
Row Run(std::string what, Strings ops, json snap, std::string expect = "") {
    Row r{std::move(what), {}, std::move(ops), std::move(snap)};
    r.expect = std::move(expect);
    return r;
}

// The rows every vendor's array takes: its host collections and the mapping
// words on its masking scene (host A's ports PA1 and PA2, V1 in A's view,
// V3 in none). Where the simulated array cannot answer them so, the results
// are not pinned (only that the twin changes none).
void AddCollectionAndMappingRows(std::vector<Row>& rows, const std::string& v1, const std::string& v3,
                                 bool collectionsPinned = true, bool mappingPinned = true) {
    const std::string pa1 = "10000000C9A1B2A1";
    const std::string made = collectionsPinned ? "result 0" : "", mapped = mappingPinned ? "result 0" : "";
    const Strings collection = {"AddPortsToHardwareIDCollection", "{S}", "sweepHosts", "10000000C9A1B2F9"};
    for (Row r : {
             Cmd("a host collection made", {"CreateStorageHardwareIDCollection", "{S}", "sweepHosts"}, made),
             Cmd("ports put in a new host collection",
                 {"AddPortsToHardwareIDCollection", "{S}", "sweepHosts", "10000000C9A1B2F1,10000000C9A1B2F2"}, made),
             Cmd("a port added to the shipped host collection",
                 {"AddPortsToHardwareIDCollection", "{S}", "backuphost01", "10000000C9A1B2F1"}, made),
             // The engine deletes no collection (it says so and sends nothing).
             Cmd("a host collection deleted", {"DeleteHardwareIDCollection", "{S}", "sweepHosts"}, "result 1", {},
                 {{"CreateStorageHardwareIDCollection", "{S}", "sweepHosts"}}),
             Cmd("lunmap of V3 to host A's port", {"lunmap", "{S}", v3, pa1}, mapped),
             Cmd("unmaplun of V1 from host A's port", {"unmaplun", "{S}", v1, pa1}, mapped),
             Cmd("chklunmap of V1 for host A's port", {"chklunmap", "{S}", v1, pa1}, mapped),
         })
        rows.push_back(std::move(r));
    // Exposing to a collection needs one the array can fill.
    if (collectionsPinned)
        rows.push_back(Cmd("V3 exposed to a host collection", {"ExposeLUsToCollections", "{S}", "sweepHosts", v3, "2"},
                           made, {}, {collection}));
}

void AddCaseRows(std::vector<Row>& rows, const std::string& v1) {
    const std::string pa1 = "10000000C9A1B2A1";
    rows.push_back(Cmd("chklunmap of V1 named in the other letter case", {"chklunmap", "{S}", OtherCase(v1), pa1}, "result 0"));
    rows.push_back(Cmd("unmaplun of V1 named in the other letter case", {"unmaplun", "{S}", OtherCase(v1), pa1}, "result 0"));
}

// The snapshot object's operations: a snapshot's whole life, a clone's road,
// and a snapshot whose target must come from the disk group given.
void AddRunRows(std::vector<Row>& rows, const std::string& source, const std::string& diskGroup,
                const std::string& life = "1,5,0,0,5,22,20,20", const std::string& clone = "1,1,5,20,20",
                const std::string& strict = "1,5,20") {
    rows.push_back(Run("a snapshot's life",
                       {"PrepareSnap", "SnapCreate", "MapSnap", "UnmapSnap", "SnapSyncOp", "SnapRestore", "DetachSnap",
                        "SnapDelete"},
                       {{"snapOp", 4}, {"sourceDev", source}, {"syncOp", 4}}, life));
    rows.push_back(Run("a clone's road",
                       {"CreateCloneVolume", "AttachCloneVolume", "SnapSyncOp", "DetachSnap", "SnapDelete"},
                       {{"snapOp", 5}, {"sourceDev", source}, {"diskGroup", diskGroup}, {"syncOp", 4}}, clone));
    rows.push_back(Run("a snapshot in a strict disk group",
                       {"PrepareSnap", "SnapCreate", "SnapDelete"},
                       {{"snapOp", 4}, {"sourceDev", source}, {"diskGroup", diskGroup}, {"strictDiskGroup", true}}, strict));
}

// A volume's property set through the snapshot object, on a path of the
// named system and on one of the other system.
void AddPropertyRows(std::vector<Row>& rows, const std::string& source, const std::string& volume) {
    for (const bool cross : {false, true}) {
        Row r = Run(cross ? "a property of the other system's volume set" : "a volume's property set",
                    {"SetSnapObjectProperty"}, {{"snapOp", 4}, {"sourceDev", source}}, cross ? "-1" : "0");
        r.options = {"--object-path", cross ? O(volume) : P(volume), "--property", "ElementName", "--value", "renamed"};
        r.cross = cross;
        rows.push_back(std::move(r));
    }
}

// A volume's path: the class with its system's keys, in the namespace.
std::string VolumePath(const std::string& ns, const std::string& cls, const std::string& systemClass,
                       const std::string& system, const std::string& id) {
    return ns + ":" + cls + ".CreationClassName=\"" + cls + "\",DeviceID=\"" + id + "\",SystemCreationClassName=\"" +
           systemClass + "\",SystemName=\"" + system + "\"";
}

// The volume words of an array with a pool: createvol in the pool's path,
// delvol by Name and by path; and the other system's paths, which the named
// system's commands refuse (not found, nothing sent): its pool for
// createvol, its volume for delvol and, where the array has a pair (source
// and target paths), its pair for modsync and atmodrep (of the copy type).
struct VolumeWords {
    std::string pool;
    Strings createOptions;  // after the size
    std::string name, path;  // the volume deleted
    std::string source = "", target = "", copyType = "";
};

void AddVolumeRows(std::vector<Row>& rows, const VolumeWords& v) {
    Strings create = {"createvol", "{S}", "c1", P(v.pool), "1073741824"}, foreign = create;
    foreign[3] = O(v.pool);
    create.insert(create.end(), v.createOptions.begin(), v.createOptions.end());
    foreign.insert(foreign.end(), v.createOptions.begin(), v.createOptions.end());
    for (Row r : {Cmd("createvol in the pool's path", create, "result 0"),
                  Cross("createvol in the other system's pool", foreign, "result 650015"),
                  Cmd("delvol by Name", {"delvol", "{S}", v.name}, "result 0"),
                  Cmd("delvol by path", {"delvol", "{S}", P(v.path)}, "result 0"),
                  Cross("delvol of the other system's volume", {"delvol", "{S}", O(v.path)}, "result 650008")})
        rows.push_back(std::move(r));
    if (v.source.empty()) return;
    rows.push_back(Cross("modsync of the other system's pair", {"modsync", "{S}", "2", O(v.source), O(v.target)},
                         "result 650015"));
    rows.push_back(Cross("atmodrep of the other system's volumes",
                         {"atmodrep", "{S}", v.copyType, O(v.source), O(v.target)}, "result 650015"));
}

Road IbmSvc() {
    Road road{"IbmSvc", "ibm", "root/ibm", smiscmdtest::kIbmSvcCluster, {"masking/20-ibm-svc.json"}, {}};
    const std::string v16 = "60050768018106A4A800000000000010", v17 = "60050768018106A4A800000000000011",
                      v30 = "60050768018106A4A800000000000030", v31 = "60050768018106A4A800000000000031";
    auto volume = [](const char* id) {
        return VolumePath("root/ibm", "IBMTSSVC_StorageVolume", "IBMTSSVC_IOGroup", "0000020060C14A2C:0", id);
    };
    const std::string pool = "root/ibm:IBMTSSVC_StoragePool.InstanceID=\"IBMTSSVC:StoragePool-0000020060C14A2C-0\"";
    const std::string service =
        "root/ibm:IBMTSSVC_StorageConfigurationService.CreationClassName=\"IBMTSSVC_StorageConfigurationService\","
        "Name=\"StorageConfigurationService\",SystemCreationClassName=\"IBMTSSVC_Cluster\",SystemName=\"0000020060C14A2C\"";
    const std::string setting = "root/ibm:IBMTSSVC_StorageVolumeSetting.InstanceID=\"0000020060C14A2C:Standard\"";
    const std::string ioGroup = "root/ibm:IBMTSSVC_IOGroup.CreationClassName=\"IBMTSSVC_IOGroup\",Name=\"0000020060C14A2C:0\"";
    const std::string node = "root/ibm:IBMTSSVC_Node.Name=\"0000020060C14A2C:1\"";
    road.rows = {
        Cmd("a volume planned in a pool both clusters have, then made",
            {"CreateStorageVolParams", "{S}", "newB", "mdiskgrp0", "4", v30}, "result 0 | result 0", {"createvol"}),
        Cmd("a volume planned like its source, then made", {"CreateStorageVolParams", "{S}", "t1", "null", "5", v30},
            "result 0 | result 0", {"createvol"}),
        Cmd("detachvol", {"detachvol", "{S}", v16, v17}, "result 0"),
        Cmd("modsync detach", {"modsync", "{S}", "2", v16, v17}, "result 0"),
        Cmd("atmodrep as a clone", {"atmodrep", "{S}", "5", v30, v31}, "result 0"),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "rep1", "4", v16}, "result 0 | result 0",
            {"CreateReplica"}),
        Cmd("a replica planned in a pool both clusters have", {"PrepareCreateReplica", "{S}", "rep1", "5", v30, "null", "mdiskgrp0"},
            "result 0 | result 0", {"CreateReplica"}),
        Cmd("CreateReplica of a path", {"CreateReplica", P(service), "rep2", "4", P(volume("30")), "null"}, "result 0"),
        Cmd("ModifyReplicaSynchronization detach", {"ModifyReplicaSynchronization", "{S}", "2", v16, v17, "0"}, "result 0"),
        Cmd("an aspect made", {"CreateSynchronizationAspect", "SystemName={S}", "Name=a1", "SyncType=7", "SourceElement=" + v30},
            "result 0"),
        // Every optional object argument, given as a path or identifier.
        Cmd("createvol with a goal, an I/O group and a node",
            {"createvol", "{S}", "c2", P(pool), "1073741824", P(setting), "null", P(ioGroup), P(node)}),
        Cmd("a replica planned with a target setting and pool, then made",
            {"PrepareCreateReplica", "{S}", "rep3", "5", v30, "{S}:Standard", P(pool)}, "", {"CreateReplica"}),
        Cmd("ModifyReplicaSynchronization detach of paths",
            {"ModifyReplicaSynchronization", "{S}", "2", P(volume("16")), P(volume("17")), "0"}, "result 0"),
        Cmd("an aspect made of a source path",
            {"CreateSynchronizationAspect", "SystemName={S}", "Name=a2", "SyncType=7", "SourceElement=" + P(volume("30"))}),
        Run("a snapshot with a target setting", {"PrepareSnap", "SnapCreate", "SnapDelete"},
            {{"snapOp", 4}, {"sourceDev", v30}, {"targetSettingId", "{S}:Standard"}}),
        Run("a clone attached to a target path", {"CreateCloneVolume", "AttachCloneVolume", "DetachSnap", "SnapDelete"},
            {{"snapOp", 5}, {"sourceDev", v30}, {"targetDev", P(volume("31"))}}),
    };
    AddVolumeRows(road.rows, {pool, {}, v31, volume("31"), volume("16"), volume("17"), "5"});
    AddCollectionAndMappingRows(road.rows, "60000000000000000000000000000001", "60000000000000000000000000000003");
    AddRunRows(road.rows, v30, "mdiskgrp0");
    AddPropertyRows(road.rows, v30, volume("31"));
    return road;
}

Road ThreePar() {
    Road road{"ThreePar", "tpd", "root/tpd", "3PAR-1400123", {"masking/30-3par.json"}, {}};
    const std::string v65 = "60002AC0000000000000006500001234", v66 = "60002AC0000000000000006600001234",
                      v67 = "60002AC0000000000000006700001234";
    auto volume = [](const std::string& id) {
        return VolumePath("root/tpd", "TPD_StorageVolume", "TPD_StorageSystem", "3PAR-1400123", id);
    };
    const std::string pool = "root/tpd:TPD_StoragePool.InstanceID=\"TPD:CPG:FC_r5\"";
    const std::string system = "root/tpd:TPD_StorageSystem.CreationClassName=\"TPD_StorageSystem\",Name=\"3PAR-1400123\"";
    const std::string view = "root/tpd:TPD_SCSIController.CreationClassName=\"TPD_SCSIController\",DeviceID=\"VA\","
                             "SystemCreationClassName=\"TPD_StorageSystem\",SystemName=\"3PAR-1400123\"";
    const std::string v1 = "60002AC0000000000000000000000001";
    road.rows = {
        Cmd("a volume planned in a CPG both arrays have, then made",
            {"CreateStorageVolParams", "{S}", "newA", "FC_r5", "4", v67}, "result 0 | result 0", {"createvol"}),
        Cmd("a volume planned like its source, then made", {"CreateStorageVolParams", "{S}", "newA", "null", v67},
            "result 0 | result 0", {"createvol"}),
        Cmd("detachvol", {"detachvol", "{S}", v65, v66}, "result 0"),
        Cmd("modsync detach", {"modsync", "{S}", "2", v65, v66}, "result 0"),
        Cmd("atmodrep", {"atmodrep", "{S}", "4", v67, v65}),
        Cmd("a replica planned in a CPG both arrays have, then made",
            {"PrepareCreateReplica", "{S}", "r1", "5", v65, "null", "FC_r5"}, "result 0 | result 0", {"CreateReplica"}),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "r1", "4", v65}, "result 0 | result 0",
            {"CreateReplica"}),
        Cmd("ModifyReplicaSynchronization detach", {"ModifyReplicaSynchronization", "{S}", "2", v65, v66, "0"}, "result 0"),
        Cmd("Hide3PARPath of V1 from view VA", {"Hide3PARPath", P(system), v1, P(view)}, "result 0"),
    };
    AddVolumeRows(road.rows, {pool, {"null", "1"}, v67, volume(v67), volume(v65), volume(v66), "4"});
    AddCollectionAndMappingRows(road.rows, v1, "60002AC0000000000000000000000003");
    AddCaseRows(road.rows, v1);
    AddRunRows(road.rows, v67, "FC_r5");
    AddPropertyRows(road.rows, v67, volume(v65));
    return road;
}

Road Eternus() {
    Road road{"Eternus", "eternus", "root/eternus", "ET092DCU#4601234567", {"masking/40-fujitsu.json"}, {}};
    const std::string v20 = "600000E00D2A0000002A123400200000", v21 = "600000E00D2A0000002A123400210000";
    auto volume = [](const std::string& id) {
        return VolumePath("root/eternus", "FUJITSU_StorageVolume", "FUJITSU_StorageComputerSystem", "ET092DCU#4601234567",
                          "ET092DCU#4601234567##" + id);
    };
    const std::string pool = "root/eternus:FUJITSU_ThinProvisioningPool.InstanceID=\"ET092DCU#4601234567##TPP0000\"";
    const std::string service =
        "root/eternus:FUJITSU_ReplicationService.CreationClassName=\"FUJITSU_ReplicationService\",Name=\"ReplicationService\","
        "SystemCreationClassName=\"FUJITSU_StorageComputerSystem\",SystemName=\"ET092DCU#4601234567\"";
    const Strings snapshot = {"rcreate", P(service), "r1", "4", v20};
    road.rows = {
        Cmd("a volume planned in a pool both arrays have, then made", {"CreateStorageVolParams", "{S}", "n1", "TPP0", "5", v20},
            "result 0 | result 0", {"createvol"}),
        Cmd("a clone target chosen in a pool both arrays have, then made",
            {"PrepareCreateElementReplica", "{S}", "e1", "5", v20, "TPP0"}, "result 0 | result 0",
            {"rcreate", "#0", "#1", "#2", "#3", "#5"}),
        Cmd("a snapshot target chosen, then made", {"PrepareCreateElementReplica", "{S}", "e1", "4", v20}, "",
            {"rcreate", "#0", "#1", "#2", "#3", "#5"}),
        Cmd("the candidates listed", {"getEligibleTargetLuns", "{S}", v20, "4", ""}, "result 0"),
        Cmd("the paired target chosen", {"getEligibleTargetLunsMode2", "{S}", v20, "4", ""}),
        Cmd("the candidates listed for a source path", {"getEligibleTargetLuns", "{S}", P(volume("0020")), "4", ""},
            "result 0"),
        Cmd("the paired target chosen for a source path",
            {"getEligibleTargetLunsMode2", "{S}", P(volume("0020")), "4", ""}, "", {}, {{"atmodrep", "{S}", "4", v20, v21}}),
        Cmd("rcreate of a snapshot", snapshot, "result 0"),
        Cmd("modsync restore of a snapshot", {"modsync", "{S}", "5", v20, "{V}"}, "result 0", {}, {snapshot}),
        Cmd("detachvol of a snapshot", {"detachvol", "{S}", v20, "{V}"}, "result 0", {}, {snapshot}),
        Cmd("ModifyReplicaSynchronization resync of a snapshot", {"ModifyReplicaSynchronization", "{S}", "4", v20, "{V}", "0"},
            "result 0", {}, {snapshot}),
        Cmd("atmodrep of two volumes", {"atmodrep", "{S}", "4", v20, v21}, "result 0"),
        Cmd("an aspect made", {"CreateSynchronizationAspect", "SystemName={S}", "Name=daily", "SyncType=7", "SourceElement=" + v20},
            "result 0"),
        Cmd("an aspect deleted through its settings",
            {"ModifyListSettingsDefineState", "SystemName={S}", "Operation=4", "targetSyncData=daily"}, "result 0", {},
            {{"CreateSynchronizationAspect", "SystemName={S}", "Name=daily", "SyncType=7", "SourceElement=" + v20}}),
    };
    AddCollectionAndMappingRows(road.rows, "60000000000000000000000000000001", "60000000000000000000000000000003");
    AddVolumeRows(road.rows, {pool, {}, v21, volume("0021"), volume("0020"), volume("0021"), "4"});
    AddRunRows(road.rows, v20, "TPP0");
    return road;
}

Road Lsi() {
    Road road{"LsiFamily", "lsi", "root/LsiArray13", "60080e500023c7340000", {"masking/50-lsi.json"}, {}};
    road.view = "{S}:1";
    const std::string v01 = "60080e500023c73400000e9a4e5c1a01", v02 = "60080e500023c73400000e9a4e5c1a02",
                      v09 = "60080e500023c73400000e9a4e5c1a09";
    auto volume = [](const std::string& id) {
        return VolumePath("root/LsiArray13", "LSISSI_StorageVolume", "LSISSI_StorageSystem", "60080e500023c7340000", id);
    };
    const std::string pool = "root/LsiArray13:LSISSI_StoragePool.InstanceID=\"60080e500023c7340000:pool0\"";
    const std::string service = "root/LsiArray13:LSISSI_ReplicationService.CreationClassName=\"LSISSI_ReplicationService\","
                                "Name=\"ReplicationService\",SystemCreationClassName=\"LSISSI_StorageSystem\","
                                "SystemName=\"60080e500023c7340000\"";
    const Strings aspect = {"CreateSynchronizationAspect", "SystemName={S}", "Name=a1", "SyncType=7", "SourceElement=" + v09};
    const std::string v1 = "60080e500023c7340000000000000001";
    road.rows = {
        Cmd("a volume planned in a pool both arrays have, then made",
            {"CreateStorageVolParams", "{S}", "n1", "Disk_Pool_1", "4", v09}, "result 0 | result 0", {"createvol"}),
        Cmd("a volume planned like its source, then made", {"CreateStorageVolParams", "{S}", "n1", "null", v09},
            "result 0 | result 0", {"createvol"}),
        Cmd("detachvol", {"detachvol", "{S}", v01, v02}, "result 0"),
        Cmd("modsync detach", {"modsync", "{S}", "2", v01, v02}, "result 0"),
        Cmd("atmodrep", {"atmodrep", "{S}", "8", v09, v02}),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "r1", "4", v01}, "result 0 | result 0",
            {"CreateReplica"}),
        Cmd("ModifyReplicaSynchronization detach", {"ModifyReplicaSynchronization", "{S}", "2", v01, v02, "0"}),
        Cmd("an aspect made", aspect, "result 0"),
        Cmd("a list of aspects made",
            {"CreateListSynchronizationAspect", "SystemName={S}", "Name=l1", "SyncType=7", "SourceElements=" + v09},
            "result 0"),
        Cmd("an aspect's settings changed", {"ModifySettingDefineState", "SystemName={S}", "Operation=4", "targetSyncData=a1"},
            "", {}, {aspect}),
        Cmd("an aspect deleted through its settings",
            {"ModifyListSettingsDefineState", "SystemName={S}", "Operation=4", "targetSyncData=a1"}, "result 0", {}, {aspect}),
        Cmd("rcreate of a view with the system's name and a pool path",
            {"rcreate", P(service), "view1", "7", v09, "", "{S}", P(pool)}, "result 0"),
        Cmd("an aspect made of a source path",
            {"CreateSynchronizationAspect", "SystemName={S}", "Name=a2", "SyncType=7", "SourceElement=" + P(volume(v09))}),
    };
    AddVolumeRows(road.rows, {pool, {}, v09, volume(v09), volume(v01), volume(v02), "8"});
    AddCollectionAndMappingRows(road.rows, v1, "60080e500023c7340000000000000003", false);
    AddCaseRows(road.rows, v1);
    AddRunRows(road.rows, v09, "Disk_Pool_1");
    return road;
}

// The LSI family's Dell and NetApp namespaces, which take paths of their
// own in the engine (controllers, systems, mapping, snapshot targets): the
// volume, mapping and snapshot rows on a pair of volumes (source, target).
Road LsiFamilyOf(const std::string& name, const std::string& provider, const std::string& ns, const std::string& prefix,
                 const std::string& system, const std::string& scene, const std::string& source,
                 const std::string& target) {
    Road road{name, provider, ns, system, {scene}, {}};
    road.view = "{S}:1";
    auto volume = [&](const std::string& id) {
        return VolumePath(ns, prefix + "_StorageVolume", prefix + "_StorageSystem", system, id);
    };
    const std::string pool = ns + ":" + prefix + "_StoragePool.InstanceID=\"" + system + ":pool0\"";
    road.rows = {
        Cmd("detachvol", {"detachvol", "{S}", source, target}),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "r1", "4", source}, "", {"CreateReplica"}),
    };
    const std::string v1 = system + "000000000001", v3 = system + "000000000003";
    AddVolumeRows(road.rows, {pool, {}, v3, volume(v3), volume(source), volume(target), "8"});
    AddCollectionAndMappingRows(road.rows, v1, v3, false, false);
    AddCaseRows(road.rows, v1);
    AddRunRows(road.rows, source, "Disk_Pool_1", "", "", "");
    return road;
}

Road HpEva() {
    Road road{"HpEva", "eva", "root/eva", "5000-1FE1-5000-A9F0", {"masking/60-hp-eva.json"}, {}};
    const std::string v = "600508B40010123400009000012300000";
    const std::string pool = "root/eva:HPEVA_StoragePool.InstanceID=\"5000-1FE1-5000-A9F0:DG1\"";
    const std::string volume = VolumePath("root/eva", "HPEVA_StorageVolume", "HPEVA_StorageSystem", "5000-1FE1-5000-A9F0",
                                          "6005-08B4-0010-1234-0000-9000-0123-0000");
    road.rows = {
        Cmd("a volume planned in a disk group both arrays have, then made",
            {"CreateStorageVolParams", "{S}", "n1", "Default Disk Group", "4", v}, "", {"createvol"}),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "r1", "4", v}, "result 0 | result 0",
            {"CreateReplica"}),
    };
    AddVolumeRows(road.rows, {pool, {}, v, volume});
    AddCollectionAndMappingRows(road.rows, "60000000000000000000000000000001", "60000000000000000000000000000003");
    // The array makes no clone volume of a snapshot's source.
    AddRunRows(road.rows, v, "Default Disk Group", "1,5,0,0,5,22,20,20", "");
    return road;
}

Road HpXp() {
    Road road{"HpXp", "xp", "root/xp", "HPXP-53036", {"masking/70-hp-xp.json"}, {}};
    AddCollectionAndMappingRows(road.rows, "60000000000000000000000000000001", "60000000000000000000000000000003", true,
                                false);
    return road;
}

// The simulated SAN's array in root/emc (host A's view VA holds V1 0B01,
// V3 0B03 is in no view), beside a second array that is its copy.
Road Emc() {
    Road road{"Emc", "emc", "root/emc", "000197900321", {}, {}};
    road.sanScenario = "masking-emc.json";
    road.sanTwin = "000197900329";
    road.sanTwinFirst = "000197900320";
    // The devices' Names: the array's WWN prefix, its id, the device name's letters in hex.
    const std::string v1 = "60000970000197900321533030423031", v3 = "60000970000197900321533030423033";
    const std::string pa1 = "10000000C9A1B2A1";
    const std::string volume =
        VolumePath("root/emc", "Symm_StorageVolume", "Symm_StorageSystem", "SYMMETRIX-+-000197900321", "00B03");
    road.rows = {
        Cmd("lunmap of V3 to host A's port", {"lunmap", "{S}", v3, pa1, "null", "2"}, "result 0"),
        Cmd("chklunmap of V1 for host A's port", {"chklunmap", "{S}", v1, pa1}, "result 0"),
        Cmd("unmaplun of V1 from host A's port", {"unmaplun", "{S}", v1, pa1}, "result 0"),
        Cmd("chklunmap of V1 named in the other letter case", {"chklunmap", "{S}", OtherCase(v1), pa1}, "result 0"),
        Cmd("a replica planned, then made", {"PrepareCreateReplica", "{S}", "r1", "4", v3}, "result 0 | result 0",
            {"CreateReplica"}),
        Cmd("delvol by path", {"delvol", "{S}", P(volume)}, "result 0"),
        Cross("delvol of the other array's volume", {"delvol", "{S}", O(volume)}, "result 650008"),
    };
    // The simulated SAN neither resynchronizes a snapshot nor makes a clone volume.
    AddRunRows(road.rows, v3, "null", "1,5,0,0,6,22,20,20", "");
    return road;
}

std::vector<Road> Roads() {
    return {IbmSvc(),
            ThreePar(),
            Eternus(),
            Lsi(),
            LsiFamilyOf("Dcim", "dcim", "root/DCIM/MDStorageArray13", "DCIM", "6782bcb00043a47b0000", "masking/51-dcim.json",
                        "6782bcb00043a47b000003ee5329ab01", "6782bcb00043a47b000003ee5329ab02"),
            LsiFamilyOf("NetApp", "netapp", "root/netapp/santricity", "NETAPP", "60080e50001f6d300000",
                        "masking/52-netapp.json", "60080e50001f6d3000000b0c52a1bc01", "60080e50001f6d3000000b0c52a1bc02"),
            HpEva(),
            HpXp(),
            Emc()};
}

// Each road in two halves.
std::vector<Road> Halves() {
    std::vector<Road> out;
    for (Road road : Roads())
        for (const int half : {1, 2}) {
            road.half = half;
            out.push_back(road);
        }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Roads, SmisTwinSweepTest, ::testing::ValuesIn(Halves()),
                         [](const ::testing::TestParamInfo<Road>& info) { return Shown(info.param); });

}  // namespace

}  // namespace smis_twin_sweep
