// What "snaphost run" says of a run and how it exits, from every snapshot's
// status as well as the entry point's result; the plug-in file it loads is
// the one named.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "HostProcesses.h"

// This file's own names, apart from those of the other sources compiled
// with it in one translation unit.
namespace run_outcome_test {

namespace {

using omtest::Result;
using omtest::TempDir;

Result snaphost(const std::vector<std::string>& args) { return omtest::run(SNAPHOST_BIN, args); }

// Two snapshots, each with an error kept from an earlier step that a call
// leaving it alone does not make a failure; value 99 = 1 makes the outcome
// plug-in fail that snapshot.
std::string outcomeJob(bool failA, bool failB) {
    auto snap = [](const char* name, const char* id, bool fail) {
        return nlohmann::json{{"name", name},          {"sourcePath", std::string("/dev/sd") + name},
                              {"engineType", 28},      {"status", 5},
                              {"errorCode", 60005},    {"errorText", "kept from an earlier step"},
                              {"metadata", {{"0", id}}}, {"intValues", {{"99", fail ? 1 : 0}}}};
    };
    nlohmann::json job = {{"jobId", 5},
                          {"hostConfigValues", {{"OMSOHost", {{"VirtualSleep", 1}}}}},
                          {"snapshots",
                           {snap("a", "000197900123-0100-0300", failA), snap("b", "000197900123-0101-0301", failB)}}};
    return job.dump();
}

// Every batch entry point x no, one, both snapshots failed: the entry point
// returns 0 each time; the summary and exit status follow the snapshots, and
// each failed snapshot's status, error and own cause lines stand under it.
TEST(SnapHostRunOutcome, SummaryAndExitFollowEverySnapshot) {
    TempDir dir("snaphost-outcome");
    const std::string entries[] = {"prepareDevices",  "prepareRemoteSnaps", "unprepareDevices", "preSnapDevices",
                                   "snapDevices",     "postSnapDevices",    "createRemoteSnaps", "isMapped",
                                   "mapSnaps",        "unmapSnaps",         "deleteSnaps",      "deleteRemoteSnaps",
                                   "revertSnaps",     "reconcileSnaps",     "execSnapEngineOp"};
    struct Outcome {
        const char* what;
        bool failA, failB;
        int rc;
        const char* summary;
    } outcomes[] = {
        {"none failed", false, false, 0, "result: 0 (all succeeded)"},
        {"one failed", false, true, 2, "result: 0 \u2014 1 of 2 snapshots failed"},
        {"both failed", true, true, 1, "result: 0 \u2014 2 of 2 snapshots failed"},
    };
    int n = 0;
    for (const auto& entry : entries) {
        // These touch nothing and return 0, as the real ones do.
        const bool touches = entry != "unprepareDevices" && entry != "isMapped";
        for (const auto& o : outcomes) {
            const std::string what = entry + ", " + o.what;
            const std::string job = dir.write("job" + std::to_string(++n) + ".json", outcomeJob(o.failA, o.failB));
            const Result r = snaphost({"run", entry, "--job", job, "--plugin", OUTCOME_PLUGIN});
            const bool failed = touches && (o.failA || o.failB);
            EXPECT_EQ(touches ? o.rc : 0, r.rc) << what << "\n" << r.out << r.err;
            EXPECT_NE(std::string::npos, r.out.find(failed ? o.summary : "result: 0 (all succeeded)"))
                << what << "\n" << r.out;
            if (!failed) {
                EXPECT_EQ("", r.err) << what;
                continue;
            }
            // b failed in both rows: its status and error first, then its
            // own line (its target 0301 as [301]), never a's.
            EXPECT_NE(std::string::npos, r.err.find("snaphost: b: status ")) << what << "\n" << r.err;
            EXPECT_NE(std::string::npos, r.err.find(", error 60001: fixture step failed\n")) << what << "\n" << r.err;
            EXPECT_NE(std::string::npos, r.err.find("snaphost: b: Failed to add device [301] to storage group"))
                << what << "\n" << r.err;
            EXPECT_EQ(std::string::npos, r.err.find("snaphost: b: Failed to add device [300]")) << what << "\n" << r.err;
            // A step the plug-in went on from is no cause.
            EXPECT_EQ(std::string::npos, r.err.find("Looking up in DB now")) << what << "\n" << r.err;
            // A line naming no snapshot is the batch's.
            EXPECT_NE(std::string::npos, r.err.find("snaphost: the batch: Batch step failed")) << what << "\n" << r.err;
            if (o.failA)
                EXPECT_NE(std::string::npos, r.err.find("snaphost: a: Failed to add device [300] to storage group"))
                    << what << "\n" << r.err;
            else  // a succeeded (its kept error left alone): nothing under it
                EXPECT_EQ(std::string::npos, r.err.find("snaphost: a:")) << what << "\n" << r.err;
        }
    }
    // The JSON says how many failed.
    const std::string job = dir.write("json.json", outcomeJob(false, true));
    const Result r = snaphost({"run", "revertSnaps", "--job", job, "--plugin", OUTCOME_PLUGIN, "--json"});
    EXPECT_EQ(2, r.rc) << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(0, doc["result"]);
    EXPECT_EQ(1, doc["failedSnapshots"]);
}

// A call whose result says it failed on snapshots none of which shows it
// (reconcile leaves a snapshot whose array it has no information for
// untouched and returns 2, or 1 for every snapshot): the exit status is the
// result, and the call's cause lines stand under the batch, never nothing.
TEST(SnapHostRunOutcome, NonZeroResultWithNoSnapshotFailedSaysWhy) {
    TempDir dir("snaphost-untouched");
    struct Case {
        int a, b, rc;
        const char* summary;
    } cases[] = {
        {0, 2, 2, "result: 2 (some succeeded)"},
        {2, 2, 1, "result: 1 (none succeeded)"},
    };
    for (const auto& c : cases) {
        nlohmann::json job = nlohmann::json::parse(outcomeJob(false, false));
        job["snapshots"][0]["intValues"]["99"] = c.a;
        job["snapshots"][1]["intValues"]["99"] = c.b;
        const std::string file = dir.write("job" + std::to_string(c.rc) + ".json", job.dump());
        const Result r = snaphost({"run", "reconcileSnaps", "--job", file, "--plugin", OUTCOME_PLUGIN});
        EXPECT_EQ(c.rc, r.rc) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.out.find(c.summary)) << r.out;
        EXPECT_NE(std::string::npos,
                  r.err.find("snaphost: the batch: Failed to get array information for array ID [000197900123]\n"))
            << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("snaphost: a:")) << r.err;
        EXPECT_EQ(std::string::npos, r.err.find("snaphost: b:")) << r.err;
    }
}

