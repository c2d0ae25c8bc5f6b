// smis-sim: the simulated SMI-S provider as a process, and `smis-sim ctl`,
// the small command line of its admin interface.
#include <smissim/Admin.h>
#include <smissim/EmcSanModel.h>
#include <smissim/Fixtures.h>
#include <smissim/Provider.h>
#include <smissim/Server.h>
#include <smissim/TestCerts.h>

#include <simarray/replacefile.h>

#include <CLI/CLI.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "UnknownOption.h"

namespace {

// A bad command line: one line on standard error, exit status 2, with the
// help that tells the right usage.
struct UsageError : std::runtime_error {
    // The reason travels as what() and the help beside it. main prints both on one line, so
    // usage("bad number: x") ends as "smis-sim: bad number: x (smis-sim --help lists the
    // options)". Keep both texts free of line breaks.
    explicit UsageError(const std::string& why, std::string where = "smis-sim --help lists the options")
        : std::runtime_error(why), help(std::move(where)) {}
    std::string help;
};

// Being noreturn, it can close an else branch or guard a later use without a return after it. It
// carries the top-level help; when sendCtl is the caller, runCtl swaps that for the help of the
// ctl command.
[[noreturn]] void usage(const std::string& why) { throw UsageError(why); }

// The help of one ctl command.
std::string ctlHelp(const std::string& verb) { return "smis-sim ctl " + verb + " --help shows its arguments"; }
// For ctl errors that belong to no single command: a missing --admin-port, missing credentials or
// an unknown command word.
const char kCtlHelp[] = "smis-sim ctl --help lists its options and commands";

// "<what> <path>: <the system's reason>".
std::string cannotRead(const std::string& what, const std::string& path) {
    // Saved before the strings are built, since allocating them may change errno. Callers set
    // errno to 0 before opening, so 0 here means that the system gave no reason and the text ends
    // after the path.
    const int why = errno;
    return "cannot read " + what + path + (why != 0 ? std::string(": ") + std::strerror(why) : std::string());
}

std::string readPasswordFile(const std::string& path) {
    // Linux lets a stream open a directory and fails only at the read, which would pass for an
    // empty password; hence the check up front. With ec, a status error counts as "not a
    // directory" and the open below reports the reason.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw std::runtime_error("the password file " + path + " is a directory");
    // A value left by an earlier call would otherwise be printed as the reason of a failed open.
    errno = 0;
    std::ifstream f(path);
    if (!f) throw std::runtime_error(cannotRead("the password file ", path));
    std::string line;
    std::getline(f, line);
    // A file with Windows line ends gives "abc\r" for the line "abc\r\n", and the carriage return
    // would become part of the password. Other trailing characters, spaces included, are kept.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Numbers in ctl arguments. The lower bound is -1 because counts use it for "every one"; callers
// with a stricter range check it themselves, as fault-at does for K.
int toInt(const std::string& s) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // The empty string needs its own test, because strtol stops at its terminator and would report
    // a clean 0. "12x" leaves end at 'x' and is refused. A value too large for long is clamped by
    // strtol and then fails the upper bound, so the cast to int loses nothing.
    if (s.empty() || *end != '\0' || v < -1 || v > 100000000) usage("bad number: " + s);
    return static_cast<int>(v);
}

// Filled in by the option parser, once for the server and once for ctl. The two hold separate
// copies: a --user written before the word ctl goes to the server's set and is not seen by the ctl
// request.
struct Credentials {
    std::string user, password, passwordFile;
    // The password, read from the file when one was named.
    std::string resolvedPassword() const {
        // The file is opened at this call, not while the command line is parsed. The option parser
        // refuses --password together with --password-file, so at most one source is set.
        return passwordFile.empty() ? password : readPasswordFile(passwordFile);
    }
    // Looks at the command line alone: naming a file is enough here. A file that cannot be read
    // shows up later in resolvedPassword as a runtime_error, which gives exit status 1 instead of
    // the 2 of a usage error.
    bool complete() const { return !user.empty() && (!password.empty() || !passwordFile.empty()); }
};

// What the server runs with (smis-sim without a subcommand).
struct ServerArgs {
    // The option parser writes straight into the listener fields. user, password, admin and
    // adminPort are left at their defaults until runServer fills them in from the members below.
    smissim::ServerOptions options;
    Credentials credentials;
    // 0 cannot stand for "none" because it asks for an ephemeral port. The option's check refuses
    // negative numbers, so -1 can only mean that the option was not given, and runServer tests for
    // 0 or more.
    int adminPort = -1;  // -1: no admin interface
    std::uint32_t jobPolls = 0;
    std::string stateDir;  // the simulated SAN root/emc shows; empty: SYMSIM_DIR, else none
    std::string fixtures, portFile, makeTestCerts;
};

// One request to a running simulator's admin interface (smis-sim ctl).
struct CtlArgs {
    Credentials credentials;
    // -1 until given. Unlike the server, a client cannot connect to port 0, so runCtl refuses 0
    // and below.
    int adminPort = -1;
    std::string host = "127.0.0.1";
    std::string tlsCa;              // the admin interface speaks HTTPS: verify it with this CA
    std::string verb;               // the ctl command given
    // The positional arguments of the ctl commands are all bound to this one vector. That works
    // because ctl requires exactly one command per run.
    std::vector<std::string> args;  // its arguments
    bool json = false;              // show: JSON instead of lines
    bool after = false;             // twin: enumerated after the others
    std::string twinClass;          // twin: of another class (its Name may be the system's)
};

// One row drives the option parser, the help and the argument count check. sendCtl picks the
// request by comparing names in its own chain, so a new row also needs a branch there, or it ends
// in "unknown command". The counts leave out the command word itself.
struct CtlCommand {
    const char* name;
    const char* args;  // how the arguments read in the help
    const char* help;
    std::size_t minArgs, maxArgs;
};

// Stands for "no limit" in maxArgs; the count check compares it like an ordinary number.
constexpr std::size_t kAny = 1000;

// The minimum counts protect sendCtl, which indexes arguments directly in several branches:
// sync-state has 4 and 5, so cmd[1] to cmd[4] exist there and only cmd[5] is tested. Lowering a
// minimum needs a matching test in that branch. The rows must also outlive parsing, since the
// parser's callbacks keep references to them.
const CtlCommand kCtlCommands[] = {
    {"log", "", "print the request log", 0, 0},
    {"log-clear", "", "clear the request log", 0, 0},
    {"counters", "", "print the request counters", 0, 0},
    {"counters-reset", "", "reset the request counters", 0, 0},
    {"faults", "", "print the armed faults", 0, 0},
    {"faults-clear", "", "remove every armed fault", 0, 0},
    {"http-error", "STATUS COUNT", "answer the next COUNT requests with HTTP STATUS", 2, 2},
    {"unauthorized", "COUNT", "answer the next COUNT requests with 401", 1, 1},
    {"delay", "MS [COUNT]", "delay the next COUNT requests (default 1, -1 every one) by MS", 1, 2},
    {"drop", "COUNT", "close the next COUNT connections without an answer", 1, 1},
    {"refuse", "on|off", "stop or resume listening on the CIM-XML port", 1, 1},
    {"cim-error", "CODE [operation=OP] [class=C] [path=P] [count=N] [description=TEXT]",
     "answer matching requests with CIM error CODE", 1, kAny},
    {"fault-at", "K drop|lost|kill|kill-before|hold|http=CODE|cim=CODE [operation=OP] [class=C] [path=P]",
     "fail the K-th request from now (of those matching) once: connection closed (lost: after carrying it "
     "out; kill: after carrying it out, the client's process killed first; kill-before: the client's process "
     "killed, the request not run), HTTP status or CIM error; hold: the request waits, not yet run, until "
     "faults-clear (at most a minute), then runs (faults prints \"held\": how many wait)",
     2, kAny},
    {"checkpoint", "[NAME]", "keep the provider's whole state in memory (with --state-dir the SAN's too), "
     "under NAME when given (a few names are kept)", 0, 1},
    {"rollback", "[NAME]", "put the checkpoint's state back (NAME: the one kept under it); clears the armed "
     "faults and the request log", 0, 1},
    {"changes", "NS [NAME]",
     "print what changed in the namespace since the checkpoint (NAME: the one kept under it): \"- \" and "
     "\"+ \" before the dump lines of each instance gone, made or changed, \"- show \" and \"+ show \" before "
     "the show lines lost and gained",
     1, 2},
    {"load", "FIXTURE-FILE", "load one more fixture document", 1, 1},
    {"options", "[NAME=VALUE ...]", "print or set the provider's options (assocUnknownClassError, "
     "assocMissingObjectError, jobPolls, hardwareIdCollectionName, omitTheElement=0|1, copyPolls, fujitsuGenericRelations, lowerCaseNames=0|1|2)", 0, kAny},
    {"result", "METHOD [return=V] [type=T] [out=NAME:TYPE:VALUE] [job=ENDING] [polls=N] [error-code=C] "
     "[error-description=TEXT] [state=N] [job-param=reference|string|none] [cim-error=CODE] [class=C] [namespace=NS] [handler=yes] [acts=no] [after=N]",
     "queue a scripted result for the next call of METHOD (job endings: done, failed, terminated, killed, "
     "never, vanish, noJobState, completedError)", 1, kAny},
    {"results", "", "print the queued scripted results", 0, 0},
    {"show", "NS [--json]",
     "print the namespace's volumes (ids, pool, content, views), replica relations and synchronization aspects, "
     "a line each (--json: as JSON)", 1, 1},
    {"dump", "NS", "print every instance of the namespace, a line each: its path and its properties (NAME=VALUE)", 1, 1},
    {"write", "NS VOLUME TEXT", "set a volume's content text (VOLUME: path, DeviceID, Name or ElementName)", 3, 3},
    {"sync-state", "NS SOURCE TARGET STATE [copyRate=N]", "set the SyncState (and CopyRate) of a replica relation", 4, 5},
    {"recreate", "NS VOLUME", "replace a volume by a new one under the same path with another Name (prints the Name)", 2, 2},
    {"results-clear", "", "drop every queued scripted result", 0, 0},
    {"twin", "NS SYSTEM [TWIN] [--after] [--class CLASS]",
     "copy every instance of the storage system under a twin system (default TWIN: SYSTEM followed by 9; "
     "with --class, a system of that class, by default of SYSTEM's Name), "
     "enumerated first (--after: last); prints \"<original path> -> <twin path>\" per instance", 2, 3},
};

void addCredentialOptions(CLI::App& cmd, Credentials& c) {
    cmd.add_option("--user", c.user, "the Basic user name (required)")->type_name("NAME");
    auto* pw = cmd.add_option("--password", c.password, "the password")->type_name("TEXT");
    auto* pwFile = cmd.add_option("--password-file", c.passwordFile, "read the password from the first line of FILE")
                       ->type_name("FILE");
    // CLI11 makes the exclusion mutual, so giving both options is a parse error in either order.
    pw->excludes(pwFile);
}

// A whole decimal number from lo to hi, said plainly when it is not one
// ("--port: 'abc' is not a number (a whole number from 0 to 65535)").
CLI::Validator wholeNumber(long lo, long hi) {
    // Built once and copied into the validator, whose function object outlives this call.
    const std::string range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
    // CLI11 takes an empty string as "accepted" and a non-empty one as the error text. The second
    // argument is the description shown in the help.
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            // A leading minus is skipped before looking for non-digits, so "-5" passes as a number
            // and then fails a range starting at 0 with the range message. A lone "-" would pass
            // the digit search and is excluded by name. "+5", "0x10" and " 5" count as no number.
            const bool digits = !text.empty() && text.find_first_not_of("0123456789", text[0] == '-' ? 1 : 0) ==
                                                     std::string::npos && text != "-";
            if (!digits) return "'" + text + "' is not a number: give " + range;
            // strtol sets errno on overflow but does not clear it on success, so an old ERANGE
            // would reject a good number. "99999999999999999999" comes back clamped with ERANGE;
            // "70000" for a port parses well and fails on v > hi.
            errno = 0;
            const long v = std::strtol(text.c_str(), nullptr, 10);
            if (errno == ERANGE || v < lo || v > hi) return text + " is out of range: give " + range;
            return std::string();
        },
        "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]");
}

