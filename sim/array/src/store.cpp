#include "simarray/store.h"

#include "simarray/replacefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace simarray {
namespace {

using nlohmann::json;

// Documents larger than this are refused rather than read.
constexpr off_t kMaxDocumentBytes = 64 * 1024 * 1024;

std::string sysError(const std::string& what, const std::string& path) {
  return what + " '" + path + "': " + std::strerror(errno);
}

void makeDirs(const std::string& path) {
  std::string partial;
  std::stringstream ss(path);
  std::string piece;
  if (!path.empty() && path[0] == '/') partial = "/";
  while (std::getline(ss, piece, '/')) {
    if (piece.empty()) continue;
    partial += piece;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
      throw StateError(sysError("cannot create directory", partial));
    partial += "/";
  }
}

class FileLock {
 public:
  FileLock(const std::string& path, int op) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw StateError(sysError("cannot open lock file", path));
    int rc;
    do {
      rc = ::flock(fd_, op);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      ::close(fd_);
      throw StateError(sysError("cannot lock", path));
    }
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

bool readFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    throw StateError(sysError("cannot open", path));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > kMaxDocumentBytes) {
    ::close(fd);
    throw StateError("state document '" + path + "' is missing or too large");
  }
  out.assign(static_cast<size_t>(st.st_size), '\0');
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::read(fd, &out[done], out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return true;
}

// Temporary files (replaceFileWhole's, "<document>.tmp.<pid>.<suffix>")
// exist only while their writer holds the exclusive state lock. A writer
// killed between creating one and renaming it leaves it behind: under the
// lock, one whose process is gone is removed.
void removeStaleTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    long pid = 0;
    if (!isReplaceTemporary(e->d_name, pid)) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(dir + "/" + e->d_name);
  }
  ::closedir(d);
  for (const auto& path : stale) ::unlink(path.c_str());
}

// The "seq" of the journal's last line, or 0. Only the end of the file is
// read, block by block, until the line before the last one is reached.
uint64_t lastJournalSeq(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return 0;
  }
  const off_t kBlock = 4096;
  std::string tail;  // the file's last bytes
  off_t start = st.st_size;
  std::string line;
  bool complete = false;
  while (!complete && tail.size() <= static_cast<size_t>(kMaxDocumentBytes)) {
    const off_t from = start > kBlock ? start - kBlock : 0;
    std::string block(static_cast<size_t>(start - from), '\0');
    ssize_t n;
    do {
      n = ::pread(fd, &block[0], block.size(), from);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(block.size())) break;
    tail.insert(0, block);
    start = from;
    // The last line runs from after the last '\n' that is not the final
    // character to the end (its own '\n' dropped).
    std::string body = tail;
    if (!body.empty() && body.back() == '\n') body.pop_back();
    const auto nl = body.rfind('\n');
    if (nl != std::string::npos) {
      line = body.substr(nl + 1);
      complete = true;
    } else if (start == 0) {
      line = body;
      complete = true;
    }
  }
  ::close(fd);
  if (!complete) return 0;
  json j = json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return 0;
  auto seq = j.find("seq");
  return seq != j.end() && seq->is_number_unsigned() ? seq->get<uint64_t>() : 0;
}

// A writer killed inside its write(2) can leave the journal's last line cut
// short (the kernel stops a write that spans pages at a fatal signal). That
// call's change was never logged, so its partial line is cut off before the
// next line is written; the caller holds the exclusive state lock.
void cutTornJournalLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
    ::close(fd);
    return;
  }
  const off_t kBlock = 4096;
  off_t end = st.st_size;
  off_t keep = -1;  // the length up to and with the last '\n'
  std::string block;
  while (end > 0 && keep < 0) {
    const off_t from = end > kBlock ? end - kBlock : 0;
    block.assign(static_cast<size_t>(end - from), '\0');
    ssize_t n;
    do {
      n = ::pread(fd, &block[0], block.size(), from);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(block.size())) {
      ::close(fd);
      throw StateError(sysError("cannot read", path));
    }
    if (end == st.st_size && block.back() == '\n') {
      ::close(fd);
      return;  // whole
    }
    const auto nl = block.rfind('\n');
    if (nl != std::string::npos) keep = from + static_cast<off_t>(nl) + 1;
    end = from;
  }
  if (keep < 0) keep = 0;
  const int rc = ::ftruncate(fd, keep);
  ::close(fd);
  if (rc != 0) throw StateError(sysError("cannot truncate", path));
}

