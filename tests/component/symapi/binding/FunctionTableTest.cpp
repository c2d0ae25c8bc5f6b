// Finding, loading and binding the SYMAPI library.
#include <dlfcn.h>

#include <memory>

#include "BindingTestSupport.h"
#include "OMSYMAPIFunctions.h"

namespace bindingtest {
namespace {

// Checks how a function table finds a library file, loads it and binds 73 entry points from it. A
// test places a library under the temporary directory's shlib, gives the home directory through
// the configuration or as the argument of Load, and then walks the table. Load asks for a path,
// hands it to the loader and, when that fails, tries once more with an alternate name. Much of
// this path shows only in the log, so the tests compare log texts together with their level and
// the tag of the method that wrote them.
const char* const kLoadTag = "SYMAPI_FunctionSet::Load";
const char* const kNameTag = "SYMAPI_FunctionSet_SYMAPI::GetLibName";
const char* const kLoaderTag = "SYMAPILoader::Load";

// The 73 names in registration order.
const char* const kNames[] = {
    "SymInitV", "SymExit", "SymHostEnvGet", "SymHostEnvSet", "SymDiscover", "SymSync", "SymHostDeviceScan",
    "SymDirPortShow", "SymSanPortsShow", "SymExtHostHbaGet", "SymDevMaskHbaGet", "SymDirPdevList", "SymDevShow",
    "SymDevMaskSessionStart", "SymDevMaskSessionEnd", "SymDevMaskAccessAdd", "SymDevMaskAccessRemove",
    "SymDevMaskLoginHistoryGet", "SymStringDevmaskLoghistRecFlags", "SymLdevListBcvControl",
    "SymDevListBcvControl", "SymDevLockAcquire", "SymDevLockRelease", "SymConfigChangeSessionStart",
    "SymConfigChangeSessionEnd", "SymConfigChangeDeviceCreate", "SymDevList", "SymDevFilterList", "SymBcvQuery",
    "SymInquiry", "SymInquiryAll", "SymConfigChangeControl", "SymConfigChangeDeviceMap",
    "SymConfigChangeDeviceUnmap", "SymShow", "SymDevControl", "SymDgCreate", "SymLdevAdd", "SymBcvDgAssociate",
    "SymVdevDgAssociate", "SymLdevRemove", "SymBcvDgDisassociate", "SymVdevDgDisassociate",
    "SymDevMaskAccessGet", "SymErrorSymbol", "SymPerror", "SymLdevRename", "SymDevMaskControl",
    "SymRemoteBcvDgAssociate", "SymRemoteBcvDgDisassociate", "SymLdevListRdfControl", "SymDgShow",
    "SymStringBcvAction", "SymStorGrpCreate", "SymStorGrpDelete", "SymStorGrpDevAdd", "SymStorGrpDevRemove",
    "SymStorGrpGet", "SymPortGrpCreate", "SymPortGrpDelete", "SymPortGrpPortAdd", "SymPortGrpPortRemove",
    "SymPortGrpGet", "SymInitGrpCreate", "SymInitGrpDelete", "SymInitGrpIdAdd", "SymInitGrpIdRemove",
    "SymInitGrpGet", "SymInitGrpDevGet", "SymDevMaskViewCreate", "SymDevMaskViewDelete", "SymDevMaskViewGet",
    "SymApiVersion",
};

class FunctionTableTest : public HostEnvironment {
protected:
    // The table gets the fixture's m_snap, so its log lines land where Logged and Lines look for
    // them. A table from here is still unloaded.
    std::unique_ptr<SYMAPI_FunctionSet_SYMAPI> NewTable() {
        return std::make_unique<SYMAPI_FunctionSet_SYMAPI>(&m_snap);
    }
    // Begin and Next take no position, so the table itself keeps the place of the walk. Do not
    // start a second walk of the same table inside this loop.
    std::vector<std::string> NamesOf(SYMAPI_FunctionSet& table) {
        std::vector<std::string> out;
        for (SYMAPI_Function* p = table.Begin(); p != nullptr; p = table.Next()) {
            out.push_back(p->GetName());
        }
        return out;
    }
};

TEST_F(FunctionTableTest, BindsEveryNameInRegistrationOrder) {
    const std::string sPath = PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLib);
    SetConfig("EventManager", "SYMAPI_HOME_DIR", m_dir.path());
    auto table = NewTable();
    // Entries appear with Load: before it the walk ends at once.
    EXPECT_EQ(nullptr, table->Begin());