// The whole command line of smis-sim: the server's options, --make-test-certs
// and the ctl subcommand with one subcommand per admin request.
void defineCommandLine(CLI::App& app, ServerArgs& s, CtlArgs& c) {
    // The options store references into s and c, so both must outlive app.parse. Nothing is read
    // from them here; parsing writes the values and the fields' initial values serve as defaults.
    app.description("The simulated SMI-S provider: serves CIM-XML over HTTP or HTTPS from fixture files.");
    app.footer("There are no built-in credentials: --user and a password are required.\n"
               "Exit status: 0 stopped by SIGTERM/SIGINT or done, 1 failed, 2 usage.");
    auto port = wholeNumber(0, 65535);
    app.add_option("--host", s.options.host, "listen address (default 127.0.0.1)")->type_name("ADDR");
    app.add_option("--path-host", s.options.pathHost,
                   "the host written in the paths answered (default: the listen address)")
        ->type_name("NAME");
    app.add_option("--port", s.options.port, "CIM-XML port (default 0: an ephemeral port)")
        ->type_name("N")
        ->check(port);
    addCredentialOptions(app, s.credentials);
    auto* cert = app.add_option("--tls-cert", s.options.tlsCert, "serve HTTPS with this PEM certificate")
                     ->type_name("FILE");
    auto* key = app.add_option("--tls-key", s.options.tlsKey, "the PEM key of --tls-cert")->type_name("FILE");
    // Each of the pair needs the other, so half a pair fails while parsing. SimServer::tls() looks
    // at the certificate alone and relies on this.
    cert->needs(key);
    key->needs(cert);
    app.add_option("--fixtures", s.fixtures, "load every *.json file of DIR, in name order")->type_name("DIR");
    app.add_option("--admin-port", s.adminPort, "also serve the admin interface on this port (0: ephemeral)")
        ->type_name("N")
        ->check(port);
    app.add_option("--port-file", s.portFile, "write \"<port> <admin port>\" to FILE once listening")
        ->type_name("FILE");
    app.add_option("--state-dir", s.stateDir,
                   "show the simulated SAN under DIR in root/emc (default: SYMSIM_DIR when set; "
                   "without either root/emc holds only its fixtures)")
        ->type_name("DIR");
    app.add_option("--job-polls", s.jobPolls,
                   "polls of the jobs SAN-changing methods start (default 0: they change it at once)")
        ->type_name("N")
        ->check(wholeNumber(0, 1000000));
    app.add_option("--max-connections", s.options.maxConnections,
                   "connections served at once (default 64); further ones wait to be accepted")
        ->type_name("N")
        ->check(wholeNumber(1, 4096));
    app.add_option("--max-connections-per-client", s.options.maxConnectionsPerClient,
                   "connections of one client address at once (default 32); further ones are answered 503")
        ->type_name("N")
        ->check(wholeNumber(1, 4096));
    app.add_option("--idle-seconds", s.options.idleSeconds,
                   "close a keep-alive connection without a new request after this (default 5)")
        ->type_name("S")
        ->check(wholeNumber(1, 3600));
    app.add_option("--read-seconds", s.options.readSeconds,
                   "close a connection whose request (head and body) takes longer than this in all (default 5)")
        ->type_name("S")
        ->check(wholeNumber(1, 3600));
    app.add_option("--write-seconds", s.options.writeSeconds,
                   "close a connection that takes no bytes of its answer for this long (default 30)")
        ->type_name("S")
        ->check(wholeNumber(1, 3600));
    app.add_option("--make-test-certs", s.makeTestCerts,
                   "write a test CA (ca.pem) and a server certificate (server.pem, server.key) for "
                   "localhost and 127.0.0.1 into DIR, and exit")
        ->type_name("DIR");

    // ctl has its own --admin-port, --host and credentials, bound to c. They share names with the
    // server's options but not their storage, so their place before or after the word ctl decides
    // which set is filled.
    CLI::App* ctl = app.add_subcommand("ctl", "send one request to a running simulator's admin interface");
    ctl->add_option("--admin-port", c.adminPort, "the simulator's admin port (required)")
        ->type_name("N")
        ->check(wholeNumber(1, 65535));
    ctl->add_option("--host", c.host, "the simulator's address (default 127.0.0.1)")->type_name("ADDR");
    // Giving this option is also what switches the request from http to https in sendCtl.
    ctl->add_option("--tls-ca", c.tlsCa,
                    "the simulator serves HTTPS: reach its admin interface over TLS, trusting this CA")
        ->type_name("FILE");
    addCredentialOptions(*ctl, c.credentials);
    // Exactly one: a bare "smis-sim ctl" is a parse error, which main reports with ctl's help.
    ctl->require_subcommand(1);
    ctl->footer("Exit status: 0 the simulator answered (what it answered is printed), 1 it could not be reached "
                "or refused the request (why, on standard error), 2 usage.");
    for (const auto& command : kCtlCommands) {
        CLI::App* sub = ctl->add_subcommand(command.name, command.help);
        sub->fallthrough();  // ctl's options may follow the command too
        // The vector takes as many words as are given; the upper bound is enforced in the callback
        // below. An empty type name keeps the help to the argument text of the row.
        if (command.maxArgs > 0) sub->add_option("ARGS", c.args, command.args)->type_name("");
        if (std::string(command.name) == "show") sub->add_flag("--json", c.json, "print JSON instead of lines");
        if (std::string(command.name) == "twin") {
            sub->add_flag("--after", c.after, "enumerate the twin last");
            sub->add_option("--class", c.twinClass, "the twin system's class (declared like SYSTEM's when new)")
                ->type_name("CLASS");
        }
        // Runs inside app.parse, once the command's words are read. sub is copied as a pointer,
        // while c and the table row are held by reference and must still exist then. The
        // UsageError thrown here is no CLI11 error, so it passes main's inner handlers and reaches
        // the outer one with its own help.
        sub->callback([sub, &c, &command] {
            c.verb = sub->get_name();
            // "smis-sim ctl twin NS" gives one argument where the row wants 2 to 3, and the
            // message repeats the row's argument text.
            if (c.args.size() < command.minArgs || c.args.size() > command.maxArgs)
                throw UsageError(c.verb + " takes " + (*command.args ? command.args : "no arguments"),
                                 ctlHelp(c.verb));
        });
    }
}