void appendJournal(const std::string& path, const std::vector<json>& journal) {
  std::string text;
  // Texts a caller handed in may be any bytes: they are journalled with
  // invalid sequences replaced, so a call already applied is never reported
  // as failed for its journal line.
  for (const auto& j : journal) text += j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw StateError(sysError("cannot append to", path));
  ssize_t n;
  do {
    n = ::write(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n != static_cast<ssize_t>(text.size())) throw StateError(sysError("cannot append to", path));
}

// Reads one versioned document and returns its payload under `key` and the
// generation of the state log it holds (0 when it names none).
bool loadDocument(const std::string& path, const char* key, json& payload,
                  uint64_t* generation = nullptr) {
  std::string text;
  if (!readFile(path, text)) return false;
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    throw StateError("state document '" + path + "' is not valid JSON");
  auto v = doc.find("schemaVersion");
  if (v == doc.end() || !v->is_number_integer() || v->get<int>() != kSchemaVersion)
    throw StateError("state document '" + path + "' has schema version " +
                     (v == doc.end() ? std::string("(none)") : v->dump()) + ", expected " +
                     std::to_string(kSchemaVersion));
  auto p = doc.find(key);
  if (p == doc.end()) throw StateError("state document '" + path + "' lacks \"" + key + "\"");
  payload = std::move(*p);
  if (generation) {
    auto g = doc.find("generation");
    *generation = g != doc.end() && g->is_number_unsigned() ? g->get<uint64_t>() : 0;
  }
  return true;
}

std::string documentText(const char* key, const json& payload, uint64_t generation) {
  json doc = {{"schemaVersion", kSchemaVersion}, {"generation", generation}, {key, payload}};
  return doc.dump(1) + "\n";
}

bool safeFileName(const std::string& symmId) {
  if (symmId.empty() || symmId.size() > 32) return false;
  for (char c : symmId)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Fault knob for crash tests: SYMSIM_KILL_AT names a point of a state
// transaction ("journal": the journal line is appended, the change not yet
// written; "half": half of the change's log record is written; "saved": both
// done, the lock still held) at which the process kills itself with SIGKILL,
// as a kill -9 arriving there would.
bool atKillPoint(const char* point) {
  const char* at = std::getenv("SYMSIM_KILL_AT");
  return at != nullptr && std::strcmp(at, point) == 0;
}
void killPoint(const char* point) {
  if (atKillPoint(point)) ::raise(SIGKILL);
}

}  // namespace

void writeAtomically(const std::string& path, const std::string& text, bool durable) {
  try {
    replaceFileWhole(path, text, durable);
  } catch (const ReplaceFileError& e) {
    throw StateError(e.what());
  }
}

Store::Store(std::string dir) : dir_(std::move(dir)) {
  if (dir_.empty()) throw StateError("no simulator state directory given (set SYMSIM_DIR)");
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  makeDirs(dir_ + "/arrays");
}

std::string Store::dirFromEnvironment() {
  const char* d = std::getenv("SYMSIM_DIR");
  return d ? std::string(d) : std::string();
}


// ---------------------------------------------------------------------------
// The state log and the per-process cache
//
// The base documents (arrays/<id>.json, host.json, control.json) hold the
// state as of the generation written in each. Every transaction since then
// is one line of state.log, appended under the exclusive lock:
//   {"gen": G, "ops": [...]}
// whose operations replace only what the transaction changed: the control
// document, the host, a whole array, one field of an array, or elements of
// one of an array's lists (replaced, appended or erased by index). The
// log's first line names its schema version. A line is applied only when
// it is whole (ends with its newline): a writer killed in the middle of its
// line leaves a tail that readers skip and the next writer cuts off, so the
// state is the one before or after the transaction, never a mix.
//
// Each process keeps the state it read, per directory, with the identity of
// the files it was read from and how far into the log it has applied. Under
// the lock it checks those identities (a few stat calls) and reads only the
// log lines added since; a base document replaced by another hand, or a log
// replaced by a compaction, makes it read everything again. A transaction
// runs on the process's working copy; the parts that differ from the
// committed copy become the log line, and are applied to the committed copy.
// When the log has grown past twice the size of the base documents it is
// compacted: every base document is rewritten at the current generation,
// then the log is replaced by an empty one.
// ---------------------------------------------------------------------------

namespace {

constexpr off_t kMaxLogBytes = 512 * 1024 * 1024;
constexpr off_t kCompactMinBytes = 4 * 1024 * 1024;
constexpr size_t kCachedDirs = 8;

struct FileId {
  bool present = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool sameFile(const FileId& o) const {
    return present == o.present && dev == o.dev && ino == o.ino && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec &&
           size == o.size;
  }
};

FileId fileIdOf(const std::string& path) {
  FileId id;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return id;
  id.present = true;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return id;
}

std::vector<std::string> arrayFiles(const std::string& dir) {
  DIR* d = ::opendir((dir + "/arrays").c_str());
  if (!d) throw StateError(sysError("cannot list", dir + "/arrays"));
  std::vector<std::string> files;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) files.push_back(n);
  }
  ::closedir(d);
  std::sort(files.begin(), files.end());
  return files;
}

// ---- Differences between two states as log operations ----------------------

