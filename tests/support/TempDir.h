// A fresh directory under the system's temporary directory for one test,
// removed with everything in it when the object goes.
#pragma once

#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace omtest {

class TempDir {
public:
    // The directory is named <prefix>-XXXXXX. When it cannot be made, the
    // test fails and path() is empty.
    explicit TempDir(const std::string& prefix = "om-test") {
        std::string t = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(&t[0]) != nullptr) {
            path_ = t;
        } else {
            ADD_FAILURE() << "no temporary directory " << t;
        }
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` in the directory.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` to `name` in the directory; returns its path.
    std::string write(const std::string& name, const std::string& content) const {
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    // The same, readable by its owner only (mode 0600), as a password file
    // must be.
    std::string writePrivate(const std::string& name, const std::string& content) const {
        write(name, content);
        std::filesystem::permissions(file(name), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        return file(name);
    }

private:
    std::string path_;
};

// The whole of a file ("" when it cannot be read). A /proc file of a
// process that ends while it is read fails the read (ESRCH), which the
// stream reports by throwing: that too is "cannot be read".
inline std::string readFile(const std::string& path) {
    try {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        return "";
    }
}

}  // namespace omtest
