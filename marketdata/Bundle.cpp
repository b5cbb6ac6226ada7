/*
 * Picks the resource folder once, when mainBundle first builds its function-local static:
 * VELTO_RESOURCES_DIR when set and non-empty, else the first existing "resources" directory beside
 * the executable or one or two levels up, else the build-time path if defined. Otherwise the
 * folder stays empty and every lookup returns nothing until setResourcePath is called.
 */
#include "marketdata/Bundle.h"

#include <cstdlib>
#include <system_error>

namespace velto {

Bundle::Bundle() {
  if (const char* env = std::getenv("VELTO_RESOURCES_DIR"); env && *env) {
    resources_ = env;
    return;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    for (auto dir : {exe.parent_path() / "resources", exe.parent_path().parent_path() / "resources",
                     exe.parent_path().parent_path().parent_path() / "resources"})
      if (std::filesystem::is_directory(dir, ec)) {
        resources_ = dir;
        return;
      }
  }
#ifdef VELTO_BUILD_RESOURCES_DIR
  resources_ = VELTO_BUILD_RESOURCES_DIR;
#endif
}

Bundle& Bundle::mainBundle() {
  static Bundle bundle;
  return bundle;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& extension) const {
  // A name holding '/' would reach into subfolders, so it is refused.
  if (resources_.empty() || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  auto p = resources_ / (extension.empty() ? name : name + "." + extension);
  std::error_code ec;
  if (!std::filesystem::exists(p, ec)) return std::nullopt;
  return p;
}

}  // namespace velto