// Every field of Array, in its JSON form's order. A field added to Array
// must be added here, or changes to it are not written.
#define SIMARRAY_ARRAY_FIELDS(X)                                                              \
  X(symmId) X(model) X(microcode) X(vcmState) X(knobs) X(savePools) X(devices) X(bcvPairs)    \
  X(snapPairs) X(deviceGroups) X(ports) X(masking) X(loginHistory) X(storageGroups)           \
  X(portGroups) X(initiatorGroups) X(maskingViews) X(deviceLocks)

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsVector<TrackedVector<T>> : std::true_type {};

json fieldOp(const std::string& id, const char* field, json value) {
  return {{"op", "field"}, {"id", id}, {"f", field}, {"v", std::move(value)}};
}

template <typename T>
void diffField(const std::string& id, const char* field, const T& before, const T& after,
               std::vector<json>& ops) {
  if constexpr (!IsVector<T>::value) {
    if (before != after) ops.push_back(fieldOp(id, field, after));
  } else {
    const size_t nb = before.size(), na = after.size();
    if (nb == na) {
      std::vector<size_t> changed;
      for (size_t i = 0; i < na; ++i)
        if (before[i] != after[i]) changed.push_back(i);
      if (changed.empty()) return;
      if (changed.size() > 8 && changed.size() * 4 > na) {
        ops.push_back(fieldOp(id, field, after));
        return;
      }
      for (size_t i : changed)
        ops.push_back({{"op", "el"}, {"id", id}, {"f", field}, {"i", i}, {"v", after[i]}});
      return;
    }
    size_t k = 0;  // first difference
    const size_t common = std::min(nb, na);
    while (k < common && before[k] == after[k]) ++k;
    if (na > nb && k == nb) {
      json added = json::array();
      for (size_t i = nb; i < na; ++i) added.push_back(after[i]);
      ops.push_back({{"op", "push"}, {"id", id}, {"f", field}, {"v", std::move(added)}});
      return;
    }
    if (na + 1 == nb) {
      size_t i = k;
      while (i < na && after[i] == before[i + 1]) ++i;
      if (i == na) {
        ops.push_back({{"op", "erase"}, {"id", id}, {"f", field}, {"i", k}});
        return;
      }
    }
    ops.push_back(fieldOp(id, field, after));
  }
}

// The operation that replaces element `i` of a list: the whole element.
template <typename T>
json elementOp(const std::string& id, const char* field, size_t i, const T&, const T& after) {
  return {{"op", "el"}, {"id", id}, {"f", field}, {"i", i}, {"v", after}};
}

// A storage group's members changed: the members appended, or the members
// that left, instead of the whole group (whose size would make every call
// that changes it cost as much as the group is large). The whole group when
// the change is not one of those.
void applyMembers(StorageGroup& g, const json& op) {
  if (op.contains("push")) {
    for (const auto& d : op.at("push")) g.devices.push_back(d.get<std::string>());
    for (const auto& l : op.at("pushLuns")) g.luns.push_back(l.get<MemberLun>());
  }
  if (op.contains("erase")) {
    const auto list = op.at("erase").get<std::vector<std::string>>();
    const std::unordered_set<std::string> gone(list.begin(), list.end());
    auto leaves = [&](const std::string& d) { return gone.count(d) > 0; };
    g.devices.erase(std::remove_if(g.devices.begin(), g.devices.end(), leaves), g.devices.end());
    g.luns.erase(std::remove_if(g.luns.begin(), g.luns.end(),
                                [&](const MemberLun& l) { return leaves(l.device); }),
                 g.luns.end());
  }
}

json elementOp(const std::string& id, const char* field, size_t i, const StorageGroup& before,
               const StorageGroup& after) {
  json op = {{"op", "members"}, {"id", id}, {"f", field}, {"i", i}};
  if (before.name == after.name && after.devices.size() > before.devices.size() &&
      std::equal(before.devices.begin(), before.devices.end(), after.devices.begin()) &&
      after.luns.size() >= before.luns.size() &&
      std::equal(before.luns.begin(), before.luns.end(), after.luns.begin())) {
    op["push"] = std::vector<std::string>(after.devices.begin() + static_cast<long>(before.devices.size()),
                                          after.devices.end());
    op["pushLuns"] = std::vector<MemberLun>(after.luns.begin() + static_cast<long>(before.luns.size()),
                                            after.luns.end());
  } else if (before.name == after.name && after.devices.size() < before.devices.size()) {
    const std::unordered_set<std::string> stay(after.devices.begin(), after.devices.end());
    std::vector<std::string> gone;
    for (const auto& d : before.devices)
      if (!stay.count(d)) gone.push_back(d);
    op["erase"] = gone;
  } else {
    return elementOp<StorageGroup>(id, field, i, before, after);
  }
  // Only what gives the group exactly as it is now.
  StorageGroup check = before;
  applyMembers(check, op);
  if (check != after) return elementOp<StorageGroup>(id, field, i, before, after);
  return op;
}

