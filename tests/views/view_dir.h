#pragma once
// A temporary working directory with a "views" folder of fixture files; the test runs in it.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace views_test {

class ViewDir {
 public:
  ViewDir() {
    std::string t = (std::filesystem::temp_directory_path() / "views_test.XXXXXX").string();
    root_ = ::mkdtemp(t.data());
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~ViewDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::permissions(root_ / "views", std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  ViewDir(const ViewDir&) = delete;
  ViewDir& operator=(const ViewDir&) = delete;

  /// Writes views/`name` (creating views/ and subfolders as needed).
  void file(const std::string& name, const std::string& text) {
    auto path = root_ / "views" / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  /// Makes views/`name` a directory.
  void dir(const std::string& name) { std::filesystem::create_directories(root_ / "views" / name); }
  /// Makes views/`name` a link to `target`.
  void link(const std::string& name, const std::string& target) {
    std::filesystem::create_directories(root_ / "views");
    std::filesystem::create_symlink(target, root_ / "views" / name);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_, old_;
};

}  // namespace views_test