// Ctrl-C during a run: the first interrupt is said at once and lets the
// call finish, its outcome kept and the run's end naming the step and what
// to run next (exit 128 + the signal); a second ends the process, its last
// line naming the step and the command that runs it again, and the state
// file marks the step under way, which show says beside the statuses from
// before it, until a run of the step keeps its outcome.
TEST(SnapHostRunOutcome, AnInterruptedRunSaysSoAndShowSaysTheStepUnderWay) {
    TempDir dir("snaphost-interrupt");
    nlohmann::json job = nlohmann::json::parse(outcomeJob(false, false));
    job["snapshots"][0]["intValues"]["99"] = 3;
    const std::string once = dir.write("once.json", job.dump());
    Result r = snaphost({"run", "revertSnaps", "--job", once, "--plugin", OUTCOME_PLUGIN});
    EXPECT_EQ(130, r.rc) << r.out << r.err;
    EXPECT_EQ(0u, r.err.find("snaphost: interrupted during revertSnaps: the call under way is let finish")) << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("snaphost: interrupted during revertSnaps (SIGINT): the call finished and its outcome is "
                         "kept (above); see it with snaphost show --job " + once + ", then "))
        << r.err;
    EXPECT_NE(std::string::npos, r.out.find("22 reverted")) << r.out;
    r = snaphost({"show", "--job", once});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("22 reverted")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("under way")) << r.out;

    job["snapshots"][0]["intValues"]["99"] = 4;
    const std::string twice = dir.write("twice.json", job.dump());
    r = snaphost({"run", "revertSnaps", "--job", twice, "--plugin", OUTCOME_PLUGIN});
    EXPECT_EQ(130, r.rc) << r.out << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find("snaphost: ended during revertSnaps: the state file shows revertSnaps "
                                            "under way and the snapshots' status from before it; what it did on the "
                                            "array is unknown: run it again to finish it: snaphost run revertSnaps "
                                            "--job " + twice + "\n"))
        << r.err;
    r = snaphost({"show", "--job", twice});
    EXPECT_EQ(0, r.rc) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("5 activated")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("under way: revertSnaps since ")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("run it again to finish it (snaphost run revertSnaps --job " + twice + ")"))
        << r.out;
    r = snaphost({"show", "--job", twice, "--json"});
    EXPECT_EQ("symm_revertSnaps", nlohmann::json::parse(r.out)["underWay"]["entry"]) << r.out;
    // Run again (the user's job, no interrupt): its outcome is kept, the
    // mark gone.
    job["snapshots"][0]["intValues"]["99"] = 0;
    dir.write("twice.json", job.dump());
    r = snaphost({"run", "revertSnaps", "--job", twice, "--plugin", OUTCOME_PLUGIN});
    EXPECT_EQ(0, r.rc) << r.err;
    r = snaphost({"show", "--job", twice});
    EXPECT_NE(std::string::npos, r.out.find("22 reverted")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("under way")) << r.out;
    // On a state file given by --state, the command show names runs on it.
    job["snapshots"][0]["intValues"]["99"] = 4;
    dir.write("twice.json", job.dump());
    const std::string other = dir.file("other.state");
    r = snaphost({"run", "revertSnaps", "--job", twice, "--state", other, "--plugin", OUTCOME_PLUGIN});
    EXPECT_EQ(130, r.rc) << r.out << r.err;
    r = snaphost({"show", "--job", twice, "--state", other});
    EXPECT_NE(std::string::npos, r.out.find("(snaphost run revertSnaps --job " + twice + " --state " + other + ")"))
        << r.out;
}

