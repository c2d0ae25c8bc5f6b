// Writes seed inputs for the fuzzers from the provider's fixtures:
//   <smis-dir>/req_*   request bodies as a client sends them (every operation
//                      the provider serves, on instances of every namespace)
//   <cim-dir>/emc_*    the provider's answers to some of them, behind the byte
//                      that makes the CIM-XML decoder fuzzer read them as
//                      answers to their operation
// The seeds of those two kinds are the generator's own: a req_* or emc_*
// file it no longer makes is removed, so that the directories hold exactly
// what the fixtures give; other seeds (found_*, the recorded cases') are
// left alone. It says what it wrote, changed and removed.
//   build/bin/smissim_make_corpus sim/smis/fixtures tests/fuzz/smis/corpus tests/fuzz/cim/corpus
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>

#include <cim/CimXml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Pegasus;
using CimXml::Operation;

namespace {

std::string shortName(const std::string& ns) {
    std::string s;
    for (char c : ns) s += (c == '/') ? '-' : c;
    return s;
}

// The seeds one kind of file of one directory: what was there, what is
// written now, and how that went.
struct Seeds {
    std::string dir, prefix;
    std::set<std::string> before, written;
    int added = 0, changed = 0;

    Seeds(std::string d, std::string p) : dir(std::move(d)), prefix(std::move(p)) {
        std::filesystem::create_directories(dir);
        for (const auto& e : std::filesystem::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name.rfind(prefix, 0) == 0) before.insert(name);
        }
    }
    void write(const std::string& name, const std::string& data) {
        const std::string path = dir + "/" + name;
        if (before.count(name)) {
            std::ifstream in(path, std::ios::binary);
            const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (old != data) ++changed;
        } else if (!written.count(name)) {
            ++added;
        }
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << data;
        if (!out) throw std::runtime_error("cannot write " + path);
        written.insert(name);
    }
    // Removes the seeds of this kind it did not write; says what it did.
    void finish(const char* what) {
        std::vector<std::string> gone;
        for (const auto& name : before)
            if (!written.count(name)) {
                std::filesystem::remove(dir + "/" + name);
                gone.push_back(name);
            }
        std::cout << dir << ": " << written.size() << " " << what << " (" << prefix << "*): " << added << " new, "
                  << changed << " changed, " << gone.size() << " removed that are no longer made\n";
        for (const auto& name : gone) std::cout << "  removed " << name << "\n";
    }
};

}  // namespace