    // The empty argument leaves the configured SYMAPI_HOME_DIR as the source of the home
    // directory.
    ASSERT_EQ(0, table->Load(""));
    EXPECT_TRUE(table->IsLoaded());
    const auto names = NamesOf(*table);
    // This must stop the test on a wrong count, because the loop below indexes kNames with i and a
    // 74th entry would read past its end.
    ASSERT_EQ(73u, names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(kNames[i], names[i]) << "entry " << i;
    }
    for (SYMAPI_Function* p = table->Begin(); p != nullptr; p = table->Next()) {
        EXPECT_TRUE(p->IsBound()) << p->GetName();
    }
    // The entries whose class names carry "fp" bind the plain name, and a
    // member is the same entry the walk reaches.
    EXPECT_STREQ("SymDgShow", table->SymDgShow.GetName());
    EXPECT_STREQ("SymStringBcvAction", table->SymStringBcvAction.GetName());
    // The typed pointer makes the compiler check that the member has exactly this nested class.
    SYMAPI_FunctionSet_SYMAPI::SYMAPI_fpSymDgShow* pDgShow = &table->SymDgShow;
    EXPECT_NE(nullptr, pDgShow->GetAddress());

    // The search steps are logged at level 0, the chosen path and the successful load at level 1.
    EXPECT_TRUE(Logged(m_snap, "Using standard library name [libsymapi64.so]", 0, kNameTag));
    EXPECT_TRUE(Logged(m_snap, "Registry key found [EventManager\\SYMAPI_HOME_DIR] = [" + m_dir.path() + "]", 0,
                       kNameTag));
    EXPECT_TRUE(Logged(m_snap, "EMC library [" + sPath + "] will be loaded.", 1, kNameTag));
    EXPECT_TRUE(Logged(m_snap, "Loaded SYMAPI library [" + sPath + "]", 1, kLoaderTag));

    // A second load of a loaded table changes nothing.
    const std::size_t nLines = m_snap.logLines().size();
    EXPECT_EQ(0, table->Load(""));
    EXPECT_EQ(73u, NamesOf(*table).size());
    // An unchanged number of log lines shows that the second call did not even search for the
    // library again.
    EXPECT_EQ(nLines, m_snap.logLines().size());
}

TEST_F(FunctionTableTest, CalledThroughTheTableWithTheDeclaredSignature) {
    PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLib);
    auto table = NewTable();
    // No home is configured here, so the argument of Load supplies it and the log names the snap
    // configuration as the source.
    ASSERT_EQ(0, table->Load(m_dir.path()));
    EXPECT_TRUE(Logged(m_snap, "Snap config for SYMAPI_HOME_DIR found [" + m_dir.path() + "]", 0, kNameTag));
    const char* szSymbol = table->SymErrorSymbol(38);
    ASSERT_NE(nullptr, szSymbol);
    // The std::string on the left makes this a comparison of text, not of pointers. It needs the
    // null check before it, since comparing a string with a null pointer is undefined.
    EXPECT_NE(std::string(), szSymbol);
}

TEST_F(FunctionTableTest, ConfiguredHomeWithTrailingSlashKeepsTheDoubledSlash) {
    PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLib);
    SetConfig("EventManager", "SYMAPI_HOME_DIR", m_dir.path() + "/");
    auto table = NewTable();
    // The configured home wins over the snap configuration's.
    ASSERT_EQ(0, table->Load("/elsewhere"));
    // The path is built by adding "/shlib/" to the home without trimming it, so a home ending in
    // "/" gives "//shlib/". POSIX resolves that to the same file, and the load succeeds.
    const std::string sPath = m_dir.path() + "//shlib/libsymapi64.so";
    EXPECT_TRUE(Logged(m_snap, "EMC library [" + sPath + "] will be loaded.", 1, kNameTag));
    EXPECT_TRUE(Logged(m_snap, "Loaded SYMAPI library [" + sPath + "]", 1, kLoaderTag));
    EXPECT_TRUE(Lines(m_snap, "Snap config for SYMAPI_HOME_DIR").empty());
}

// A configured name replaces both standard names. The alternate attempt therefore goes to the same
// path, and as that file lacks entry points, both attempts fail.
TEST_F(FunctionTableTest, ConfiguredLibraryNameIsUsedForBothAttempts) {
    const std::string sPath = PlaceLibrary(m_dir.path(), "libcustom.so", kSimLibLacking);
    SetConfig("EventManager", "SYMAPI_HOME_DIR", m_dir.path());
    SetConfig("EventManager", "SYMAPI_LIB_NAME", "libcustom.so");
    auto table = NewTable();
    EXPECT_EQ(1, table->Load(""));
    EXPECT_FALSE(table->IsLoaded());
    // The count is two because the name is looked up afresh for the second attempt.
    EXPECT_EQ(2u, Lines(m_snap, "Registry key found [EventManager\\SYMAPI_LIB_NAME] = [libcustom.so]").size());
    EXPECT_EQ(2u, Lines(m_snap, "EMC library [" + sPath + "] will be loaded.").size());
    EXPECT_TRUE(Logged(m_snap, "Failed to load SYMAPI library [" + sPath + "], trying alternate name", 2, kLoadTag));
    EXPECT_TRUE(Logged(m_snap, "Failed to load SYMAPI library with alternate name [" + sPath + "]", 2, kLoadTag));
    EXPECT_TRUE(Lines(m_snap, "Using standard library name").empty());
}

