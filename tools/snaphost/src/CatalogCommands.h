// "snaphost catalog ...": the host's snapshot catalogue and reservation
// registry for users and tests.
//
//   snaphost catalog list          [--json]
//   snaphost catalog add ID        --engine N [--control-host N]
//   snaphost catalog remove ID     [--engine N] [--control-host N] [--owner JOB]
//   snaphost catalog reservations  [--array ID] [--json]
//   snaphost catalog release JOB
//   snaphost catalog claim JOB     --array ID [--target DEV]
//   snaphost catalog forget JOB    --array ID [--target DEV]
//   snaphost catalog fault NAME    --code C [--text T] [--count N]
//   snaphost catalog fault list|clear
//
// The catalogue is --catalog PATH, or the one a job uses (--job FILE
// [--state FILE]: [OMSOHost] SnapCatalog of its host configuration, else
// snapcatalog.db beside its state file). Fault names: getVolumeSnaps (the
// database query fails with the code), op<K> (active-snapshot operation K
// fails with the code and text), refuse (registrations grant nothing),
// partial (a registration grants each free target on its own, where it is
// otherwise granted whole or not at all); a
// knob acts on the next --count calls (default 1) of every process.
#pragma once

#include <ostream>
#include <string>

namespace snaphost {

struct CatalogOptions {
    std::string action;   // list, add, remove, reservations, release, fault
    std::string catalog;  // --catalog
    std::string job;      // --job
    std::string state;    // --state
    std::string argument; // ID, JOB, or the fault name / list / clear
    std::string array;    // --array
    std::string target;   // --target
    std::string source;   // --source
    std::string owner;    // --owner (remove: the job the user acts for)
    std::string text;     // --text
    int engine = -1;      // --engine
    int controlHost = -1; // --control-host
    int code = 0;         // --code
    int count = 1;        // --count
    bool json = false;
};

// Runs one catalog action; returns the exit status (errors: one line on err).
int catalogCommand(const CatalogOptions& o, std::ostream& out, std::ostream& err);

}  // namespace snaphost