int makeCorpus(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: smissim_make_corpus FIXTURE-DIR SMIS-CORPUS-DIR CIM-CORPUS-DIR\n";
        return 64;
    }
    const std::string smisDir = argv[2], cimDir = argv[3];
    smissim::Provider provider;
    smissim::loadFixtureDir(provider, argv[1]);

    std::vector<CimXml::Request> requests;
    std::vector<std::string> names;
    provider.withRepository([&](smissim::Repository& repo) {
        for (const std::string& nsText : repo.namespaces()) {
            CIMNamespaceName ns(nsText);
            std::string tag = shortName(nsText);
            std::set<std::string> classesSeen;
            bool modified = false, deleted = false;
            int associations = 0;
            for (const CIMInstance* inst : repo.allInstances(ns)) {
                std::string cls = inst->getClassName().getString().str();
                if (!classesSeen.insert(cls).second) continue;  // one instance per class
                CIMObjectPath path = inst->getPath();
                path.setHost("");
                path.setNameSpace(CIMNamespaceName());
                auto add = [&](CimXml::Request r, const std::string& what) {
                    r.nameSpace = ns;
                    requests.push_back(r);
                    names.push_back("req_" + tag + "_" + cls + "_" + what);
                };
                CimXml::Request r;
                r.op = Operation::GetInstance;
                r.objectName = path;
                add(r, "GetInstance");
                r = CimXml::Request();
                r.op = Operation::EnumerateInstances;
                r.className = inst->getClassName();
                r.deepInheritance = true;
                if (inst->getPropertyCount() > 0) {
                    Array<CIMName> one;
                    one.append(inst->getProperty(0).getName());
                    r.propertyList = CIMPropertyList(one);
                }
                add(r, "EnumerateInstances");
                r = CimXml::Request();
                r.op = Operation::EnumerateInstanceNames;
                r.className = inst->getClassName();
                add(r, "EnumerateInstanceNames");
                for (const smissim::MethodDecl& m : repo.methods(ns, inst->getClassName())) {
                    r = CimXml::Request();
                    r.op = Operation::InvokeMethod;
                    r.objectName = path;
                    r.methodName = m.name;
                    for (const smissim::ParameterDecl& p : m.parameters) {
                        if (!p.in) continue;
                        if (p.type == CIMTYPE_REFERENCE && !p.isArray)
                            r.inParameters.append(CIMParamValue(p.name.getString(), CIMValue(path)));
                        else if (p.type == CIMTYPE_UINT16 && !p.isArray)
                            r.inParameters.append(CIMParamValue(p.name.getString(), CIMValue(Uint16(2))));
                        else if (p.type == CIMTYPE_STRING && !p.isArray)
                            r.inParameters.append(CIMParamValue(p.name.getString(), CIMValue(String("x"))));
                    }
                    add(r, "InvokeMethod_" + m.name.getString().str());
                    break;  // one method per class
                }
                if (!repo.isAssociation(ns, inst->getClassName()) && associations < 4) {
                    ++associations;
                    for (Operation op : {Operation::Associators, Operation::AssociatorNames, Operation::References,
                                         Operation::ReferenceNames}) {
                        r = CimXml::Request();
                        r.op = op;
                        r.objectName = path;
                        if (op == Operation::Associators) r.resultRole = "Dependent";
                        if (op == Operation::References) r.role = "Antecedent";
                        add(r, CimXml::operationName(op));
                    }
                }
                if (!modified) {
                    for (Uint32 i = 0; i < inst->getPropertyCount(); ++i) {
                        const CIMProperty& p = inst->getProperty(i);
                        if (p.getValue().getType() != CIMTYPE_STRING || p.getValue().isArray()) continue;
                        CIMInstance changed(inst->getClassName());
                        changed.setPath(path);
                        changed.addProperty(CIMProperty(p.getName(), CIMValue(String("changed"))));
                        r = CimXml::Request();
                        r.op = Operation::ModifyInstance;
                        r.modifiedInstance = changed;
                        add(r, "ModifyInstance");
                        modified = true;
                        break;
                    }
                }
                if (!deleted) {
                    r = CimXml::Request();
                    r.op = Operation::DeleteInstance;
                    r.objectName = path;
                    add(r, "DeleteInstance");
                    deleted = true;
                }
            }
        }
    });

    // Every request as a file; the answers of the EMC namespace (without the
    // changing operations, which would alter what later requests see) as
    // decoder seeds.
    Seeds requestSeeds(smisDir, "req_"), answerSeeds(cimDir, "emc_");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CimXml::Request& r = requests[i];
        requestSeeds.write(names[i], CimXml::encodeRequest(r));
        if (r.nameSpace.getString() != String("root/emc") || r.op == Operation::ModifyInstance ||
            r.op == Operation::DeleteInstance || r.op == Operation::InvokeMethod)
            continue;
        CimXml::Response rs = provider.run(r, "127.0.0.1:5988");
        std::string prefix(1, static_cast<char>('P' + static_cast<int>(r.op)));
        answerSeeds.write("emc_" + names[i].substr(4), prefix + CimXml::encodeResponse(rs));
    }
    requestSeeds.finish("requests");
    answerSeeds.finish("answers");
    return 0;
}

int main(int argc, char** argv) {
    try {
        return makeCorpus(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "smissim_make_corpus: " << e.what() << "\n";
        return 1;
    }
}
