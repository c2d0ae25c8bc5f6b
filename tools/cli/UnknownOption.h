// The first option of a command line that the command it chose does not
// have, for a usage error that names it and the help that lists the
// command's options, the same way in every program of the project.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace omcli {

struct UnknownOption {
    std::string name;  // "--dri" (an "=value" cut off); "" when every option is known
    std::string path;  // the program and the commands chosen, "symsim pairs"
};

// args: the arguments after the program name, read in order: a word that
// names a command of the command reached so far goes down to it; an argument
// that starts with '-' (not a negative number) is known when that command or
// one of its parents has it, or it is --help / -h, and `path` names the
// command reached where the unknown one stands. Arguments after "--" are not
// options.
inline UnknownOption findUnknownOption(const CLI::App& program, const std::vector<std::string>& args) {
    UnknownOption found;
    const CLI::App* reached = &program;
    found.path = program.get_name();
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a.size() >= 2 && a[0] == '-' && a.find_first_not_of("0123456789", 1) != std::string::npos) {
            const std::string name = a.substr(0, a.find('='));
            bool known = name == "--help" || name == "-h";
            for (const CLI::App* c = reached; c != nullptr && !known; c = c->get_parent())
                known = c->get_option_no_throw(name) != nullptr;
            if (!known) {
                found.name = name;
                return found;
            }
            continue;
        }
        for (const CLI::App* c : reached->get_subcommands([](const CLI::App*) { return true; })) {
            if (!c->check_name(a)) continue;
            reached = c;
            found.path += " " + c->get_name();
            break;
        }
    }
    return found;
}

// The program and the commands down to `command`, "symsim pairs".
inline std::string commandPath(const CLI::App* command) {
    std::string path;
    for (const CLI::App* c = command; c != nullptr; c = c->get_parent())
        path = c->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

}  // namespace omcli
