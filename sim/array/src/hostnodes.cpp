/*
 * Keeps the device nodes that hosts hold for paths to array devices, in one JSON table per
 * directory. Access is serialized by a lock on a separate file: readers share it, and a
 * NodeTableLock held across load and save makes an update one step. An empty host string means the
 * local host, whose nodes are the table's own plus names seeded in the device paths of the array
 * state; other hosts have table entries alone. rescanHost merges both sources with the paths
 * visible now and hands back a changed table, which the caller has to save.
 */
#include "simarray/hostnodes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "simarray/store.h"

namespace simarray {
namespace {

using nlohmann::json;

constexpr off_t kMaxTableBytes = 64 * 1024 * 1024;

std::string tablePath(const std::string& dir) { return dir + "/hostnodes.json"; }
// The lock has its own file because the table is replaced by rename: a lock on the table itself
// would stay with the old file while others locked the new one.
std::string lockPath(const std::string& dir) { return dir + "/hostnodes.lock"; }

std::string sysError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

// Takes a shared or exclusive flock, waiting as long as needed, and returns the descriptor. The
// caller owns it, and closing it releases the lock.
int lockFile(const std::string& dir, int op) {
  // The directory may not exist yet (a host that never seeded anything).
  ::mkdir(dir.c_str(), 0755);
  // The result of mkdir is not needed: an existing directory is fine, and a real failure shows up
  // in the open that follows.
  const std::string path = lockPath(dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw StateError(sysError("cannot open lock file", path));
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    throw StateError(sysError("cannot lock", path));
  }
  return fd;
}

// Reads and checks the table; the callers here hold the lock already. A missing file counts as an
// empty table, while other failures to open it, a wrong version or bad content throw StateError.
NodeTable loadTable(const std::string& dir) {
  const std::string path = tablePath(dir);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return NodeTable();
    throw StateError(sysError("cannot open", path));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > kMaxTableBytes) {
    ::close(fd);
    throw StateError("node table '" + path + "' cannot be read or is too large");
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::read(fd, &text[done], text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  // The table last read is kept while the file is the same one: writers
  // replace it by rename, so a changed table is a new file.
  static std::mutex cacheMu;
  static std::string cachedPath, cachedText;
  static NodeTable cached;
  {
    std::lock_guard<std::mutex> lk(cacheMu);
    // The whole text is compared, so a hit saves the parsing but not the read. The caller gets a
    // copy and cannot alter the cached table.
    if (path == cachedPath && text == cachedText) return cached;
  }
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw StateError("node table '" + path + "' is not valid JSON");
  auto v = doc.find("schemaVersion");
  // The type is tested before get<int>, which would throw a json exception on a string, and this
  // check is outside the try block that turns those into StateError.
  if (v == doc.end() || !v->is_number_integer() || v->get<int>() != kSchemaVersion)
    throw StateError("node table '" + path + "' has schema version " +
                     (v == doc.end() ? std::string("(none)") : v->dump()) + ", expected " +
                     std::to_string(kSchemaVersion));
  auto nodes = doc.find("nodes");
  if (nodes == doc.end() || !nodes->is_object()) throw StateError("node table '" + path + "' lacks \"nodes\"");
  try {
    NodeTable t = nodes->get<NodeTable>();
    std::lock_guard<std::mutex> lk(cacheMu);
    // Path, text and table change together under the mutex, and only after the conversion
    // succeeded, so a malformed table is never cached.
    cachedPath = path;
    cachedText = std::move(text);
    cached = t;
    return t;
  } catch (const json::exception& e) {
    throw StateError("node table '" + path + "' is malformed: " + e.what());
  }
}

// Identifies a path by one string, used to match nodes with paths. The slashes matter: without
// them director 1 port 12 and director 11 port 2 would give the same key.
std::string pathKey(const std::string& array, const std::string& device, uint32_t director,
                    uint32_t port, uint32_t lun) {
  return array + "/" + device + "/" + std::to_string(director) + "/" + std::to_string(port) + "/" +
         std::to_string(lun);
}

std::string keyOf(const HostNode& n) { return pathKey(n.array, n.device, n.director, n.port, n.lun); }

bool isHex(const std::string& s) {
  // The cast is needed because isxdigit is undefined for negative char values.
  return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

NodeTable readNodeTable(const std::string& dir) {
  int fd = lockFile(dir, LOCK_SH);
  try {
    NodeTable t = loadTable(dir);
    ::close(fd);
    return t;
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// Holds the exclusive lock from construction to destruction. Use load() meanwhile: readNodeTable
// opens a descriptor of its own, and its shared lock on the same directory would wait for this
// one.
NodeTableLock::NodeTableLock(const std::string& dir) : dir_(dir), fd_(lockFile(dir, LOCK_EX)) {}

NodeTableLock::~NodeTableLock() { ::close(fd_); }

NodeTable NodeTableLock::load() const { return loadTable(dir_); }

void NodeTableLock::save(const NodeTable& table) const {
  const std::string path = tablePath(dir_);
  const std::string text = json{{"schemaVersion", kSchemaVersion}, {"nodes", table}}.dump(1) + "\n";
  writeAtomically(path, text);
}

// The pointer leads into host.esxServers and is good only while that list is unchanged.
const EsxServer* findEsxServer(const Host& host, const std::string& id) {
  for (const auto& e : host.esxServers)
    if (e.id == id) return &e;
  return nullptr;
}

// An unknown server id throws, whereas a known server whose initiator normalizes to nothing gives
// an empty list.
std::vector<std::string> hostInitiators(const State& s, const std::string& host) {
  if (host.empty()) return localInitiators(s.host);
  const EsxServer* e = findEsxServer(s.host, host);
  if (!e) throw std::invalid_argument("no ESX server " + host);
  std::string w = normalizeWwn(e->initiator);
  return w.empty() ? std::vector<std::string>{} : std::vector<std::string>{w};
}

std::vector<HostNode> hostNodes(const NodeTable& t, const State& s, const std::string& host) {
  if (!host.empty()) {
    auto it = t.esx.find(host);
    return it == t.esx.end() ? std::vector<HostNode>{} : it->second;
  }
  std::vector<HostNode> out = t.local;
  std::set<std::string> names;
  for (const auto& n : out) names.insert(n.name);
  for (const auto& r : t.removedSeeded) names.insert(r);
  for (const auto& [id, a] : s.arrays) {
    std::vector<const Device*> devs;
    for (const auto& d : a.devices) devs.push_back(&d);
    // Sorting by device name settles which device gets a seeded name that occurs twice in an
    // array; localNodeNamed picks the lowest name to agree with this.
    std::sort(devs.begin(), devs.end(), [](const Device* x, const Device* y) { return x->name < y->name; });
    for (const Device* d : devs)
      for (const auto& p : d->paths) {
        // The set holds table names, removed names and those already listed, so a failed insert
        // means the seeded name is not available.
        if (p.pdev.empty() || !names.insert(p.pdev).second) continue;
        out.push_back(HostNode{p.pdev, id, d->name, p.director, p.port, p.lun});
      }
  }
  return out;
}

// Without a host's initiators, a node lives while its device still records
// the path under the node's name.
static bool devicePathRecorded(const State& s, const HostNode& n) {
  const Array* a = s.findArray(n.array);
  const Device* d = a ? findDevice(*a, n.device) : nullptr;
  if (!d) return false;
  for (const auto& p : d->paths)
    if (p.pdev == n.name && p.director == n.director && p.port == n.port && p.lun == n.lun) return true;
  return false;
}

// Takes rows the caller has already computed, which suits checking many nodes; the overload below
// asks about the single path instead.
bool nodeAlive(const State& s, const HostNode& n, const std::vector<VisibleRow>& rows,
               const std::string& host) {
  for (const auto& r : rows)
    if (r.symmId == n.array && r.device == n.device && r.director == n.director && r.port == n.port &&
        r.lun == n.lun)
      return true;
  return host.empty() && devicePathRecorded(s, n);
}

bool nodeAlive(const State& s, const HostNode& n, const std::vector<std::string>& initiators,
               const std::string& host) {
  if (pathVisible(s, n.array, n.device, n.director, n.port, n.lun, initiators)) return true;
  return host.empty() && devicePathRecorded(s, n);
}

std::optional<HostNode> localNodeNamed(const NodeTable& t, const State& s, const std::string& name) {
  // As hostNodes lists them: the table's nodes first, then the seeded names
  // neither taken by one of them nor removed.
  for (const auto& n : t.local)
    if (n.name == name) return n;
  // An empty name must stop here, since it would match each path that has no seeded name.
  if (name.empty() ||
      std::find(t.removedSeeded.begin(), t.removedSeeded.end(), name) != t.removedSeeded.end())
    return std::nullopt;
  for (const auto& [id, a] : s.arrays) {
    const Device* best = nullptr;
    const DevicePath* bestPath = nullptr;
    for (const auto& d : a.devices) {
      // Devices that do not sort before the best match so far are skipped without looking at their
      // paths.
      if (best && !(d.name < best->name)) continue;
      for (const auto& p : d.paths)
        if (p.pdev == name) {
          best = &d;
          bestPath = &p;
          break;
        }
    }
    if (best) return HostNode{name, id, best->name, bestPath->director, bestPath->port, bestPath->lun};
  }
  return std::nullopt;
}

// The names are found when asked for, for the one device a record shows:
// a library call does not go through every device of the SAN for them.
LocalNodeNames::LocalNodeNames(const NodeTable& t, const State& s) : t_(&t), s_(&s) {}

std::string LocalNodeNames::name(const std::string& array, const std::string& device, uint32_t director,
                                 uint32_t port, uint32_t lun) const {
  // The oldest node of a path names it: the table's first, else the seeded one.
  const std::string key = pathKey(array, device, director, port, lun);
  for (const auto& n : t_->local)
    if (keyOf(n) == key) return n.name;
  const Array* a = s_->findArray(array);
  const Device* d = a ? findDevice(*a, device) : nullptr;
  if (!d) return std::string();
  for (const auto& p : d->paths) {
    if (p.director != director || p.port != port || p.lun != lun || p.pdev.empty()) continue;
    bool taken = std::find(t_->removedSeeded.begin(), t_->removedSeeded.end(), p.pdev) !=
                 t_->removedSeeded.end();
    for (const auto& n : t_->local) taken = taken || n.name == p.pdev;
    if (!taken) return p.pdev;
  }
  return std::string();
}

// The first answer for a name is remembered, so later changes to the table or state do not show in
// it.
bool LocalNodeNames::alive(const std::string& name) const {
  auto known = alive_.find(name);
  if (known != alive_.end()) return known->second;
  const std::optional<HostNode> n = localNodeNamed(*t_, *s_, name);
  const bool up = n && nodeAlive(*s_, *n, localInitiators(s_->host), localHostKey());
  alive_[name] = up;
  return up;
}

// Drops the named nodes, then gives a new node to each visible path without one. Nodes whose path
// is no longer visible stay unless named in remove. The work is done on a copy, so an exception
// leaves t as it was.
RescanOutcome rescanHost(NodeTable& t, const State& s, const std::string& host,
                         const std::vector<std::string>& initiators, const std::vector<std::string>& remove) {
  RescanOutcome out;
  NodeTable next = t;
  std::vector<HostNode> nodes = hostNodes(t, s, host);
  // Removals by name.
  std::set<std::string> gone(remove.begin(), remove.end());
  std::vector<HostNode> kept;
  for (auto& n : nodes) {
    if (gone.count(n.name)) {
      out.removed.push_back(n.name);
      // A seeded name stays removed; it is not adopted again.
      if (host.empty() && std::find(next.removedSeeded.begin(), next.removedSeeded.end(), n.name) ==
                              next.removedSeeded.end()) {
        bool seeded = false;
        if (const Array* a = s.findArray(n.array))
          if (const Device* d = findDevice(*a, n.device))
            for (const auto& p : d->paths) seeded = seeded || p.pdev == n.name;
        if (seeded) next.removedSeeded.push_back(n.name);
      }
      continue;
    }
    kept.push_back(std::move(n));
  }
  // Removed nodes are left out here, so a path that is still visible gets a new node in the same
  // rescan.
  std::set<std::string> pathsWithNode;
  for (const auto& n : kept) pathsWithNode.insert(keyOf(n));
  std::set<std::string> names;
  for (const auto& n : kept) names.insert(n.name);

  for (const auto& r : visibleRows(s, initiators)) {
    const std::string key = pathKey(r.symmId, r.device, r.director, r.port, r.lun);
    if (pathsWithNode.count(key)) continue;
    uint32_t number = 0;
    if (r.symmId.size() != 12 || !isHex(r.symmId)) {
      out.notPresented.push_back("array " + r.symmId + " device " + r.device +
                                 ": the array id is not 12 hex digits");
      continue;
    }
    // Device number 0xFFFF still gets a node, 0x10000 is only reported. These checks come before
    // naming, so a skipped path uses up no node number.
    if (!parseDeviceNumber(r.device, number) || number > 0xFFFF) {
      out.notPresented.push_back("array " + r.symmId + " device " + r.device + ": device above FFFF");
      continue;
    }
    if (kept.size() >= kMaxNodesPerHost)
      throw std::length_error("host " + (host.empty() ? std::string("(local)") : host) + " would hold more than " +
                              std::to_string(kMaxNodesPerHost) + " device nodes");
    HostNode n{std::string(), r.symmId, r.device, r.director, r.port, r.lun};
    // The counter belongs to the table, not to one host, and moves past names in use: at 3, with
    // /dev/simsd3 and /dev/simsd4 kept, the new node is /dev/simsd5 and the counter ends at 6.
    do {
      n.name = "/dev/simsd" + std::to_string(next.nextNode++);
    } while (names.count(n.name));
    names.insert(n.name);
    pathsWithNode.insert(key);
    out.added.push_back(n);
    kept.push_back(std::move(n));
  }
  // For the local host this also writes the seeded nodes into the table, where later calls find
  // them first.
  if (host.empty()) next.local = std::move(kept);
  else if (kept.empty()) next.esx.erase(host);
  else next.esx[host] = std::move(kept);
  t = std::move(next);
  return out;
}

}  // namespace simarray
