// The ETERNUS target population of the candidate tests: a fixture document
// built from tables, loaded on top of the shipped fixtures (root/eternus) like
// the lookup fixtures. sim/smis/fixtures/eternus/40-candidates.json is its
// output; a test checks the file against this builder, and
//   OM_ETERNUS_SCENE_OUT=sim/smis/fixtures/eternus/40-candidates.json
//   build/bin/smisutil_component_tests --gtest_filter='*ShippedScene*'
// (the variable set for the test program's run)
// writes the file again after a change of the tables.
//
// The population lives on an array of its own (kSystem) beside the shipped
// one (kOtherSystem), whose volumes (without Purpose, and same-size volumes
// of every kind) are the second array's; kOrphanSystem names volumes of an
// array the provider does not report. A new kind of object is one more table
// and one more loop in document().
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace eternusscene {

inline constexpr const char* kNamespace = "root/eternus";
inline constexpr const char* kSystem = "ET103ACU#4612000001";
inline constexpr const char* kOtherSystem = "ET092DCU#4601234567";
inline constexpr const char* kOrphanSystem = "ET999ORP#4699999999";

// One volume. Null elementName / purpose: the property is left out; null
// uid: made from the number; null cls: FUJITSU_StorageVolume.
struct Volume {
    const char* id;
    const char* system;
    int number;  // DeviceID "<system>##<4 hex digits>"
    const char* elementName;
    const char* purpose;
    std::uint64_t blockSize;
    std::uint64_t blocks;
    const char* uid = nullptr;
    const char* cls = nullptr;
};

// A FUJITSU_StorageSynchronized relation between two volumes (ids).
struct Relation {
    const char* source;
    const char* target;
    int syncType;
    int syncState;
};

// A masking view of kSystem holding volumes (ids).
struct View {
    const char* id;
    std::vector<const char*> volumes;
};

// The UID of a volume number (32 hex digits).
inline std::string uidOf(int number) {
    char text[40];
    std::snprintf(text, sizeof text, "600000E00D2B0000002B1234%04X0000", number & 0xFFFF);
    return text;
}

// 1 MiB as 512 x 2048 and as 4096 x 256; the paired-target families are of
// 4 MiB so they stay out of the candidate lists.
inline const std::vector<Volume>& volumes() {
    static const std::vector<Volume> v = {
        // The shipped array: a labelled standard volume of the candidates'
        // size, a namesake (same UID) of "std2", a volume without Purpose.
        {"o-std", kOtherSystem, 0x0101, "KvorbD_o1", "+0x00", 512, 2048},
        {"o-twin", kOtherSystem, 0x0102, "twin", "+0x00", 512, 2048, "600000E00D2B0000002B123402050000"},
        {"o-np", kOtherSystem, 0x0103, "np-src", nullptr, 512, 2048},
        // An array the provider does not report.
        {"orph", kOrphanSystem, 0x0901, "orph1", "+0x00", 512, 2048},
        // The candidate population of kSystem, in enumeration order.
        {"lsrc", kSystem, 0x0200, "lsrc", "+0x00", 4096, 256},
        {"sdv1", kSystem, 0x0201, "KvorbD_sdv1", "+0x03", 512, 2048},
        {"sdv2", kSystem, 0x0202, "sdv2", "+0x03", 4096, 256},
        {"sdv3", kSystem, 0x0203, "KvorbR_sdv3", "+0x03", 512, 2048},
        {"std1", kSystem, 0x0204, "KvorbD_std1", "+0x00", 512, 2048},
        {"std2", kSystem, 0x0205, "std2", "+0x00", 512, 2048},
        {"std3", kSystem, 0x0206, "std3", "+0x06+0x00", 512, 2048},
        {"tpv1", kSystem, 0x0207, "KvorbD_tpv1", "+0x06", 512, 2048},
        {"tpv2", kSystem, 0x0208, "tpv2", "+0x06", 4096, 256},
        {"cfg1", kSystem, 0x0209, "CfgLabel_1", "+0x00", 512, 2048},
        {"odd1", kSystem, 0x020A, "odd1", "+0x01", 512, 2048},
        {"pool1", kSystem, 0x020B, "SP_KvorbD_p1", "+0x03", 512, 2048},
        {"ex1", kSystem, 0x020C, "ex1", "+0x00", 512, 2048},
        {"relt", kSystem, 0x020D, "relt", "+0x03", 512, 2048},
        {"rels", kSystem, 0x020E, "rels", "+0x06", 512, 2048},
        {"relx", kSystem, 0x020F, "relx", "+0x06", 512, 4096},
        {"map1", kSystem, 0x0210, "map1", "+0x06", 512, 2048},
        {"noname", kSystem, 0x0211, nullptr, "+0x00", 512, 2048},
        {"big", kSystem, 0x0212, "big", "+0x00", 512, 4096},
        // 2^20 x (2^44 + 1) wraps to 2^20 in 64 bits.
        {"wrap", kSystem, 0x0213, "wrap", "+0x00", 1048576, 17592186044417ull},
        // Paired-target families.
        {"m1src", kSystem, 0x0301, "m1src", "+0x00", 512, 8192},
        {"m1a", kSystem, 0x0302, "m1a", "+0x03", 512, 8192},
        {"m1b", kSystem, 0x0303, "KvorbR_m1b", "+0x03", 512, 8192},
        {"m2src", kSystem, 0x0311, "m2src", "+0x00", 512, 8192},
        {"m2a", kSystem, 0x0312, "m2a", "+0x03", 512, 8192},
        {"m3src", kSystem, 0x0321, "m3src", "+0x00", 512, 8192},
        {"m3x", kSystem, 0x0322, "m3x", "+0x03", 512, 8192},
        {"m3y", kSystem, 0x0323, "m3y", "+0x00", 512, 8192},
        {"m4src", kSystem, 0x0331, "m4src", "+0x00", 512, 8192},
        {"m4x", kSystem, 0x0332, "m4x", "+0x00", 512, 8192},
        {"m4y", kSystem, 0x0333, "m4y", "+0x00", 512, 8192},
        {"m5src", kSystem, 0x0341, "m5src", "+0x00", 512, 8192},
        {"m6src", kSystem, 0x0351, "m6src", "+0x00", 512, 8192},
        {"m6t", kSystem, 0x0352, "KvorbR_m6t", "+0x03", 512, 8192, nullptr, "CIM_StorageVolume"},
        // The target-choice family, of 16 MiB (512 x 32768) so that it stays
        // out of the lists above; its pools are in allocations(). First two
        // volumes of the shipped array carrying the Names of a source and of
        // a candidate of the family.
        {"o-tsrc", kOtherSystem, 0x0111, "o-tsrc", "+0x00", 512, 32768, "600000E00D2B0000002B123405000000"},
        {"o-tstd", kOtherSystem, 0x0112, "o-tstd", "+0x00", 512, 32768, "600000E00D2B0000002B123405080000"},
        {"src_std", kSystem, 0x0500, "src_std", "+0x00", 512, 32768},
        {"src_tpv", kSystem, 0x0501, "src_tpv", "+0x06", 512, 32768},
        {"sdv_r2", kSystem, 0x0502, "sdv_r2", "+0x03", 512, 32768},
        {"KvorbD_sdv", kSystem, 0x0503, "KvorbD_sdv", "+0x03", 512, 32768},
        {"sdv_u", kSystem, 0x0504, "sdv_u", "+0x03", 512, 32768},
        {"KvorbD_std", kSystem, 0x0505, "KvorbD_std", "+0x00", 512, 32768},
        {"std_u", kSystem, 0x0508, "std_u", "+0x00", 512, 32768},
        {"std_r2", kSystem, 0x0509, "std_r2", "+0x00", 512, 32768},
        {"KvorbD_tpv", kSystem, 0x050A, "KvorbD_tpv", "+0x06", 512, 32768},
        {"tpv_u", kSystem, 0x050B, "tpv_u", "+0x06", 512, 32768},
        {"Lbl_sdv", kSystem, 0x050C, "Lbl_sdv", "+0x03", 512, 32768},
        {"Lbl_std", kSystem, 0x050D, "Lbl_std", "+0x00", 512, 32768},
        {"Lbl_tpv", kSystem, 0x050E, "Lbl_tpv", "+0x06", 512, 32768},
    };
    return v;
}

// A storage pool the scene adds to kSystem. RAID1, TPP0 and TPP_Backup are
// named like the shipped array's own: a pool is looked up within the named
// array, never by its name across the provider.
struct Pool {
    const char* id;
    const char* cls;
    const char* instanceId;
    const char* elementName;
};

inline const std::vector<Pool>& pools() {
    static const std::vector<Pool> p = {
        {"RAID0", "FUJITSU_RAIDStoragePool", "ET103ACU#4612000001##RSP0000", "RAID0"},  // holds nothing
        {"RAID1", "FUJITSU_RAIDStoragePool", "ET103ACU#4612000001##RSP0001", "RAID1"},
        {"RAID2", "FUJITSU_RAIDStoragePool", "ET103ACU#4612000001##RSP0002", "RAID2"},
        {"TPP0", "FUJITSU_ThinProvisioningPool", "ET103ACU#4612000001##TPP0000", "TPP0"},
        {"TPP_Backup", "FUJITSU_ThinProvisioningPool", "ET103ACU#4612000001##TPP0001", "TPP_Backup"},
    };
    return p;
}

// The path text (without namespace) of a pool by its ElementName: the
// scene's array's (kSystem), or the shipped array's RAID1, TPP0 and
// TPP_Backup.
inline std::string poolPath(const std::string& name, const std::string& system = kSystem) {
    if (system == kSystem) {
        for (const Pool& p : pools())
            if (name == p.elementName) return std::string(p.cls) + ".InstanceID=\"" + p.instanceId + "\"";
    } else {
        if (name == "RAID1") return "FUJITSU_RAIDStoragePool.InstanceID=\"ET092DCU#4601234567##RSP0001\"";
        if (name == "TPP0") return "FUJITSU_ThinProvisioningPool.InstanceID=\"ET092DCU#4601234567##TPP0000\"";
        if (name == "TPP_Backup") return "FUJITSU_ThinProvisioningPool.InstanceID=\"ET092DCU#4601234567##TPP0001\"";
    }
    throw std::invalid_argument("no pool " + name + " of " + system);
}

// Which pool (ElementName, of the volume's own array) a volume (id) is
// allocated from, by FUJITSU_AllocatedFromStoragePool.
struct Allocation {
    const char* volume;
    const char* pool;
};

inline const std::vector<Allocation>& allocations() {
    static const std::vector<Allocation> a = {
        {"o-tsrc", "RAID1"},      {"o-tstd", "RAID1"},     {"src_std", "RAID1"},   {"src_tpv", "TPP0"},
        {"sdv_r2", "RAID2"},      {"KvorbD_sdv", "RAID1"}, {"sdv_u", "RAID1"},     {"KvorbD_std", "RAID1"},
        {"std_u", "RAID1"},       {"std_r2", "RAID2"},     {"KvorbD_tpv", "TPP_Backup"},
        {"tpv_u", "TPP_Backup"},  {"Lbl_sdv", "RAID2"},    {"Lbl_std", "RAID2"},   {"Lbl_tpv", "TPP_Backup"},
    };
    return a;
}

inline const std::vector<Relation>& relations() {
    static const std::vector<Relation> r = {
        {"lsrc", "relt", 6, 6},   {"rels", "relx", 7, 6},                              // candidates, either end
        {"m1src", "m1a", 7, 6},   {"m1src", "m1b", 7, 6},                              // unlabelled, then labelled
        {"m2src", "m2a", 7, 6},                                                        // unlabelled only
        {"m3src", "m3x", 7, 12},  {"m3src", "m3y", 6, 6},                              // broken snapshot, clone
        {"m4src", "m4x", 6, 7},   {"m4src", "m4y", 6, 5},                              // split clone, copying clone
        {"m5src", "m5src", 7, 6},                                                      // the source itself
        {"m6src", "m6t", 7, 6},                                                        // a CIM_StorageVolume target
    };
    return r;
}

inline const std::vector<View>& views() {
    // hostB uses the target-choice sources (so neither is its own candidate).
    static const std::vector<View> v = {{"hostA", {"map1"}}, {"hostB", {"src_std", "src_tpv"}}};
    return v;
}

inline const Volume& volume(const std::string& id) {
    for (const Volume& v : volumes())
        if (id == v.id) return v;
    throw std::invalid_argument("no volume " + id);
}

inline std::string uid(const std::string& id) {
    const Volume& v = volume(id);
    return v.uid != nullptr ? v.uid : uidOf(v.number);
}

inline std::string deviceId(const Volume& v) {
    char number[8];
    std::snprintf(number, sizeof number, "%04X", v.number & 0xFFFF);
    return std::string(v.system) + "##" + number;
}
inline std::string deviceId(const std::string& id) { return deviceId(volume(id)); }

inline const char* classOf(const Volume& v) { return v.cls != nullptr ? v.cls : "FUJITSU_StorageVolume"; }

inline nlohmann::json document() {
    using nlohmann::json;
    json instances = json::array();
    auto hosted = [&](const char* id, const char* cls, const char* name) {
        instances.push_back({{"class", cls},
                             {"id", id},
                             {"properties",
                              {{"SystemCreationClassName", "FUJITSU_StorageComputerSystem"},
                               {"SystemName", kSystem},
                               {"CreationClassName", cls},
                               {"Name", name}}}});
        instances.push_back({{"class", "FUJITSU_HostedService"},
                             {"properties", {{"Antecedent", {{"ref", "cand-sys"}}}, {"Dependent", {{"ref", id}}}}}});
    };
    instances.push_back({{"class", "FUJITSU_StorageComputerSystem"},
                         {"id", "cand-sys"},
                         {"properties",
                          {{"CreationClassName", "FUJITSU_StorageComputerSystem"},
                           {"Name", kSystem},
                           {"ElementName", "DX200S3"}}}});
    hosted("cand-scs", "FUJITSU_StorageConfigurationService", "StorageConfigurationService");
    hosted("cand-ccs", "FUJITSU_ControllerConfigurationService", "ControllerConfigurationService");
    hosted("cand-repsvc", "FUJITSU_ReplicationService", "ReplicationService");
    for (const Volume& v : volumes()) {
        json p = {{"CreationClassName", classOf(v)},
                  {"DeviceID", deviceId(v)},
                  {"SystemCreationClassName", "FUJITSU_StorageComputerSystem"},
                  {"SystemName", v.system},
                  {"Name", v.uid != nullptr ? v.uid : uidOf(v.number)},
                  {"BlockSize", v.blockSize},
                  {"NumberOfBlocks", v.blocks}};
        if (v.elementName != nullptr) p["ElementName"] = v.elementName;
        if (v.purpose != nullptr) p["Purpose"] = v.purpose;
        instances.push_back({{"class", classOf(v)}, {"id", std::string("cand-") + v.id}, {"properties", p}});
        // The array's device, of the array the provider reports.
        const std::string system = v.system;
        if (system == kSystem || system == kOtherSystem)
            instances.push_back(
                {{"class", "FUJITSU_SystemDevice"},
                 {"properties",
                  {{"GroupComponent",
                    system == kSystem ? json{{"ref", "cand-sys"}}
                                      : json{{"path", std::string("FUJITSU_StorageComputerSystem.CreationClassName="
                                                                  "\"FUJITSU_StorageComputerSystem\",Name=\"") +
                                                          kOtherSystem + "\""}}},
                   {"PartComponent", {{"ref", std::string("cand-") + v.id}}}}}});
    }
    for (const Pool& pool : pools()) {
        instances.push_back({{"class", pool.cls},
                             {"id", std::string("cand-pool-") + pool.id},
                             {"properties", {{"InstanceID", pool.instanceId}, {"ElementName", pool.elementName}}}});
        instances.push_back({{"class", "FUJITSU_HostedStoragePool"},
                             {"properties",
                              {{"GroupComponent", {{"ref", "cand-sys"}}},
                               {"PartComponent", {{"ref", std::string("cand-pool-") + pool.id}}}}}});
    }
    for (const Allocation& a : allocations())
        instances.push_back({{"class", "FUJITSU_AllocatedFromStoragePool"},
                             {"properties",
                              {{"Antecedent", {{"path", poolPath(a.pool, volume(a.volume).system)}}},
                               {"Dependent", {{"ref", std::string("cand-") + a.volume}}}}}});
    for (const Relation& r : relations())
        instances.push_back({{"class", "FUJITSU_StorageSynchronized"},
                             {"properties",
                              {{"SystemElement", {{"ref", std::string("cand-") + r.source}}},
                               {"SyncedElement", {{"ref", std::string("cand-") + r.target}}},
                               {"SyncType", r.syncType},
                               {"SyncState", r.syncState}}}});
    for (const View& view : views()) {
        const std::string id = std::string("cand-view-") + view.id;
        instances.push_back({{"class", "CIM_SCSIProtocolController"},
                             {"id", id},
                             {"properties",
                              {{"CreationClassName", "CIM_SCSIProtocolController"},
                               {"DeviceID", std::string("AG-") + view.id},
                               {"SystemCreationClassName", "FUJITSU_StorageComputerSystem"},
                               {"SystemName", kSystem},
                               {"ElementName", view.id}}}});
        for (const char* held : view.volumes)
            instances.push_back({{"class", "CIM_ProtocolControllerForUnit"},
                                 {"properties",
                                  {{"Antecedent", {{"ref", id}}}, {"Dependent", {{"ref", std::string("cand-") + held}}}}}});
    }
    return json{{"comment",
                 "ETERNUS target population of the candidate searches (generated from "
                 "tests/component/SMISSnapUtil/EternusScene.h; see sim/smis/README.md)."},
                {"namespace", kNamespace},
                {"instances", instances}};
}

// The shipped file's text.
inline std::string documentText() { return document().dump(1) + "\n"; }

}  // namespace eternusscene
