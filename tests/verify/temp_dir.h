#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tavrel::verify::testing_files {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TempDir {
  public:
    explicit TempDir(const char* prefix) {
        std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = templ;
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace tavrel::verify::testing_files
