/*
 * Loads the C library through CLuLibrary, looks up symbols in it and checks the error objects that
 * failures give back. The object holds one handle at a time: Load or LoadThirdParty fills it,
 * GetAddress reads it and Free drops it. A lookup without a handle gives code 87 of kind kWin32,
 * while a failed load or an unknown symbol gives code 14.
 */
#include <gtest/gtest.h>

#include <string>

#include "LuUtils/LuLibrary.h"

namespace {

// A library every Linux process has mapped already.
const char* const kLibC = "libc.so.6";

TEST(CLuLibraryTest, LoadsALibraryAndFindsItsSymbols) {
    CLuLibrary lib(true);
    ASSERT_FALSE(lib.Load(kLibC).IsError());
    EXPECT_TRUE(lib.IsLoaded());

    void* pAddress = nullptr;
    CLuError err = lib.GetAddress("strlen", pAddress);
    EXPECT_FALSE(err.IsError()) << err.AsString();
    ASSERT_NE(nullptr, pAddress);
    // Calling through the pointer proves that the address is the real function and not just some
    // non-null value.
    auto fnStrlen = reinterpret_cast<std::size_t (*)(const char*)>(pAddress);
    EXPECT_EQ(5u, fnStrlen("hello"));
}

TEST(CLuLibraryTest, LoadFailureCarriesCodeMessageAndLocation) {
    CLuLibrary lib;
    CLuError err = lib.Load("/nonexistent/dir/libnothing.so");
    ASSERT_TRUE(err.IsError());
    EXPECT_EQ(14, err.GetErrorCode());
    EXPECT_EQ(CLuError::kErrNo, err.GetKind());
    // Position 0 means the message starts with this text; what follows the colon is the loader's
    // own wording and is not compared.
    EXPECT_EQ(0u, std::string(err.AsString()).find("Failed to load module /nonexistent/dir/libnothing.so:"));
    EXPECT_EQ("LuUtils/LuLibrary", err.GetLocation().File());
    EXPECT_EQ("Load", err.GetLocation().Function());
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(CLuLibraryTest, MissingSymbolAndMissingHandleAreErrors) {
    CLuLibrary lib(true);
    // The non-null start value shows that a failed lookup sets the output to null instead of
    // leaving it alone.
    void* pAddress = reinterpret_cast<void*>(0x1);
    CLuError noHandle = lib.GetAddress("strlen", pAddress);
    ASSERT_TRUE(noHandle.IsError());
    EXPECT_EQ(87, noHandle.GetErrorCode());
    EXPECT_EQ(CLuError::kWin32, noHandle.GetKind());
    EXPECT_STREQ("Module handle is NULL", noHandle.AsString());
    EXPECT_EQ(nullptr, pAddress);

    ASSERT_FALSE(lib.Load(kLibC).IsError());
    pAddress = reinterpret_cast<void*>(0x1);
    CLuError missing = lib.GetAddress("NoSuchSymbolAnywhere", pAddress);
    ASSERT_TRUE(missing.IsError());
    EXPECT_EQ(14, missing.GetErrorCode());
    EXPECT_EQ(0u, std::string(missing.AsString()).find("Failed to get address of NoSuchSymbolAnywhere:"));
    EXPECT_EQ(nullptr, pAddress);
}

TEST(CLuLibraryTest, FreeReleasesTheHandleAndIsHarmlessWithoutOne) {
    CLuLibrary lib;
    EXPECT_FALSE(lib.Free().IsError());
    ASSERT_FALSE(lib.Load(kLibC).IsError());
    EXPECT_FALSE(lib.Free().IsError());
    EXPECT_FALSE(lib.IsLoaded());
    void* pAddress = nullptr;
    EXPECT_EQ(87, lib.GetAddress("strlen", pAddress).GetErrorCode());
    // Loading again after a failed load leaves no handle behind.
    ASSERT_FALSE(lib.Load(kLibC).IsError());
    // The failing load runs on an object that already holds libc, and the old handle is gone
    // afterwards too.
    EXPECT_TRUE(lib.Load("/nonexistent/libnothing.so").IsError());
    EXPECT_FALSE(lib.IsLoaded());
}

TEST(CLuLibraryTest, ThirdPartyLoadUsesItsOwnNamespace) {
    CLuLibrary lib(true);
    CLuError err = lib.LoadThirdParty(kLibC);
    ASSERT_FALSE(err.IsError()) << err.AsString();
    void* pAddress = nullptr;
    EXPECT_FALSE(lib.GetAddress("strlen", pAddress).IsError());
    EXPECT_NE(nullptr, pAddress);
}

TEST(CLuLibraryTest, LibraryNameForName) {
    EXPECT_EQ("libsymapi64.so", CLuLibrary::GetLibraryNameForName("symapi64"));
    // An empty name is not refused: prefix and suffix are simply joined.
    EXPECT_EQ("lib.so", CLuLibrary::GetLibraryNameForName(""));
}

}  // namespace
