// JSON fixture files of the simulated SMI-S provider.
//
// A file is one object:
//   { "namespaces": ["root/emc"],          (or "namespace": "root/emc"; default root/emc)
//     "classes": [ {"name": "CIM_StorageVolume", "superclass": "CIM_StorageExtent",
//                   "association": false, "keys": ["DeviceID"],
//                   "properties": {"Name": "string", "OperationalStatus": "uint16[]",
//                                  "Antecedent": {"type": "reference", "class": "CIM_X", "key": true,
//                                                 "qualifiers": {"Description": "..."}}},
//                   "methods": {"AddMembers": {"returns": "uint32", "parameters":
//                              {"Members": {"type": "reference[]", "class": "CIM_X", "in": true},
//                               "Job": {"type": "reference", "in": false, "out": true}}}},
//                   "qualifiers": {"Description": "..."}} ],
//     "instances": [ {"class": "Symm_StorageVolume", "id": "vol1",
//                     "properties": {"DeviceID": "0001A", "BlockSize": 512,
//                                    "Antecedent": {"ref": "vol1"},  (or a path text, or {"path": text})
//                                    "Other": {"type": "uint16", "value": null}},
//                     "qualifiers": {...}} ] }
// A class entry {"name": "X", "extend": true, "methods": {...}} adds methods
// to the class X an earlier file declared.
// The classes and instances go into every listed namespace. Declared
// properties take the declared type; undeclared ones are typed from JSON
// (string, boolean, uint32/uint64/sint32/sint64, real64) or by an explicit
// {"type", "value"} wrapper. Superclasses come before their subclasses, and
// an "id" must be defined before a {"ref"} uses it. Files load in name order.
#pragma once

#include <string>
#include <vector>

namespace smissim {

class Provider;

// Loads every *.json file of `dir` in file-name order. Throws
// std::runtime_error naming the file and the fault on bad content.
void loadFixtureDir(Provider& provider, const std::string& dir);
void loadFixtureFile(Provider& provider, const std::string& file);
// What one document added to one namespace.
struct FixtureLoaded {
    std::string nameSpace;
    std::size_t classes = 0, instances = 0;
};
// One fixture document given as text; `source` names it in errors. Returns
// what it added, per namespace in the document's order.
std::vector<FixtureLoaded> loadFixtureText(Provider& provider, const std::string& text, const std::string& source);

}  // namespace smissim
