// A temporary directory for one test, removed with everything in it.
#pragma once

#include <string>

namespace quelm::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The host path, without a trailing slash.
  const std::string& path() const { return path_; }
  // The directory in DOS form, with a trailing backslash.
  std::string DosDirectory() const;
  // The host path of a file in it.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace quelm::test
