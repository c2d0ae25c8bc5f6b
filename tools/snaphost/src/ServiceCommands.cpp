/*
 * Declares the serve-remote and catalog subcommands to the command-line parser and later hands the
 * parsed values to the functions that do the work. A caller registers them with
 * addServiceCommands, parses, asks isServiceCommand whether the chosen name belongs here and then
 * calls runServiceCommand. The parser writes straight into the ServiceOptions given at
 * registration, so that object must live until parsing is over. Malformed numbers and device names
 * are refused while parsing, before a command starts.
 */
#include "ServiceCommands.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include "DecimalNumber.h"
#include "Proxy.h"
#include "Shown.h"
#include "SnapHost.h"

namespace snaphost {

namespace {

// Number options are decimal (omcli::normalizeDecimal); the text handed on
// to the conversion has no leading zeros, so it cannot be read as octal.
CLI::Validator decimal(bool signedValue) {
    // Has to be attached with transform: the check function rewrites v in place, and an option's
    // check would discard the new text. With transform, "010" arrives as "10" and cannot be taken
    // for octal 8.
    return CLI::Validator(
        [signedValue](std::string& v) -> std::string {
            if (!omcli::normalizeDecimal(v, signedValue)) return "'" + shown(v, 32) + "' is not a decimal number";
            // An empty string tells the parser that the value is accepted; other text is the error
            // it reports.
            return std::string();
        },
        signedValue ? "INT" : "UINT", "decimal");
}

// A device name: one to eight hexadecimal digits. A claim or forget of
// another text would end up naming another device (the catalogue reads
// device names up to their first non-digit) or, empty, every target.
CLI::Validator deviceName() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            // "12G4" is refused here because, read up to its first non-digit, it would name device
            // 12. Upper and lower case both pass, and the text goes on as typed.
            if (v.empty() || v.size() > 8 ||
                v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return "'" + shown(v, 32) + "' is not a device name (1 to 8 hexadecimal digits)";
            return std::string();
        },
        "DEV", "device name");
}

}  // namespace

void addServiceCommands(CLI::App& app, ServiceOptions& o) {
    CLI::App* serve = app.add_subcommand(
        "serve-remote", "serve one remote request as the proxy host: JSON request on standard input, answer on output");
    serve->add_option("--job", o.job, "the proxy job file (JSON) with its host configuration and serveArray")
        ->required();
    serve->add_option("--plugin", o.plugin, "the plug-in (default: the one next to snaphost)");
    serve->add_option("--entry", o.entry, "the entry point to call (default: symm_execSnapEngineOp)");
    serve->footer(
        "Exit status: 0 the answer written (the entry point's result is in it), 64 usage, 65 proxy job or "
        "request, 69 plug-in or entry point, 74 the proxy's host log file or catalogue (refused before the plug-in "
        "is loaded) or the answer could not be written.");

    CatalogOptions& c = o.catalog;
    CLI::App* cat = app.add_subcommand("catalog", "show and change the host's snapshot catalogue and reservations");
    // The action is taken as free text: a misspelt one still parses and is left to catalogCommand.
    cat->add_option("action", c.action,
                    "list, add ID --engine N [--control-host N], remove ID [--control-host N [--engine N]] [--owner JOB] "
                    "(every entry of ID that names no owner or JOB, or only the control host's, or only its "
                    "engine's there), reservations, "
                    "pending (the copy pairs jobs recorded as about to be made), release JOB, claim JOB --array ID "
                    "[--target DEV] (the job made its pending pairs: its next prepare or delete ends them), forget "
                    "JOB --array ID [--target DEV] (drop them from the job's record; with --target also a session this host left), adopt JOB --array ID --source DEV --target DEV (record a "
                    "copy session on the array as one this host left, for the next prepare of its source to take "
                    "up), fault NAME|list|clear")
        ->required();
    // Not required, since actions such as list and reservations take no argument.
    cat->add_option("argument", c.argument, "the identifier, job id or fault name");
    cat->add_option("--catalog", c.catalog, "the catalogue file");
    cat->add_option("--job", c.job, "the job file whose catalogue to use");
    cat->add_option("--state", c.state, "the job's state file (the default catalogue lies beside it)");
    // The parser takes each of these options with whatever action is given. Combinations the help
    // texts rule out, such as remove with --engine but no --control-host, are not refused at this
    // point.
    cat->add_option("--engine", c.engine, "snap engine id (add; remove only with --control-host)")->transform(decimal(false));
    cat->add_option("--control-host", c.controlHost, "control host id (add, remove)")->transform(decimal(false));
    cat->add_option("--array", c.array, "only this array's reservations or pending pairs");
    cat->add_option("--target", c.target, "claim, forget: only the pending pair of this target; adopt: the target")
        ->check(deviceName());
    cat->add_option("--source", c.source, "adopt: the session's source")->check(deviceName());
    cat->add_option("--owner", c.owner,
                    "remove: the job you act for; an entry naming another job as its owner is left (without "
                    "--owner: every entry naming an owner is left)");
    // The one number here that may be negative; the engine, control host and count are unsigned.
    cat->add_option("--code", c.code, "error code of the fault")->transform(decimal(true));
    cat->add_option("--text", c.text, "error text of the fault");
    cat->add_option("--count", c.count, "how many calls the fault acts on (0 removes it)")
        ->transform(decimal(false));
    cat->add_flag("--json", c.json, "print as JSON");
    cat->footer(
        "Exit status: 0 done (remove too when no entry matched: what is already gone stays gone; it says so on "
        "standard error), 1 refused (forget of a pair a snapshot of the catalogue holds, remove of an entry another "
        "job holds; why on standard error, nothing changed), 64 usage, 65 job file, 74 catalogue.");
}

// These names must match the ones registered in addServiceCommands and the one tested in
// runServiceCommand, so a renamed subcommand has to change in all three.
bool isServiceCommand(const std::string& name) { return name == "serve-remote" || name == "catalog"; }

int runServiceCommand(const std::string& name, const ServiceOptions& o, std::ostream& out, std::ostream& err) {
    if (name == "serve-remote") {
        // The answer is written straight to the file descriptor, past the stream's buffer. Text
        // still waiting in a buffered standard output would otherwise come out after it.
        out.flush();
        return serveRemote(o.job, o.plugin, o.entry, STDIN_FILENO, STDOUT_FILENO, err);
    }
    // Every name other than serve-remote ends up here, so the caller has to ask isServiceCommand
    // first.
    return catalogCommand(o.catalog, out, err);
}

}  // namespace snaphost
