// The device nodes the hosts of the simulated SAN have made for the paths
// they see: per host (the local host, or an ESX server by id) a list of
// {name, array, device, director, port, LUN}.
//
//   hostnodes.json   {"schemaVersion": 1, "nodes": {...}}, written atomically
//   hostnodes.lock   flock guarding it
//
// The node table has its own lock. A process that needs both takes the node
// lock first and the store's lock (Store::read/update) after it, and never
// takes the node lock inside a store transaction.
//
// A rescan gives each newly visible path a node "/dev/simsdN" (N counts up
// across the SAN and is never reused). A node stays until a rescan removes
// it by name, also when its path is gone (it is then "dead"). Device names
// seeded as a path's `pdev` are nodes of the local host from the start,
// unless a rescan removed them. Names only: nothing exists under /dev.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "simarray/model.h"
#include "simarray/presentation.h"

namespace simarray {

struct HostNode {
  std::string name;   ///< "/dev/simsdN" or a seeded pdev
  std::string array;  ///< array id
  std::string device; ///< canonical device name
  uint32_t director = 0;
  uint32_t port = 0;
  uint32_t lun = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(HostNode, name, array, device, director, port, lun)

struct NodeTable {
  uint64_t nextNode = 0;                ///< N of the next "/dev/simsdN"
  std::vector<HostNode> local;          ///< the local host's nodes, oldest first
  std::map<std::string, std::vector<HostNode>> esx;  ///< by ESX server id
  std::vector<std::string> removedSeeded;  ///< seeded names a rescan removed
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(NodeTable, nextNode, local, esx, removedSeeded)

/** Host key of the local host (an ESX server is named by its id). */
inline const std::string& localHostKey() {
  static const std::string k;
  return k;
}

/** Most nodes one host may hold; a rescan past it is refused. */
constexpr size_t kMaxNodesPerHost = 65536;

/** Reads the node table under its shared lock (an absent file is an empty
 *  table). Throws StateError for a document this version cannot read. */
NodeTable readNodeTable(const std::string& dir);

/** Holds the node table's exclusive lock for a read-change-write. */
class NodeTableLock {
 public:
  explicit NodeTableLock(const std::string& dir);
  ~NodeTableLock();
  NodeTableLock(const NodeTableLock&) = delete;
  NodeTableLock& operator=(const NodeTableLock&) = delete;

  NodeTable load() const;
  void save(const NodeTable& table) const;

 private:
  std::string dir_;
  int fd_ = -1;
};

/** The initiators (normalised WWNs) of a host: the local host's
 *  (localInitiators) or an ESX server's. Throws std::invalid_argument for
 *  an unknown ESX id. */
std::vector<std::string> hostInitiators(const State& s, const std::string& host);

/** The ESX server of that id, or null. */
const EsxServer* findEsxServer(const Host& host, const std::string& id);

/** The host's nodes: for the local host the stored ones and then the seeded
 *  pdev names not stored and not removed (arrays by id, devices by number,
 *  paths in order). */
std::vector<HostNode> hostNodes(const NodeTable& t, const State& s, const std::string& host);

/** Whether the host still sees a node's path: it is one of `rows` (the
 *  host's visible rows), or (local host) the path still carries the node's
 *  name as its seeded pdev. */
bool nodeAlive(const State& s, const HostNode& n, const std::vector<VisibleRow>& rows,
               const std::string& host);

/** As nodeAlive, for one node: whether one of `initiators` sees its path,
 *  found without listing every visible path. */
bool nodeAlive(const State& s, const HostNode& n, const std::vector<std::string>& initiators,
               const std::string& host);

/** The local host's node of that name (the one hostNodes lists first), if any. */
std::optional<HostNode> localNodeNamed(const NodeTable& t, const State& s, const std::string& name);

/** The local host's node name of a path, or "" (for the library's records).
 *  Refers to `t` and `s`, which outlive it. */
class LocalNodeNames {
 public:
  LocalNodeNames(const NodeTable& t, const State& s);
  std::string name(const std::string& array, const std::string& device, uint32_t director,
                   uint32_t port, uint32_t lun) const;
  /** Whether the node of that name is alive (see nodeAlive). */
  bool alive(const std::string& name) const;

 private:
  const NodeTable* t_;
  const State* s_;
  mutable std::map<std::string, bool> alive_;
};

struct RescanOutcome {
  std::vector<HostNode> added;
  std::vector<std::string> removed;
  std::vector<std::string> notPresented;  ///< one text per path left without a node
};

/** One rescan of a host: drops the nodes named in `remove` (unknown names are
 *  ignored), then gives each path that `initiators` see and that has no node
 *  of this host a new node. Paths of devices above FFFF, or of arrays whose
 *  id is not 12 hex digits, are not presented (listed in notPresented).
 *  Throws std::length_error when the host would hold more than
 *  kMaxNodesPerHost nodes (the table is then unchanged). */
RescanOutcome rescanHost(NodeTable& t, const State& s, const std::string& host,
                         const std::vector<std::string>& initiators,
                         const std::vector<std::string>& remove);

}  // namespace simarray
