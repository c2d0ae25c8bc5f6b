#include "simarray/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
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

// Temporary files are named "<document>.tmp.<pid>" and exist only while
// their writer holds the exclusive state lock. A writer killed between
// creating one and renaming it leaves it behind: under the lock, one whose
// process is gone is removed.
void removeStaleTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    const auto mark = n.rfind(".tmp.");
    if (mark == std::string::npos || mark + 5 >= n.size()) continue;
    const std::string digits = n.substr(mark + 5);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(digits.c_str()));
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH)) stale.push_back(dir + "/" + n);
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

// Reads one versioned document and returns its payload under `key`.
bool loadDocument(const std::string& path, const char* key, json& payload) {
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
  payload = *p;
  return true;
}

std::string documentText(const char* key, const json& payload) {
  json doc = {{"schemaVersion", kSchemaVersion}, {key, payload}};
  return doc.dump(1) + "\n";
}

// Parsed array documents kept per process, reused while the file on disk is
// the one they were read from. Writers replace files by rename, so a changed
// document always has a new identity.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtimeSec == o.mtimeSec &&
           mtimeNsec == o.mtimeNsec && ctimeSec == o.ctimeSec && ctimeNsec == o.ctimeNsec;
  }
};

bool fileId(const std::string& path, FileId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtimeSec = st.st_mtim.tv_sec;
  id.mtimeNsec = st.st_mtim.tv_nsec;
  id.ctimeSec = st.st_ctim.tv_sec;
  id.ctimeNsec = st.st_ctim.tv_nsec;
  return true;
}

struct CachedArray {
  FileId id;
  Array array;
};

std::mutex g_cacheMu;
std::map<std::string, CachedArray> g_arrayCache;

bool cachedArray(const std::string& path, Array& out) {
  FileId id;
  if (!fileId(path, id)) return false;
  std::lock_guard<std::mutex> lk(g_cacheMu);
  auto it = g_arrayCache.find(path);
  if (it == g_arrayCache.end() || !(it->second.id == id)) return false;
  out = it->second.array;
  return true;
}

void rememberArray(const std::string& path, const Array& array) {
  FileId id;
  if (!fileId(path, id)) return;
  std::lock_guard<std::mutex> lk(g_cacheMu);
  g_arrayCache[path] = CachedArray{id, array};
}

bool safeFileName(const std::string& symmId) {
  if (symmId.empty() || symmId.size() > 32) return false;
  for (char c : symmId)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// Fault knob for crash tests: SYMSIM_KILL_AT names a point of a state
// transaction ("journal": the journal line is appended, the documents not yet
// written; "saved": both done, the lock still held) at which the process
// kills itself with SIGKILL, as a kill -9 arriving there would.
void killPoint(const char* point) {
  const char* at = std::getenv("SYMSIM_KILL_AT");
  if (at != nullptr && std::strcmp(at, point) == 0) ::raise(SIGKILL);
}

}  // namespace

void writeAtomically(const std::string& path, const std::string& text, bool durable) {
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw StateError(sysError("cannot write", tmp));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      throw StateError(sysError("cannot write", tmp));
    }
    done += static_cast<size_t>(n);
  }
  if ((durable && ::fsync(fd) != 0) || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    throw StateError(sysError("cannot flush", tmp));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw StateError(sysError("cannot rename into", path));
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

State Store::loadLocked() const {
  State s;
  DIR* d = ::opendir((dir_ + "/arrays").c_str());
  if (!d) throw StateError(sysError("cannot list", dir_ + "/arrays"));
  std::vector<std::string> files;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) files.push_back(n);
  }
  ::closedir(d);
  try {
    for (const auto& f : files) {
      const std::string path = dir_ + "/arrays/" + f;
      Array a;
      if (!cachedArray(path, a)) {
        json payload;
        if (!loadDocument(path, "array", payload)) continue;
        a = payload.get<Array>();
        if (a.symmId + ".json" != f)
          throw StateError("state document 'arrays/" + f + "' holds array " + a.symmId);
        rememberArray(path, a);
      }
      s.arrays[a.symmId] = std::move(a);
    }
    json payload;
    if (loadDocument(dir_ + "/host.json", "host", payload)) s.host = payload.get<Host>();
    if (loadDocument(dir_ + "/control.json", "control", payload))
      s.control = payload.get<Control>();
  } catch (const json::exception& e) {
    throw StateError(std::string("simulator state is malformed: ") + e.what());
  }
  return s;
}

