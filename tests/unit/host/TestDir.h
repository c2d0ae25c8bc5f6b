// A fresh temporary directory per test, removed afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TestDir {
public:
    TestDir() {
        // mkdtemp replaces the six X characters in place, so the template must be a writable
        // string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "omsohost-test-XXXXXX").string();
        char* p = ::mkdtemp(&tmpl[0]);
        // An empty path_ records that creation failed, and the destructor then removes nothing.
        path_ = p ? p : "";
    }
    ~TestDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::string write(const std::string& name, const std::string& content) const {
        // The temporary stream is destroyed at the end of this statement, so the content is
        // flushed and closed before the path is returned.
        std::ofstream(file(name), std::ios::binary) << content;
        return file(name);
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string path_;
};
