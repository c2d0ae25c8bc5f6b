// "snaphost smis": the plug-in's exported SMI-S engine, driven as a C++ host
// drives it, through the SMI-S adapter library (libsnaphost_smis.so) loaded
// after the plug-in.
//
//   snaphost smis cmd WORD [ARG...] --provider NAME --job FILE [--json]
//                 [--plugin P] [--adapter A]
//
// The provider comes from the job's "smisProviders" (its password only from
// its passwordFile); the job's host configuration applies as for run. It
// connects, runs the one command on a fresh command object with the ARGs,
// prints "result <n>" and each out value on a line (or one JSON object),
// and disconnects; no state file. Exit: 0 for result 0, 2 for any other
// result, 64 usage, 65 job file (unknown provider, a password file that
// cannot be read, is no regular file, holds no password or can be read by
// group or others), 69 plug-in, adapter or provider unreachable.
//
//   snaphost smis run OP [OP...] --job FILE [--json] [--state FILE]
//                 [--plugin P] [--adapter A] [--sync-op N] [--no-wait]
//                 [--snap-type N] [--copy-type T] [--label L]
//                 [--object-path P] [--property N] [--value V]
//                 [--forget-creation SNAPSHOT]... [--forget-object SNAPSHOT]...
//
// One snapshot object per snapshot of the job (each carries "smis"), made
// from the job and from what the state file kept of it; the OPs in order
// (SmisRunCommand.cpp). Exit: 0 when every OP gave its success result, 2
// some, 1 none; 64, 65, 69 as above, 74 state file. An unreachable provider
// is the operations' failure (code 3), not 69.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace snaphost {

struct SmisOptions {
    std::string action;  // "cmd" or "run"
    std::string word;
    std::vector<std::string> operations;  // run
    std::string state;                    // run
    // run: the operations' arguments given on the command line, by job
    // field name (syncOp, noWait, snapType, copyType, label, objectPath,
    // property, value).
    std::map<std::string, std::string> overrides;
    // run: the snapshots whose record of an earlier creation that did not
    // succeed is dropped before the run (--forget-creation).
    std::vector<std::string> forgetCreation;
    // run: the snapshots whose kept object is dropped before the run
    // (--forget-object).
    std::vector<std::string> forgetObject;
    std::vector<std::string> args;
    std::string provider, job, plugin, adapter;
    bool json = false;
};

// Adds "smis" to the command line.
void addSmisCommands(CLI::App& app, SmisOptions& o);
bool isSmisCommand(const std::string& name);
// Runs the parsed smis command; returns the exit status.
int runSmisCommand(SmisOptions o, std::ostream& out, std::ostream& err);

// "smis run" (SmisRunCommand.cpp).
int runSmisRun(const SmisOptions& o, std::ostream& out, std::ostream& err);

// The adapter next to the running program: <exe dir>/../lib/libsnaphost_smis.so.
std::string defaultAdapterPath();

// Exit status of a command whose result is not 0.
constexpr int kExitSmisResult = 2;

}  // namespace snaphost
