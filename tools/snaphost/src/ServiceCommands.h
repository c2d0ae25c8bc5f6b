// The host-service subcommands of snaphost's command line:
//
//   snaphost serve-remote --job PROXYJOB [--plugin P] [--entry NAME]
//   snaphost catalog ACTION [ARG] (--catalog FILE | --job FILE [--state FILE]) ...
//
// (see Proxy.h and CatalogCommands.h).
#pragma once

#include <ostream>
#include <string>

#include "CatalogCommands.h"

namespace CLI {
class App;
}

namespace snaphost {

struct ServiceOptions {
    std::string job, plugin, entry;  // serve-remote
    CatalogOptions catalog;          // catalog
};

// Adds "serve-remote" and "catalog" to the command line.
void addServiceCommands(CLI::App& app, ServiceOptions& o);
bool isServiceCommand(const std::string& name);
// Runs the parsed service command; returns the exit status.
int runServiceCommand(const std::string& name, const ServiceOptions& o, std::ostream& out, std::ostream& err);

}  // namespace snaphost