// --plugin NAME loads the file NAME of the current directory, not a library
// of that name on the search path (the build's plug-in sits on snaphost's
// own); a file that is no library is named as such.
TEST(SnapHostRunOutcome, PluginIsTheFileNamed) {
    TempDir dir("snaphost-plugin");
    // A decoy: another library under the plug-in's own name.
    std::filesystem::copy_file(FIXTURE_PLUGIN, dir.file("libomso_symm.so"));
    dir.write("job2.json", "{}");
    std::filesystem::create_directory(dir.file("plugdir"));
    auto inDir = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"-C", dir.path(), SNAPHOST_BIN};
        argv.insert(argv.end(), args.begin(), args.end());
        return omtest::run("/usr/bin/env", argv);
    };
    for (const char* named : {"libomso_symm.so", "./libomso_symm.so"}) {
        const Result r = inDir({"version", "--plugin", named});
        EXPECT_EQ(0, r.rc) << named << "\n" << r.err;
        EXPECT_EQ("9.8.7\n", r.out) << named << ": not the file named";
    }
    struct Case {
        const char* named;
        std::string expect;
    } cases[] = {
        {"job2.json", "cannot load plug-in " + dir.file("job2.json") + ": not a shared library (no ELF header)"},
        {"plugdir", "cannot load plug-in " + dir.file("plugdir") + ": it is a directory"},
        {"nosuch.so", "plug-in not found: " + dir.file("nosuch.so")},
        // Refused unopened: dlopen would wait for a writer for ever.
        {"fifo.so", "cannot load plug-in " + dir.file("fifo.so") + ": not a regular file (a FIFO, socket or device)"},
        {"/dev/null", "cannot load plug-in /dev/null: not a regular file (a FIFO, socket or device)"},
    };
    ASSERT_EQ(0, ::mkfifo(dir.file("fifo.so").c_str(), 0600));
    for (const auto& c : cases) {
        const Result r = inDir({"version", "--plugin", c.named});
        EXPECT_EQ(69, r.rc) << c.named;
        EXPECT_EQ("snaphost: " + c.expect + "\n", r.err) << c.named;
    }
    // repeat's preloaded libraries are the files named too.
    const Result r = inDir({"repeat", "--preload", "job2.json"});
    EXPECT_EQ(69, r.rc);
    EXPECT_NE(std::string::npos, r.err.find(dir.file("job2.json") + ": not a shared library")) << r.err;
    const Result fifo = inDir({"repeat", "--preload", "fifo.so"});
    EXPECT_EQ(69, fifo.rc);
    EXPECT_NE(std::string::npos, fifo.err.find(dir.file("fifo.so") + ": not a regular file")) << fifo.err;
}

}  // namespace

}  // namespace run_outcome_test
