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

// args: the arguments after the program name. The commands are followed
// from `program` as the words of args name them; an argument that starts
// with '-' (not a negative number) is known when the deepest command or one
// of its parents has it, or it is --help / -h. Arguments after "--" are not
// options.
inline UnknownOption findUnknownOption(const CLI::App& program, const std::vector<std::string>& args) {
    UnknownOption found;
    const CLI::App* deepest = &program;
    found.path = program.get_name();
    for (const std::string& a : args) {
        if (a == "--") break;
        for (const CLI::App* c : deepest->get_subcommands([](const CLI::App*) { return true; })) {
            if (!c->check_name(a)) continue;
            deepest = c;
            found.path += " " + c->get_name();
            break;
        }
    }
    for (const std::string& a : args) {
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-' || a.find_first_not_of("0123456789", 1) == std::string::npos) continue;
        const std::string name = a.substr(0, a.find('='));
        bool known = name == "--help" || name == "-h";
        for (const CLI::App* c = deepest; c != nullptr && !known; c = c->get_parent())
            known = c->get_option_no_throw(name) != nullptr;
        if (!known) {
            found.name = name;
            return found;
        }
    }
    return found;
}

}  // namespace omcli