// A list of an array: only the elements the call reached for writing are
// compared (see TrackedVector); a list it reached as a whole is compared as
// above.
template <typename T>
void diffField(const std::string& id, const char* field, const TrackedVector<T>& before,
               const TrackedVector<T>& after, std::vector<json>& ops) {
  const auto& m = after.marks();
  if (!m.any) return;
  const std::vector<T>& b = before.vec();
  const std::vector<T>& a = after.vec();
  if (m.whole || b.size() != m.base || a.size() < m.base) {
    diffField(id, field, b, a, ops);
    return;
  }
  std::vector<size_t> changed;
  for (size_t i : m.touched)
    if (b[i] != a[i]) changed.push_back(i);
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (size_t i : changed) ops.push_back(elementOp(id, field, i, b[i], a[i]));
  if (a.size() > b.size()) {
    json added = json::array();
    for (size_t i = b.size(); i < a.size(); ++i) added.push_back(a[i]);
    ops.push_back({{"op", "push"}, {"id", id}, {"f", field}, {"v", std::move(added)}});
  }
}

void diffArray(const Array& before, const Array& after, std::vector<json>& ops) {
  const std::string& id = after.symmId;
#define SIMARRAY_DIFF_FIELD(f) diffField(id, #f, before.f, after.f, ops);
  SIMARRAY_ARRAY_FIELDS(SIMARRAY_DIFF_FIELD)
#undef SIMARRAY_DIFF_FIELD
}

template <typename T>
void clearFieldMarks(T&) {}
template <typename T>
void clearFieldMarks(TrackedVector<T>& list) {
  list.clearMarks();
}

// Forgets what the arrays' lists remember of earlier writes.
void clearMarks(State& s) {
  for (auto& entry : s.arrays) {
    Array& a = entry.second;
#define SIMARRAY_CLEAR_MARKS(f) clearFieldMarks(a.f);
    SIMARRAY_ARRAY_FIELDS(SIMARRAY_CLEAR_MARKS)
#undef SIMARRAY_CLEAR_MARKS
  }
}

void checkArrayId(const std::string& id) {
  if (!safeFileName(id)) throw StateError("array id \"" + id + "\" cannot name a state file");
}

// The operations that turn `before` into `after`; the SAN's parts only when
// `san`, the control state always.
std::vector<json> diffState(const State& before, const State& after, bool san) {
  std::vector<json> ops;
  if (before.control != after.control) ops.push_back({{"op", "control"}, {"v", after.control}});
  if (!san) return ops;
  for (const auto& [id, a] : after.arrays) {
    checkArrayId(id);
    if (a.symmId != id) throw StateError("array \"" + a.symmId + "\" is kept as \"" + id + "\"");
    auto old = before.arrays.find(id);
    if (old == before.arrays.end()) ops.push_back({{"op", "array"}, {"id", id}, {"v", a}});
    else diffArray(old->second, a, ops);
  }
  for (const auto& [id, a] : before.arrays) {
    (void)a;
    if (!after.arrays.count(id)) ops.push_back({{"op", "drop"}, {"id", id}});
  }
  if (before.host != after.host) ops.push_back({{"op", "host"}, {"v", after.host}});
  return ops;
}

// ---- Applying log operations -------------------------------------------------

[[noreturn]] void badRecord(const std::string& what) {
  throw StateError("state log record is malformed: " + what);
}

size_t indexOf(const json& op, size_t size) {
  auto i = op.find("i");
  if (i == op.end() || !i->is_number_unsigned() || i->get<uint64_t>() >= size)
    badRecord("element index out of range");
  return static_cast<size_t>(i->get<uint64_t>());
}

template <typename T>
void applyField(T& target, const std::string& kind, const json& op) {
  if constexpr (!IsVector<T>::value) {
    if (kind != "field") badRecord("\"" + kind + "\" on a single value");
    target = op.at("v").get<T>();
  } else {
    using E = typename T::value_type;
    if (kind == "field") {
      target = op.at("v").get<T>();
    } else if constexpr (!std::is_same_v<T, std::vector<E>>) {
      applyField(target.mutableVec(), kind, op);
    } else if (kind == "el") {
      target[indexOf(op, target.size())] = op.at("v").get<E>();
    } else if (kind == "push") {
      for (const auto& v : op.at("v")) target.push_back(v.get<E>());
    } else if (kind == "erase") {
      target.erase(target.begin() + static_cast<long>(indexOf(op, target.size())));
    } else {
      badRecord("unknown operation \"" + kind + "\"");
    }
  }
}