TEST_F(FunctionTableTest, LibraryLackingTwoNamesThenTheAlternateName) {
    const std::string sFirst = PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLibLacking);
    const std::string sSecond = PlaceLibrary(m_dir.path(), "libsymapi.so", kSimLib);
    auto table = NewTable();
    // The first library is found but is incomplete, which counts as a failed load. The complete
    // second one turns the result into 0.
    ASSERT_EQ(0, table->Load(m_dir.path()));

    // One line per missing name, in registration order, then the retry.
    std::vector<std::string> lines;
    for (const auto& r : m_snap.logLines()) {
        if (r.text.find("Failed to load entry point [") == 0) {
            EXPECT_EQ(2, r.level);
            EXPECT_EQ(kLoaderTag, r.tag);
            // Cuts the line just after the first closing bracket, so that whatever the loader adds
            // behind the name stays out of the comparison.
            lines.push_back(r.text.substr(0, r.text.find(']') + 1));
        }
    }
    ASSERT_EQ(2u, lines.size());
    std::vector<std::string> expected;
    // Walking kNames and picking out the lacking ones puts the expected lines in registration
    // order, whatever the order of kSimLibLackingNames.
    for (const char* szName : kNames) {
        if (std::find(std::begin(kSimLibLackingNames), std::end(kSimLibLackingNames), std::string(szName)) !=
            std::end(kSimLibLackingNames)) {
            expected.push_back(std::string("Failed to load entry point [") + szName + "]");
        }
    }
    EXPECT_EQ(expected, lines);
    EXPECT_TRUE(Logged(m_snap, "Failed to load SYMAPI library [" + sFirst + "], trying alternate name", 2, kLoadTag));
    EXPECT_TRUE(Logged(m_snap, "Using standard library name [libsymapi.so]", 0, kNameTag));
    EXPECT_TRUE(Logged(m_snap, "Loaded SYMAPI library [" + sSecond + "]", 1, kLoaderTag));
    // After the retry no entry may be left unbound, including the two that the first library could
    // not supply.
    for (SYMAPI_Function* p = table->Begin(); p != nullptr; p = table->Next()) {
        EXPECT_TRUE(p->IsBound()) << p->GetName();
    }
}

TEST_F(FunctionTableTest, MissingLibraryFileFailsBothAttempts) {
    auto table = NewTable();
    EXPECT_EQ(1, table->Load(m_dir.path()));
    const std::string sFirst = m_dir.path() + "/shlib/libsymapi64.so";
    const std::string sSecond = m_dir.path() + "/shlib/libsymapi.so";
    // The match ends at the colon after the repeated path, because the text of the system's loader
    // that follows is not fixed.
    EXPECT_EQ(1u, Lines(m_snap, "Failed to load library [" + sFirst + "] Error [Failed to load module " + sFirst + ":")
                      .size());
    EXPECT_EQ(1u, Lines(m_snap, "Failed to load library [" + sSecond + "] Error [Failed to load module " + sSecond +
                                    ":")
                      .size());
    EXPECT_TRUE(Logged(m_snap, "Failed to load SYMAPI library with alternate name [" + sSecond + "]", 2, kLoadTag));
    // A failed load must not leave an address behind in an entry.
    for (SYMAPI_Function* p = table->Begin(); p != nullptr; p = table->Next()) {
        EXPECT_FALSE(p->IsBound()) << p->GetName();
    }
}

// With neither a configured home nor an argument, a missing file is noticed while the path is
// being determined. Load then fails before the loader runs, unlike with a given home, where both
// names are tried.
TEST_F(FunctionTableTest, StandardPathMissingFailsWithoutAlternateAttempt) {
    if (CLuPath::Exists("/opt/emc/SYMCLI/shlib/libsymapi64.so")) {
        GTEST_SKIP() << "a SYMAPI library is installed at the standard path";
    }
    auto table = NewTable();
    EXPECT_EQ(1, table->Load(""));
    const std::vector<std::string> expected = {
        "Using standard library name [libsymapi64.so]",
        "Trying standard path [/opt/emc/SYMCLI/shlib/libsymapi64.so]",
        "Failed to find EMC Library Path",
        "Failed to get SYMAPI library name",
    };
    // Comparing the whole log also proves that no line about an alternate name was written.
    EXPECT_EQ(expected, Lines(m_snap));
}

TEST_F(FunctionTableTest, LibraryStaysLoadedAfterTheTableIsGone) {
    const std::string sPath = PlaceLibrary(m_dir.path(), "libsymapi64.so", kSimLib);
    // Each pass destroys its table at the closing brace, so no table is alive when the library is
    // looked up below.
    for (int i = 0; i < 3; ++i) {
        auto table = NewTable();
        ASSERT_EQ(0, table->Load(m_dir.path()));
    }
    // RTLD_NOLOAD returns a handle just when the library is already in the process and never loads
    // it, so the check cannot bring about what it tests.
    void* hLoaded = dlopen(sPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(nullptr, hLoaded);
    if (hLoaded != nullptr) {
        // A successful dlopen adds a reference even with RTLD_NOLOAD. This gives back that one.
        dlclose(hLoaded);
    }
}

}  // namespace
}  // namespace bindingtest
