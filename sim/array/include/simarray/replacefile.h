// Writing a file whole by rename, for every file the simulators and tools
// replace (the SAN's state documents, smis-sim's port file): a reader sees
// the old text or the new one, never a part.
#pragma once

#include <stdexcept>
#include <string>

namespace simarray {

/** A file could not be replaced: the text names the path and why. */
class ReplaceFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/** Why `path` may not be replaced by a rename ("" when it may): only a
 *  regular file or a path where nothing is may be; a directory, a device, a
 *  FIFO, a socket or a symbolic link is left as it is. */
std::string whyNotReplaceable(const std::string& path);

/** Replaces the file at `path` with `text`: writes a temporary file with a
 *  unique name in the same directory ("<path>.tmp.<pid>.<six characters>",
 *  created exclusively, so never through a link someone placed there) and
 *  renames it onto `path`, after checking again that `path` may be
 *  replaced. `durable` adds an fsync before the rename; `mode` is the new
 *  file's permission bits, less the umask. Throws ReplaceFileError, leaving no temporary
 *  file and the path as it was. */
void replaceFileWhole(const std::string& path, const std::string& text, bool durable = false, unsigned mode = 0644);

/** Whether `name` (a file name, no directory) is one of replaceFileWhole's
 *  temporary files; `pid` is then the process that made it. */
bool isReplaceTemporary(const std::string& name, long& pid);

}  // namespace simarray