void applyArrayOp(Array& a, const std::string& kind, const json& op) {
  const std::string field = op.at("f").get<std::string>();
  if (kind == "members") {
    if (field != "storageGroups") badRecord("\"members\" on the array field \"" + field + "\"");
    applyMembers(a.storageGroups[indexOf(op, a.storageGroups.size())], op);
    return;
  }
#define SIMARRAY_APPLY_FIELD(f) \
  if (field == #f) return applyField(a.f, kind, op);
  SIMARRAY_ARRAY_FIELDS(SIMARRAY_APPLY_FIELD)
#undef SIMARRAY_APPLY_FIELD
  badRecord("unknown array field \"" + field + "\"");
}

std::string arrayDoc(const std::string& id) { return "arrays/" + id + ".json"; }

std::atomic<uint64_t> g_stamps{0};

// Notes in `changes` (when given) what an operation applied changed.
void noteChange(SanChanges* changes, const std::string& kind, const json& op) {
  if (!changes) return;
  const uint64_t stamp = ++g_stamps;
  if (kind == "host") {
    changes->host = stamp;
    return;
  }
  const std::string id = op.at("id").get<std::string>();
  if (kind == "array" || kind == "drop") changes->arrays[id] = stamp;
  else changes->fields[id][op.at("f").get<std::string>()] = stamp;
}

// Applies one operation to `s`, unless the base document it changes already
// holds generation `gen` (docGen: generation of each base document read).
// Returns whether it changed the SAN (arrays or host); notes what it changed
// in `changes` when given.
bool applyOp(State& s, const json& op, uint64_t gen, const std::map<std::string, uint64_t>& docGen,
             SanChanges* changes = nullptr) {
  auto holds = [&](const std::string& doc) {
    auto it = docGen.find(doc);
    return it != docGen.end() && it->second >= gen;
  };
  const std::string kind = op.at("op").get<std::string>();
  if (kind == "control") {
    if (!holds("control.json")) s.control = op.at("v").get<Control>();
    return false;
  }
  if (kind == "host") {
    if (holds("host.json")) return false;
    s.host = op.at("v").get<Host>();
    noteChange(changes, kind, op);
    return true;
  }
  const std::string id = op.at("id").get<std::string>();
  if (holds(arrayDoc(id))) return false;
  if (kind == "array") {
    s.arrays[id] = op.at("v").get<Array>();
    noteChange(changes, kind, op);
    return true;
  }
  if (kind == "drop") {
    noteChange(changes, kind, op);
    return s.arrays.erase(id) > 0;
  }
  auto it = s.arrays.find(id);
  // An array whose document a compaction removed before it was killed: the
  // operations before its removal find nothing to change.
  if (it == s.arrays.end()) return false;
  applyArrayOp(it->second, kind, op);
  noteChange(changes, kind, op);
  return true;
}

// ---- The cache -----------------------------------------------------------------

struct Cached {
  bool loaded = false;
  std::map<std::string, FileId> docs;        ///< base documents read, by path under the directory
  std::map<std::string, uint64_t> docGen;    ///< generation each base document holds
  FileId log;                                ///< the log as last read
  off_t logApplied = 0;                      ///< bytes of whole lines applied (header included)
  std::string logHeader;                     ///< the first line of the log applied
  uint64_t gen = 0;                          ///< generation of the state held
  uint64_t baseBytes = 0;                    ///< size of the base documents
  uint64_t sanStamp = 0;                     ///< changes whenever arrays or host change
  State committed;                           ///< the state as of `gen`
  State work;                                ///< equal to `committed` between transactions
  SanChanges changes;                        ///< when each part of `committed` last changed
  uint64_t lastUse = 0;
};

std::mutex g_cacheMu;  // guards g_cache and every transaction of this process
std::map<std::string, std::unique_ptr<Cached>> g_cache;
uint64_t g_useClock = 0;

Cached& cacheFor(const std::string& dir) {
  auto& slot = g_cache[dir];
  if (!slot) slot = std::make_unique<Cached>();
  slot->lastUse = ++g_useClock;
  while (g_cache.size() > kCachedDirs) {
    auto oldest = g_cache.begin();
    for (auto it = g_cache.begin(); it != g_cache.end(); ++it)
      if (it->second->lastUse < oldest->second->lastUse) oldest = it;
    g_cache.erase(oldest);
  }
  return *g_cache[dir];
}

// A new log's first line: its schema version and a name no other log has,
// so that a process that read a log removed since (reset) and made anew,
// perhaps under the same inode number, knows it for another log.
std::string logHeader() {
  static std::atomic<uint64_t> made{0};
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const std::string id = std::to_string(::getpid()) + "-" + std::to_string(ts.tv_sec) + "." +
                         std::to_string(ts.tv_nsec) + "-" + std::to_string(++made);
  return json{{"schemaVersion", kSchemaVersion}, {"stateLog", id}}.dump() + "\n";
}

// The first line of the log (its header), or "" when it has none yet.
std::string firstLogLine(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  char buf[512];
  ssize_t n;
  do {
    n = ::pread(fd, buf, sizeof buf, 0);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::string();
  const std::string text(buf, static_cast<size_t>(n));
  const auto nl = text.find('\n');
  return nl == std::string::npos ? std::string() : text.substr(0, nl + 1);
}

std::string logPath(const std::string& dir) { return dir + "/state.log"; }

// Reads the log from `from` to its end; returns the whole lines' text and
// sets `end` to the offset after the last whole line.
std::string readLogFrom(const std::string& path, off_t from, off_t size, off_t& end) {
  end = from;
  if (size <= from) return std::string();
  if (size > kMaxLogBytes) throw StateError("state log '" + path + "' is too large");
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw StateError(sysError("cannot open", path));
  std::string text(static_cast<size_t>(size - from), '\0');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pread(fd, &text[done], text.size() - done, from + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(done);
  const auto lastNl = text.rfind('\n');
  if (lastNl == std::string::npos) return std::string();
  text.resize(lastNl + 1);
  end = from + static_cast<off_t>(text.size());
  return text;
}

// Applies the log's whole lines from c.logApplied on.
void applyLog(const std::string& dir, Cached& c, const FileId& log) {
  off_t end = c.logApplied;
  const std::string path = logPath(dir);
  std::string text = readLogFrom(path, c.logApplied, log.size, end);
  size_t pos = 0;
  bool sanChanged = false;
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string_view line(text.data() + pos, nl - pos);
    const bool header = c.logApplied == 0 && pos == 0;
    pos = nl + 1;
    json rec = json::parse(line, nullptr, false);
    if (rec.is_discarded() || !rec.is_object()) throw StateError("state log '" + path + "' is not valid JSON");
    if (header) {
      c.logHeader = std::string(line) + "\n";
      auto v = rec.find("schemaVersion");
      if (v == rec.end() || !v->is_number_integer() || v->get<int>() != kSchemaVersion)
        throw StateError("state log '" + path + "' has schema version " +
                         (v == rec.end() ? std::string("(none)") : v->dump()) + ", expected " +
                         std::to_string(kSchemaVersion));
      continue;
    }
    try {
      const uint64_t gen = rec.at("gen").get<uint64_t>();
      for (const auto& op : rec.at("ops")) {
        const bool san = applyOp(c.committed, op, gen, c.docGen, &c.changes);
        applyOp(c.work, op, gen, c.docGen);
        sanChanged = sanChanged || san;
      }
      c.gen = std::max(c.gen, gen);
    } catch (const json::exception& e) {
      throw StateError(std::string("state log '" + path + "' is malformed: ") + e.what());
    }
  }
  c.logApplied = end;
  c.log = log;
  if (sanChanged) c.sanStamp = ++g_stamps;
}

// Reads every base document and the whole log.
void loadAll(const std::string& dir, Cached& c, const std::vector<std::string>& files,
             const FileId& log) {
  c.loaded = false;
  c.docs.clear();
  c.docGen.clear();
  c.committed = State();
  c.gen = 0;
  c.baseBytes = 0;
  try {
    for (const auto& f : files) {
      const std::string rel = "arrays/" + f, path = dir + "/" + rel;
      const FileId id = fileIdOf(path);
      json payload;
      uint64_t gen = 0;
      if (!loadDocument(path, "array", payload, &gen)) continue;
      Array a = payload.get<Array>();
      if (a.symmId + ".json" != f)
        throw StateError("state document 'arrays/" + f + "' holds array " + a.symmId);
      c.docs[rel] = id;
      c.docGen[rel] = gen;
      c.gen = std::max(c.gen, gen);
      c.baseBytes += static_cast<uint64_t>(id.size);
      c.committed.arrays[a.symmId] = std::move(a);
    }
    for (const char* rel : {"host.json", "control.json"}) {
      const std::string path = dir + "/" + rel;
      const FileId id = fileIdOf(path);
      json payload;
      uint64_t gen = 0;
      c.docs[rel] = id;
      if (!loadDocument(path, rel[0] == 'h' ? "host" : "control", payload, &gen)) continue;
      c.docGen[rel] = gen;
      c.gen = std::max(c.gen, gen);
      c.baseBytes += static_cast<uint64_t>(id.size);
      if (rel[0] == 'h') c.committed.host = payload.get<Host>();
      else c.committed.control = payload.get<Control>();
    }
  } catch (const json::exception& e) {
    throw StateError(std::string("simulator state is malformed: ") + e.what());
  }
  c.work = c.committed;
  c.logApplied = 0;
  c.log = FileId();
  if (log.present) applyLog(dir, c, log);
  c.sanStamp = ++g_stamps;
  c.changes = SanChanges();
  c.changes.reloaded = c.sanStamp;
  c.loaded = true;
}

// Brings the cache up to date with the directory; the state lock is held.
void refresh(const std::string& dir, Cached& c) {
  const std::vector<std::string> files = arrayFiles(dir);
  const FileId log = fileIdOf(logPath(dir));
  bool same = c.loaded;
  if (same) {
    size_t arrays = 0;
    for (const auto& [rel, id] : c.docs) arrays += rel.compare(0, 7, "arrays/") == 0;
    same = arrays == files.size();
  }
  for (size_t i = 0; same && i < files.size(); ++i) {
    auto it = c.docs.find("arrays/" + files[i]);
    same = it != c.docs.end() && it->second.sameFile(fileIdOf(dir + "/arrays/" + files[i]));
  }
  for (const char* rel : {"host.json", "control.json"}) {
    if (!same) break;
    auto it = c.docs.find(rel);
    same = it != c.docs.end() && it->second.sameFile(fileIdOf(dir + "/" + rel));
  }
  // The log read so far must still be there, the same file, not shorter.
  if (same && c.log.present)
    same = log.present && log.dev == c.log.dev && log.ino == c.log.ino && log.size >= c.logApplied &&
           (c.logApplied == 0 || firstLogLine(logPath(dir)) == c.logHeader);
  if (same && !c.log.present && c.logApplied != 0) same = false;
  try {
    if (!same) loadAll(dir, c, files, log);
    else if (log.present && log.size > c.logApplied) applyLog(dir, c, log);
    else c.log = log;
  } catch (...) {
    c.loaded = false;
    throw;
  }
}

void writeAll(int fd, const char* data, size_t size, const std::string& path) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw StateError(sysError("cannot append to", path));
    done += static_cast<size_t>(n);
  }
}