// One admin request: the ctl command's arguments checked (usage), sent, and
// the answer printed; a refusal only on standard error.
int sendCtl(const CtlArgs& a) {
    // The command word sits at index 0, so cmd[n] is the n-th argument and cmd.size() > n tells
    // whether it was given.
    std::vector<std::string> cmd{a.verb};
    cmd.insert(cmd.end(), a.args.begin(), a.args.end());
    const std::string& host = a.host;
    const int adminPort = a.adminPort;

    std::string method = "GET", path, rawBody;
    // Starts as JSON null and becomes an object with the first key set. GET and DELETE requests do
    // not use it.
    nlohmann::json body;
    const std::string& verb = cmd[0];
    auto need = [&](std::size_t n) {
        if (cmd.size() < n + 1) usage(verb + " needs " + std::to_string(n) + " argument(s)");
    };
    // The chain only chooses method, path and body. Nothing is sent until it ends, so a usage
    // error in the arguments leaves the simulator untouched.
    if (verb == "log") path = "/admin/log";
    else if (verb == "log-clear") { method = "DELETE"; path = "/admin/log"; }
    else if (verb == "counters") path = "/admin/counters";
    else if (verb == "counters-reset") { method = "DELETE"; path = "/admin/counters"; }
    else if (verb == "faults") path = "/admin/faults";
    else if (verb == "faults-clear") { method = "DELETE"; path = "/admin/faults"; }
    else if (verb == "checkpoint" || verb == "rollback") {
        method = "POST";
        path = "/admin/" + verb;
        // Without a name an empty object is sent, which leaves the choice of checkpoint to the
        // simulator.
        body = cmd.size() > 1 ? nlohmann::json{{"name", cmd[1]}} : nlohmann::json::object();
    }
    else if (verb == "changes") {
        method = "POST";
        path = "/admin/changes";
        body = {{"namespace", cmd[1]}};
        if (cmd.size() > 2) body["name"] = cmd[2];
    }
    else if (verb == "results") path = "/admin/results";
    else if (verb == "results-clear") { method = "DELETE"; path = "/admin/results"; }
    else if (verb == "result") {
        need(1);
        method = "POST";
        path = "/admin/results";
        body = {{"method", cmd[1]}};
        // These stay null until a field of theirs is given, and null ones are left out of the
        // body. "return=0 polls=2" thus sends returnValue and job but no cimError.
        nlohmann::json rv, job, err;
        for (std::size_t k = 2; k < cmd.size(); ++k) {
            // Split at the first '=', so a value may hold more of them: "error-description=a=b"
            // gives the value "a=b".
            auto eq = cmd[k].find('=');
            if (eq == std::string::npos) usage("expected name=value: " + cmd[k]);
            std::string n = cmd[k].substr(0, eq), v = cmd[k].substr(eq + 1);
            // Sent as text even when it looks like a number; the type travels beside it under its
            // own key.
            if (n == "return") rv["value"] = v;
            else if (n == "type") rv["type"] = v;
            else if (n == "job") job["ending"] = v;
            else if (n == "polls") job["polls"] = toInt(v);
            else if (n == "state") job["state"] = toInt(v);
            else if (n == "error-code") job["errorCode"] = toInt(v);
            else if (n == "error-description") job["errorDescription"] = v;
            else if (n == "job-param") body["jobParameter"] = v;
            else if (n == "cim-error") err["code"] = toInt(v);
            else if (n == "class" || n == "namespace") body[n] = v;
            else if (n == "after") body["after"] = toInt(v);
            else if (n == "acts") {
                if (v != "yes" && v != "no") usage("acts=yes|no");
                job["acts"] = v == "yes";
            }
            else if (n == "handler") {
                if (v != "yes" && v != "no") usage("handler=yes|no");
                body["handler"] = v == "yes";
            }
            else if (n == "out") {
                // NAME:TYPE:VALUE (the value may hold colons)
                auto c1 = v.find(':'), c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
                // With "Job:string:a:b" the colons are at 3 and 10, giving the name "Job", the
                // type "string" (6 characters from 4) and the value "a:b". With fewer than two
                // colons c2 is npos, including when the first is missing already.
                if (c2 == std::string::npos) usage("out=NAME:TYPE:VALUE");
                // The first push turns the absent key into an array, so repeated out= fields add
                // up in the order given.
                body["out"].push_back({{"name", v.substr(0, c1)}, {"type", v.substr(c1 + 1, c2 - c1 - 1)},
                                       {"value", v.substr(c2 + 1)}});
            } else usage("unknown result field " + n);
        }
        // Written after the loop because the fields of one part may come in any order and mixed
        // with others.
        if (!rv.is_null()) body["returnValue"] = rv;
        if (!job.is_null()) body["job"] = job;
        if (!err.is_null()) body["cimError"] = err;
    }
    else if (verb == "show" || verb == "dump" || verb == "write" || verb == "sync-state" || verb == "recreate") {
        // Five commands share one address; the key in the body (show, dump, write, recreate or
        // syncState) tells the simulator which is meant.
        method = "POST";
        path = "/admin/replication";
        if (verb == "show") {
            body = {{"show", cmd[1]}, {"text", !a.json}};
        } else if (verb == "dump") {
            body = {{"dump", cmd[1]}};
        } else if (verb == "write") {
            body = {{"write", {{"namespace", cmd[1]}, {"volume", cmd[2]}, {"content", cmd[3]}}}};
        } else if (verb == "recreate") {
            body = {{"recreate", {{"namespace", cmd[1]}, {"volume", cmd[2]}}}};
        } else {
            nlohmann::json w = {{"namespace", cmd[1]}, {"source", cmd[2]}, {"target", cmd[3]}, {"state", toInt(cmd[4])}};
            if (cmd.size() > 5) {
                // rfind with position 0 is a prefix test, and 9 is the length of "copyRate=":
                // "copyRate=50" leaves "50" for toInt.
                if (cmd[5].rfind("copyRate=", 0) != 0) usage("sync-state NS SOURCE TARGET STATE [copyRate=N]");
                w["copyRate"] = toInt(cmd[5].substr(9));
            }
            body = {{"syncState", w}};
        }
    }
    else if (verb == "twin") {
        method = "POST";
        path = "/admin/twin";
        body = {{"namespace", cmd[1]}, {"system", cmd[2]}};
        // The optional keys are sent only when given, so the defaults for the twin's name, place
        // and class are applied by the simulator and not repeated here.
        if (cmd.size() > 3) body["twin"] = cmd[3];
        if (a.after) body["after"] = true;
        if (!a.twinClass.empty()) body["class"] = a.twinClass;
    }
    else if (verb == "load") {
        need(1);
        // Cleared for cannotRead, which reports whatever errno holds. An unreadable file counts as
        // a wrong argument and ends with exit status 2, before a connection is made.
        errno = 0;
        std::ifstream f(cmd[1], std::ios::binary);
        if (!f || std::filesystem::is_directory(cmd[1])) usage(cannotRead("", cmd[1]));
        // The bytes go out as they are, without parsing here, so complaints about the document's
        // content come from the simulator.
        rawBody.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        method = "POST";
        path = "/admin/fixtures";
    } else if (verb == "options") {
        path = "/admin/options";
        // With no arguments the method stays GET and the current options are printed; with some it
        // becomes a POST that sets them.
        if (cmd.size() > 1) {
            method = "POST";
            body = nlohmann::json::object();
            for (std::size_t k = 1; k < cmd.size(); ++k) {
                auto eq = cmd[k].find('=');
                if (eq == std::string::npos) usage("expected name=value: " + cmd[k]);
                const std::string name = cmd[k].substr(0, eq);
                // The one option sent as text. The others pass through toInt, so "jobPolls=abc" is
                // refused here, while an unknown option name is passed on for the simulator to
                // judge.
                if (name == "hardwareIdCollectionName") body[name] = cmd[k].substr(eq + 1);
                else body[name] = toInt(cmd[k].substr(eq + 1));
            }
        }
    } else {
        // The remaining commands are the faults, told apart by the key in the body. A command word
        // that matches none of them ends in the usage error at the end of this chain.
        method = "POST";
        path = "/admin/faults";
        if (verb == "http-error") {
            need(2);
            body["httpError"] = {{"status", toInt(cmd[1])}, {"count", toInt(cmd[2])}};
        } else if (verb == "unauthorized") {
            need(1);
            body["unauthorized"] = {{"count", toInt(cmd[1])}};
        } else if (verb == "delay") {
            need(1);
            // toInt lets -1 through, which the command's help gives the meaning "every one".
            // Without a second argument the delay is for one request.
            body["delay"] = {{"ms", toInt(cmd[1])}, {"count", cmd.size() > 2 ? toInt(cmd[2]) : 1}};
        } else if (verb == "drop") {
            need(1);
            body["drop"] = {{"count", toInt(cmd[1])}};
        } else if (verb == "refuse") {
            need(1);
            if (cmd[1] != "on" && cmd[1] != "off") usage("refuse on|off");
            body["refuseConnections"] = cmd[1] == "on";
        } else if (verb == "cim-error" || verb == "fault-at") {
            // cim-error CODE ... | fault-at K KIND ...: the request selectors follow.
            const bool at = verb == "fault-at";
            // The two commands differ by one position: cim-error has its code at 1 and selectors
            // from 2, fault-at has K at 1, the kind at 2 and selectors from 3.
            need(at ? 2 : 1);
            if (at) {
                // Parsed for the check alone: kind and code are dropped, and the text of the
                // argument is what gets sent. A misspelt kind thus fails here with the command's
                // help instead of as a refusal by the simulator.
                smissim::FaultKind kind;
                std::uint32_t code = 0;
                try {
                    smissim::parseFault(cmd[2], kind, code);
                } catch (const std::invalid_argument& e) {
                    usage(e.what());
                }
                // Needed because toInt accepts 0 and -1.
                if (toInt(cmd[1]) < 1) usage("fault-at K: K is 1 or more");
            }
            nlohmann::json r = at ? nlohmann::json{{"at", toInt(cmd[1])}, {"kind", cmd[2]}}
                                  : nlohmann::json{{"code", toInt(cmd[1])}};
            for (std::size_t k = at ? 3 : 2; k < cmd.size(); ++k) {
                auto eq = cmd[k].find('=');
                if (eq == std::string::npos) usage("expected name=value: " + cmd[k]);
                std::string n = cmd[k].substr(0, eq), v = cmd[k].substr(eq + 1);
                // count and description belong to cim-error. For fault-at they fall through to the
                // unknown field error, as that fault strikes once.
                if (n == "count" && !at) r["count"] = toInt(v);
                else if (n == "operation" || n == "class" || n == "path" || (n == "description" && !at)) r[n] = v;
                else usage("unknown " + verb + " field " + n);
            }
            body[at ? "faultAt" : "cimError"] = r;
        } else {
            usage("unknown command " + verb);
        }
    }

    // With --tls-ca the admin interface is reached over HTTPS (as the
    // simulator serves it when its CIM port uses TLS), the certificate verified.
    std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    httplib::Client cli(std::string(a.tlsCa.empty() ? "http://" : "https://") + hostPart + ":" + std::to_string(adminPort));
    if (!a.tlsCa.empty()) {
        cli.set_ca_cert_path(a.tlsCa.c_str());
        cli.enable_server_certificate_verification(true);
    }
    // A password file is read at this point, after the argument checks; a failure leaves as a
    // runtime_error and gives exit status 1.
    cli.set_basic_auth(a.credentials.user, a.credentials.resolvedPassword());
    httplib::Result res = method == "GET"      ? cli.Get(path)
                          : method == "DELETE" ? cli.Delete(path)
                                               : cli.Post(path, rawBody.empty() ? body.dump() : rawBody,
                                                          "application/json");
    // False when no HTTP answer came at all, be it for a failed connection, TLS handshake or read.
    // An answer with an error status goes on to the handling below.
    if (!res) {
        std::cerr << "smis-sim ctl: cannot reach the admin interface on " << host << ":" << adminPort
                  << "\n";
        return 1;
    }
    // Parsing with exceptions off yields a value that is no object when the body is not JSON. The
    // test below then fails and the body is printed as it came, as for other commands.
    if (verb == "twin" && res->status == 200) {
        // One line per copied instance: "<original path> -> <twin path>".
        const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
        if (answer.is_object() && answer.contains("lines") && answer["lines"].is_array()) {
            for (const auto& line : answer["lines"])
                if (line.is_string()) std::cout << line.get<std::string>() << "\n";
            return 0;
        }
    }
    if (verb == "load" && res->status == 200) {
        // What the document added: "loaded FILE: NS: N classes, M instances", a line per namespace.
        const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
        // Entries without a text namespace are skipped, and missing counts are shown as 0. An
        // answer of another shape falls through to the plain print.
        if (answer.is_object() && answer.contains("loaded") && answer["loaded"].is_array()) {
            for (const auto& l : answer["loaded"])
                if (l.is_object() && l.value("namespace", nlohmann::json()).is_string())
                    std::cout << "loaded " << cmd[1] << ": " << l["namespace"].get<std::string>() << ": "
                              << l.value("classes", 0) << " classes, " << l.value("instances", 0) << " instances\n";
            return 0;
        }
    }
    // An answer is printed; a refusal (its JSON says why) only on standard
    // error below.
    if (res->status == 200) {
        // Nothing changed: no line at all.
        if (verb == "changes" && res->body.empty()) return 0;
        // Adds a line end only when the body lacks one, so text answers that bring their own do
        // not gain a blank line.
        std::cout << res->body << (!res->body.empty() && res->body.back() == '\n' ? "" : "\n");
        return 0;
    }
    // A refusal says its status and why on standard error.
    std::string why = "the admin interface refused the request";
    // A 401 is explained from the user name at hand, without looking at the body. The password is
    // not printed.
    if (res->status == 401) {
        why = "the admin interface refused user '" + a.credentials.user + "' or its password";
    } else {
        const nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
        // The reason is cut to 1024 bytes. A body that is not JSON, or has no error text, leaves
        // the general sentence in place.
        if (answer.is_object() && answer.contains("error") && answer["error"].is_string())
            why = answer["error"].get<std::string>().substr(0, 1024);
    }
    std::cerr << "smis-sim ctl: " << verb << ": HTTP " << res->status << ": " << why << "\n";
    return 1;
}

