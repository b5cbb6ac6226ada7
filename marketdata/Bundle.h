#pragma once
// The application's resources: a "resources" folder beside the executable
// (the build copies it there), or the folder named by VELTO_RESOURCES_DIR.
#include <filesystem>
#include <optional>
#include <string>

namespace velto {

class Bundle {
 public:
  static Bundle& mainBundle();

  std::filesystem::path resourcePath() const { return resources_; }
  // The resource "name.extension" (extension may be empty), or nothing when missing.
  std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& extension) const;
  void setResourcePath(std::filesystem::path p) { resources_ = std::move(p); }

 private:
  Bundle();
  std::filesystem::path resources_;
};

}  // namespace velto