// Appends one record; the exclusive lock is held and the cache is current.
void appendRecord(const std::string& dir, Cached& c, const std::string& line) {
  const std::string path = logPath(dir);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw StateError(sysError("cannot open", path));
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw StateError(sysError("cannot read", path));
    off_t at = c.logApplied;
    std::string text;
    if (at == 0) text = c.logHeader = logHeader();
    // A tail after the last whole line is the half-written record of a
    // writer that was killed: it is cut off.
    if (st.st_size != at && ::ftruncate(fd, at) != 0) throw StateError(sysError("cannot truncate", path));
    text += line;
    if (::lseek(fd, at, SEEK_SET) < 0) throw StateError(sysError("cannot seek", path));
    if (atKillPoint("half")) {
      writeAll(fd, text.data(), text.size() / 2, path);
      ::raise(SIGKILL);
    }
    writeAll(fd, text.data(), text.size(), path);
    c.logApplied = at + static_cast<off_t>(text.size());
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  c.log = fileIdOf(path);
}

// Rewrites every base document at the current generation and starts a new
// log. A process killed part way leaves base documents of mixed
// generations and the whole log, from which the state is still read.
void compact(const std::string& dir, Cached& c) {
  const State& s = c.committed;
  const std::vector<std::string> files = arrayFiles(dir);
  for (const auto& [id, a] : s.arrays) {
    checkArrayId(id);
    writeAtomically(dir + "/" + arrayDoc(id), documentText("array", a, c.gen));
  }
  for (const auto& f : files) {
    const std::string id = f.substr(0, f.size() - 5);
    if (!s.arrays.count(id)) ::unlink((dir + "/arrays/" + f).c_str());
  }
  writeAtomically(dir + "/host.json", documentText("host", s.host, c.gen));
  writeAtomically(dir + "/control.json", documentText("control", s.control, c.gen));
  const std::string header = logHeader();
  writeAtomically(logPath(dir), header);
  // The cache now describes the new files.
  c.docs.clear();
  c.docGen.clear();
  c.baseBytes = 0;
  for (const auto& [id, a] : s.arrays) {
    (void)a;
    c.docs[arrayDoc(id)] = fileIdOf(dir + "/" + arrayDoc(id));
    c.docGen[arrayDoc(id)] = c.gen;
    c.baseBytes += static_cast<uint64_t>(c.docs[arrayDoc(id)].size);
  }
  for (const char* rel : {"host.json", "control.json"}) {
    c.docs[rel] = fileIdOf(dir + "/" + rel);
    c.docGen[rel] = c.gen;
    c.baseBytes += static_cast<uint64_t>(c.docs[rel].size);
  }
  c.log = fileIdOf(logPath(dir));
  c.logApplied = static_cast<off_t>(header.size());
  c.logHeader = header;
}

}  // namespace