int runCtl(const CtlArgs& a) {
    // Both checks stand outside the try below, so they keep ctl's general help: the missing
    // options belong to ctl and not to one command.
    if (a.adminPort <= 0) throw UsageError("ctl needs --admin-port", kCtlHelp);
    if (!a.credentials.complete()) throw UsageError("ctl needs --user and a password", kCtlHelp);
    try {
        return sendCtl(a);
    } catch (const UsageError& e) {
        // A fault of the command's arguments: its own help tells them.
        throw UsageError(e.what(), ctlHelp(a.verb));
    }
}

int runServer(ServerArgs& a) {
    // A provider builds large answers again and again: freed memory stays in
    // the process for the next answer instead of going back to the kernel and
    // being faulted in afresh (which costs more than building the answer).
    // Few arenas: the workers take turns, and each would otherwise grow an
    // arena of its own for the same answers.
    mallopt(M_ARENA_MAX, 2);
    // The two thresholds work together: blocks below 32 << 20 bytes (32 MiB) come from the heap
    // instead of a mapping of their own that would be unmapped when freed, and the heap's free top
    // is given back only beyond 1 << 30 bytes (1 GiB). They are set before the provider is built
    // so that its first allocations follow them.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Comes before the credentials check, so making certificates needs neither --user nor a
    // password.
    if (!a.makeTestCerts.empty()) {
        auto certs = smissim::makeTestCertificates(a.makeTestCerts);
        std::cout << certs.caCert << "\n" << certs.serverCert << "\n" << certs.serverKey << "\n";
        return 0;
    }
    if (!a.credentials.complete())
        usage("--user and --password or --password-file are required (there are no built-in credentials)");
    smissim::ServerOptions& o = a.options;
    // The password file is read once here. A later change to it has no effect on the running
    // server.
    o.user = a.credentials.user;
    o.password = a.credentials.resolvedPassword();
    // 0 passes this test and asks for an ephemeral port; the port really bound is read back from
    // server.adminPort() after the start.
    if (a.adminPort >= 0) {
        o.admin = true;
        o.adminPort = a.adminPort;
    }
    const std::string& fixtures = a.fixtures;
    const std::string& portFile = a.portFile;
    // Refused before anything starts: the port file replaces only a regular
    // file or nothing.
    if (!portFile.empty()) {
        // An empty answer means the path can be replaced. The write after the start still handles
        // failure, as the path may change in between.
        const std::string why = simarray::whyNotReplaceable(portFile);
        if (!why.empty()) throw std::runtime_error("--port-file: " + why);
    }

    auto provider = std::make_shared<smissim::Provider>();
    // Fixtures are loaded and the SAN attached before the listener exists, so a client cannot see
    // a half-filled provider. A fixture error ends the program before a port is bound.
    if (!fixtures.empty()) smissim::loadFixtureDir(*provider, fixtures);
    std::string stateDir = a.stateDir;
    if (stateDir.empty()) {
        // The option wins over the environment, and a variable that is set but empty counts as not
        // set.
        const char* env = std::getenv("SYMSIM_DIR");
        if (env && *env) stateDir = env;
    }
    std::shared_ptr<smissim::EmcSanModel> san;
    // Stays null without a state directory; the line printed after the start depends on that.
    if (!stateDir.empty()) san = smissim::EmcSanModel::attach(*provider, stateDir);
    // Read, change one field, write back: the other options keep what they had. jobPolls is
    // overwritten even when the option was not given, then with 0.
    smissim::ProviderOptions po = provider->options();
    po.jobPolls = a.jobPolls;
    provider->setOptions(po);

    // Block the stop signals before any thread starts, then wait for one.
    sigset_t stopSignals;
    // Threads inherit the mask of the thread that makes them. If one had these signals unblocked,
    // a SIGTERM could be delivered there and end the process without server.stop(). A signal that
    // arrives after the block stays pending, and sigwait takes it at once.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    smissim::SimServer server(o, provider);
    // Ports asked for as 0 get their numbers here, so the port file and the lines printed below
    // must come after it.
    server.start();
    if (!portFile.empty()) {
        // A port file that cannot be written leaves its reader waiting for
        // ever: the simulator stops instead, saying why, before it says it
        // listens.
        try {
            // One line with the CIM port, a space and the admin port, for example "40001 40002".
            simarray::replaceFileWhole(portFile,
                                       std::to_string(server.port()) + " " + std::to_string(server.adminPort()) + "\n");
        } catch (const simarray::ReplaceFileError& e) {
            // Closes the listeners before the error leaves this function and main turns it into
            // exit status 1.
            server.stop();
            throw std::runtime_error(std::string("--port-file: ") + e.what());
        }
    }
    // std::endl flushes, which matters when the output is a pipe: the main thread goes to sleep in
    // sigwait next, and a buffered line would not reach a waiting reader.
    std::cout << "smis-sim: listening on " << o.host << " port " << server.port()
              << (server.tls() ? " (https)" : " (http)") << std::endl;
    if (o.admin) std::cout << "smis-sim: admin on port " << server.adminPort() << std::endl;
    if (san) std::cout << "smis-sim: root/emc shows the simulated SAN in " << san->stateDir() << std::endl;
    int sig = 0;
    // The main thread waits here while the server's threads work. Which of the two signals came
    // makes no difference: both lead to an orderly stop and exit status 0.
    sigwait(&stopSignals, &sig);
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Declared before app, whose options and callbacks hold references to both.
    ServerArgs server;
    CtlArgs ctl;
    CLI::App app{"", "smis-sim"};
    defineCommandLine(app, server, ctl);
    try {
        // The inner try turns CLI11's errors into UsageError. What its handlers throw is caught by
        // the outer try, so the exit statuses and the form of the messages are decided in one
        // place.
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            // CallForHelp derives from ParseError and so must be caught first. help() follows the
            // subcommand that was parsed: "ctl twin --help" prints the help of twin. Asking for
            // help is a success, status 0.
            std::cout << app.help();
            return 0;
        } catch (const CLI::ParseError& e) {
            // Tried before the other explanations, so that a mistyped option is named along with
            // the command whose help lists the right ones. argv + 1 leaves out the program's name.
            const omcli::UnknownOption u =
                omcli::findUnknownOption(app, std::vector<std::string>(argv + 1, argv + argc));
            if (!u.name.empty())
                throw UsageError("unknown option '" + u.name + "'", u.path + " --help lists its options");
            CLI::App* ctlCmd = app.get_subcommand("ctl");
            std::vector<std::string> rest = ctlCmd->remaining();
            // "smis-sim ctl frob" parses ctl, finds no command and leaves "frob" over. Without
            // this test the user would read CLI11's general complaint about a missing subcommand.
            // A leftover word starting with '-' is not taken for a command name.
            if (ctlCmd->parsed() && ctlCmd->get_subcommands().empty() && !rest.empty() &&
                rest.front().rfind("-", 0) != 0)
                throw UsageError("unknown ctl command " + rest.front(), kCtlHelp);
            // From here the help narrows to what was recognised: the ctl command, else ctl itself,
            // else the top level.
            if (ctlCmd->parsed() && !ctlCmd->get_subcommands().empty())
                throw UsageError(e.what(), ctlHelp(ctlCmd->get_subcommands().front()->get_name()));
            if (ctlCmd->parsed()) throw UsageError(e.what(), kCtlHelp);
            usage(e.what());
        }
        if (app.got_subcommand("ctl")) return runCtl(ctl);
        return runServer(server);
    } catch (const UsageError& e) {
        std::cerr << "smis-sim: " << e.what() << " (" << e.help << ")\n";
        return 2;
    } catch (const std::exception& e) {
        // The server's own texts already name the program.
        std::string why = e.what();
        // 10 is the length of "smis-sim: "; without the cut the name would appear twice on the
        // line.
        if (why.rfind("smis-sim: ", 0) == 0) why.erase(0, 10);
        std::cerr << "smis-sim: " << why << "\n";
        return 1;
    }
}
