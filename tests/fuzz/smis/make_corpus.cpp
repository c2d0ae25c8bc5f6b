// Writes seed inputs for the fuzzers from the provider's fixtures:
//   <smis-dir>/req_*   request bodies as a client sends them (every operation
//                      the provider serves, on instances of every namespace)
//   <cim-dir>/emc_*    the provider's answers to some of them, behind the byte
//                      that makes the CIM-XML decoder fuzzer read them as
//                      answers to their operation
// Run from a fuzz build:
//   build-fuzz/bin/smissim_make_corpus sim/smis/fixtures tests/fuzz/smis/corpus tests/fuzz/cim/corpus
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>

#include <cim/CimXml.h>

#include <cstdio>
#include <fstream>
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

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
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
    int answers = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const CimXml::Request& r = requests[i];
        writeFile(smisDir + "/" + names[i], CimXml::encodeRequest(r));
        if (r.nameSpace.getString() != String("root/emc") || r.op == Operation::ModifyInstance ||
            r.op == Operation::DeleteInstance || r.op == Operation::InvokeMethod)
            continue;
        CimXml::Response rs = provider.run(r, "127.0.0.1:5988");
        std::string prefix(1, static_cast<char>('P' + static_cast<int>(r.op)));
        writeFile(cimDir + "/emc_" + names[i].substr(4), prefix + CimXml::encodeResponse(rs));
        ++answers;
    }
    std::cout << requests.size() << " requests, " << answers << " answers\n";
    return 0;
}