void Store::update(const std::function<void(State&, std::vector<json>&)>& fn) {
  transact(fn, true);
}

void Store::updateControl(const std::function<void(State&, std::vector<json>&)>& fn) {
  transact(fn, false);
}

// A process may be killed anywhere inside a call. The journal line is
// appended before the change is logged, so the journal never misses a call
// whose counter advanced; a call killed after its line but before its change
// is journalled without its changes, and the next call continues the
// numbering after the journal's last line instead of repeating it.
void Store::transact(const std::function<void(State&, std::vector<json>&)>& fn, bool sanChanged) {
  std::lock_guard<std::mutex> guard(g_cacheMu);
  FileLock lock(dir_ + "/state.lock", LOCK_EX);
  removeStaleTemporaries(dir_);
  removeStaleTemporaries(dir_ + "/arrays");
  Cached& c = cacheFor(dir_);
  refresh(dir_, c);
  const std::string journalPath = dir_ + "/journal.jsonl";
  cutTornJournalLine(journalPath);
  const uint64_t lastSeq = lastJournalSeq(journalPath);
  // The journal's numbering continues from its last line (see above).
  if (lastSeq > c.work.control.journalSeq) c.work.control.journalSeq = lastSeq;
  // From here on the arrays' lists note what the call reaches for writing,
  // and only that is compared with the committed copy.
  clearMarks(c.work);
  std::string line;
  std::vector<json> journal;
  json record;
  bool san = false;
  try {
    fn(c.work, journal);
    std::vector<json> ops = diffState(c.committed, c.work, true);
    const bool sanOps = std::any_of(ops.begin(), ops.end(),
                                    [](const json& op) { return op.at("op") != "control"; });
    if (!sanChanged && sanOps) {
      // Changes to the SAN of a control-only transaction are dropped.
      c.work.arrays = c.committed.arrays;
      c.work.host = c.committed.host;
      ops.erase(std::remove_if(ops.begin(), ops.end(),
                               [](const json& op) { return op.at("op") != "control"; }),
                ops.end());
    }
    if (!ops.empty()) {
      for (const auto& op : ops) san = san || op.at("op") != "control";
      record = json{{"gen", c.gen + 1}, {"ops", std::move(ops)}};
      line = record.dump() + "\n";
    }
  } catch (...) {
    c.work = c.committed;
    clearMarks(c.work);
    throw;
  }
  try {
    if (!journal.empty()) appendJournal(journalPath, journal);
    killPoint("journal");
    if (!line.empty()) {
      appendRecord(dir_, c, line);
      c.gen += 1;
      if (san) c.sanStamp = ++g_stamps;
    }
  } catch (...) {
    c.loaded = false;  // read everything again next time
    throw;
  }
  // The committed copy takes the changed parts, as another process reads them.
  if (!line.empty()) {
    try {
      for (const auto& op : record["ops"]) applyOp(c.committed, op, c.gen, {}, &c.changes);
    } catch (...) {
      c.loaded = false;
      throw;
    }
  }
  killPoint("saved");
  if (c.log.size > kCompactMinBytes && static_cast<uint64_t>(c.log.size) > 2 * c.baseBytes) {
    try {
      compact(dir_, c);
    } catch (...) {
      c.loaded = false;
      throw;
    }
  }
}

