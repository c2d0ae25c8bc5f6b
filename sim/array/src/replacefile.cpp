#include "simarray/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace simarray {
namespace {

std::string because(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + std::strerror(error);
}

const char* kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a regular file";
}

// Removes the temporary file on every way out but the rename.
struct Temporary {
  std::string path;
  int fd = -1;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace

std::string whyNotReplaceable(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return "";
    return because("cannot look at", path, errno);
  }
  if (S_ISREG(st.st_mode)) return "";
  return path + " is " + kindOf(st.st_mode) + ", not a regular file: it is left as it is";
}

void replaceFileWhole(const std::string& path, const std::string& text, bool durable, unsigned mode) {
  std::string why = whyNotReplaceable(path);
  if (!why.empty()) throw ReplaceFileError(why);
  Temporary tmp;
  // A new name each try, created with O_EXCL | O_NOFOLLOW: a name that
  // exists, a link included, is never opened; the mode as the umask leaves it.
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && tmp.fd < 0 && error == EEXIST; ++attempt) {
    std::string name = path + ".tmp." + std::to_string(::getpid()) + ".";
    for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
    tmp.fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    if (tmp.fd >= 0) tmp.path = name;
    else error = errno;
  }
  if (tmp.fd < 0) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    throw ReplaceFileError(because("cannot write " + path + ": cannot make a file in", dir, error));
  }
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(tmp.fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw ReplaceFileError(because("cannot write", tmp.path, n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(tmp.fd) != 0) throw ReplaceFileError(because("cannot flush", tmp.path, errno));
  const int fd = tmp.fd;
  tmp.fd = -1;
  if (::close(fd) != 0) throw ReplaceFileError(because("cannot flush", tmp.path, errno));
  // Checked again just before: something put at the path since is kept.
  why = whyNotReplaceable(path);
  if (!why.empty()) throw ReplaceFileError(why);
  if (::rename(tmp.path.c_str(), path.c_str()) != 0) throw ReplaceFileError(because("cannot rename into", path, errno));
  tmp.path.clear();
}

bool isReplaceTemporary(const std::string& name, long& pid) {
  const auto mark = name.rfind(".tmp.");
  if (mark == std::string::npos) return false;
  std::string rest = name.substr(mark + 5);
  // "<pid>.<six characters>"; "<pid>" alone is an older writer's name.
  const auto dot = rest.find('.');
  if (dot != std::string::npos) {
    if (rest.size() - dot - 1 != 6) return false;
    rest.erase(dot);
  }
  if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos) return false;
  pid = std::atol(rest.c_str());
  return pid > 0;
}

}  // namespace simarray
