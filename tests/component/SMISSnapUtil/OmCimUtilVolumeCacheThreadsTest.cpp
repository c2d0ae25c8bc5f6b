// The process-wide volume cache under many threads: each thread has its own
// connection to one of two providers whose volumes share their Names but sit
// on other systems; meanwhile one thread creates volumes on both and flips
// the cache setting between on and off. Every call must return its own
// provider's path, and the lock must be free afterwards.
#include "LookupHarness.h"

#include <atomic>
#include <thread>

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace om_cim_util_volume_cache_threads_test {

using namespace Pegasus;
using namespace lookuptest;

namespace {

const char kNs[] = "root/eva";

std::string volumeFixture(const std::string& system, int first, int count) {
    std::string instances;
    for (int i = first; i < first + count; ++i) {
        if (!instances.empty()) instances += ",";
        instances += R"({"class": "HPEVA_StorageVolume", "properties": {"CreationClassName": "HPEVA_StorageVolume",
            "DeviceID": "dev-)" + std::to_string(i) + R"(", "SystemCreationClassName": "HPEVA_StorageSystem",
            "SystemName": ")" + system + R"(", "Name": "THREAD-UUID-)" + std::to_string(i) + R"("}})";
    }
    return R"({"namespace": "root/eva", "instances": [)" + instances + "]}";
}

std::string volumePath(const std::string& system, int i) {
    return "root/eva:HPEVA_StorageVolume.CreationClassName=\"HPEVA_StorageVolume\",DeviceID=\"dev-" +
           std::to_string(i) + "\",SystemCreationClassName=\"HPEVA_StorageSystem\",SystemName=\"" + system + "\"";
}

class VolumeCacheThreads : public LookupTest {};

TEST_F(VolumeCacheThreads, EveryCallGetsItsOwnProvidersPath) {
    constexpr int kInitial = 12;
    constexpr int kAdded = 6;
    constexpr int kThreadsPerProvider = 3;
    constexpr int kCalls = 20;

    sims.push_back(std::make_unique<Sim>(false));
    Sim* providers[2] = {sim.get(), sims.back().get()};
    const std::string systems[2] = {"EVA-SYS-A", "EVA-SYS-B"};
    for (int p = 0; p < 2; ++p) providers[p]->load(volumeFixture(systems[p], 0, kInitial));
    setCaching("1");

    // Volumes [0, published) exist on both providers.
    std::atomic<int> published{kInitial};
    std::atomic<int> wrong{0};
    std::atomic<int> found{0};

    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        for (int t = 0; t < kThreadsPerProvider; ++t) {
            threads.emplace_back([&, p, t]() {
                auto conn = connectTo(*providers[p], kNs);
                OmCimUtil lookup;
                unsigned seed = static_cast<unsigned>(p * 31 + t * 7 + 1);
                for (int call = 0; call < kCalls; ++call) {
                    seed = seed * 1103515245u + 12345u;
                    const int n = static_cast<int>((seed >> 8) % static_cast<unsigned>(published.load()));
                    const std::string system = call % 2 == 0 ? std::string() : systems[p];
                    const std::string got =
                        lookup.GetVolObjPathByUUID(*conn, "THREAD-UUID-" + std::to_string(n), system);
                    if (got == volumePath(systems[p], n))
                        ++found;
                    else
                        ++wrong;
                }
                conn->DisconnectCimom();
            });
        }
    }
    threads.emplace_back([&]() {
        for (int i = kInitial; i < kInitial + kAdded; ++i) {
            for (int p = 0; p < 2; ++p) providers[p]->load(volumeFixture(systems[p], i, 1));
            published = i + 1;
            setCaching(i % 2 == 0 ? "0" : "1");
            std::this_thread::yield();
        }
    });
    for (auto& t : threads) t.join();

    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(2 * kThreadsPerProvider * kCalls, found.load());

    std::atomic<bool> free{false};
    std::thread probe([&]() {
        if (OmCimUtil::m_CimUtilLock().enter(false)) {
            free = true;
            OmCimUtil::m_CimUtilLock().leave();
        }
    });
    probe.join();
    EXPECT_TRUE(free.load());
}

}  // namespace

}  // namespace om_cim_util_volume_cache_threads_test