State Store::read() const {
  std::lock_guard<std::mutex> guard(g_cacheMu);
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  Cached& c = cacheFor(dir_);
  refresh(dir_, c);
  return c.committed;
}

void Store::view(const std::function<void(const State&, uint64_t)>& fn) const {
  std::lock_guard<std::mutex> guard(g_cacheMu);
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  Cached& c = cacheFor(dir_);
  refresh(dir_, c);
  fn(c.committed, c.sanStamp);
}

void Store::viewChanges(const std::function<void(const State&, const SanChanges&)>& fn) const {
  std::lock_guard<std::mutex> guard(g_cacheMu);
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  Cached& c = cacheFor(dir_);
  refresh(dir_, c);
  c.changes.now = g_stamps.load();
  fn(c.committed, c.changes);
}

std::vector<json> Store::readJournal(size_t limit) const {
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  std::string text;
  std::vector<json> out;
  if (!readFile(dir_ + "/journal.jsonl", text)) return out;
  // A last line without its '\n' is one a killed writer left cut short; the
  // next writer cuts it off, and it is not read.
  const auto whole = text.rfind('\n');
  text.resize(whole == std::string::npos ? 0 : whole + 1);
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty()) continue;
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded()) throw StateError("journal line is not valid JSON");
    out.push_back(std::move(j));
  }
  if (limit && out.size() > limit) out.erase(out.begin(), out.end() - static_cast<long>(limit));
  return out;
}

void Store::clearJournal() {
  FileLock lock(dir_ + "/state.lock", LOCK_EX);
  ::unlink((dir_ + "/journal.jsonl").c_str());
}

void Store::reset() {
  std::lock_guard<std::mutex> guard(g_cacheMu);
  FileLock lock(dir_ + "/state.lock", LOCK_EX);
  for (const auto& f : arrayFiles(dir_)) ::unlink((dir_ + "/arrays/" + f).c_str());
  ::unlink((dir_ + "/host.json").c_str());
  ::unlink((dir_ + "/control.json").c_str());
  ::unlink(logPath(dir_).c_str());
  ::unlink((dir_ + "/journal.jsonl").c_str());
  // The hosts' device nodes go with the SAN they were made for.
  ::unlink((dir_ + "/hostnodes.json").c_str());
  g_cache.erase(dir_);
}

}  // namespace simarray