void Store::saveLocked(const State& before, const State& after, bool sanChanged) {
  if (json(before.control) != json(after.control))
    writeAtomically(dir_ + "/control.json", documentText("control", after.control), false);
  if (!sanChanged) return;
  for (const auto& [id, a] : after.arrays) {
    if (!safeFileName(id)) throw StateError("array id \"" + id + "\" cannot name a state file");
    json now = a;
    auto old = before.arrays.find(id);
    if (old != before.arrays.end() && json(old->second) == now) continue;
    std::string path = dir_ + "/arrays/" + id + ".json";
    writeAtomically(path, documentText("array", now));
    rememberArray(path, a);
  }
  for (const auto& [id, a] : before.arrays) {
    (void)a;
    if (!after.arrays.count(id)) ::unlink((dir_ + "/arrays/" + id + ".json").c_str());
  }
  if (json(before.host) != json(after.host))
    writeAtomically(dir_ + "/host.json", documentText("host", after.host));
}

void Store::update(const std::function<void(State&, std::vector<json>&)>& fn) {
  transact(fn, true);
}

void Store::updateControl(const std::function<void(State&, std::vector<json>&)>& fn) {
  transact(fn, false);
}

// A process may be killed anywhere inside a call. The journal line is
// appended before the documents are written, so the journal never misses a
// call whose counter advanced; a call killed after its line but before its
// documents is journalled without its changes, and the next call continues
// the numbering after the journal's last line instead of repeating it.
void Store::transact(const std::function<void(State&, std::vector<json>&)>& fn, bool sanChanged) {
  FileLock lock(dir_ + "/state.lock", LOCK_EX);
  removeStaleTemporaries(dir_);
  removeStaleTemporaries(dir_ + "/arrays");
  State before = loadLocked();
  const std::string journalPath = dir_ + "/journal.jsonl";
  const uint64_t lastSeq = lastJournalSeq(journalPath);
  if (lastSeq > before.control.journalSeq) before.control.journalSeq = lastSeq;
  State after = before;
  std::vector<json> journal;
  fn(after, journal);
  if (!journal.empty()) appendJournal(journalPath, journal);
  killPoint("journal");
  saveLocked(before, after, sanChanged);
  killPoint("saved");
}

State Store::read() const {
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  return loadLocked();
}

std::vector<json> Store::readJournal(size_t limit) const {
  FileLock lock(dir_ + "/state.lock", LOCK_SH);
  std::string text;
  std::vector<json> out;
  if (!readFile(dir_ + "/journal.jsonl", text)) return out;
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
  // The hosts' device nodes go with the SAN they were made for.
  ::unlink((dir_ + "/hostnodes.json").c_str());
}

void Store::reset() {
  FileLock lock(dir_ + "/state.lock", LOCK_EX);
  State before = loadLocked();
  for (const auto& [id, a] : before.arrays) {
    (void)a;
    ::unlink((dir_ + "/arrays/" + id + ".json").c_str());
  }
  ::unlink((dir_ + "/host.json").c_str());
  ::unlink((dir_ + "/control.json").c_str());
  ::unlink((dir_ + "/journal.jsonl").c_str());
  // The hosts' device nodes go with the SAN they were made for.
  ::unlink((dir_ + "/hostnodes.json").c_str());
}

}  // namespace simarray
