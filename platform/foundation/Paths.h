#pragma once
// The user's folders per the XDG base-directory rules. Every call reads the
// environment afresh (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME,
// XDG_DOCUMENTS_DIR, XDG_DOWNLOAD_DIR), so tests can point them at temporary folders.
#include <expected>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace velto::paths {

inline constexpr const char* kApplicationFolderName = "VeltoMarketScope";

std::string home();
// "~" and "~/..." become the home folder; other paths are returned unchanged.
std::string expandTilde(const std::string& path);

// $XDG_CONFIG_HOME/VeltoMarketScope (settings and property lists).
std::string configFolder();
// $XDG_DATA_HOME/VeltoMarketScope (application support: stores and the like).
std::string applicationSupportFolder();
// $XDG_CACHE_HOME/VeltoMarketScope.
std::string cachesFolder();
// The user's documents and downloads folders (XDG user dirs, else ~/Documents, ~/Downloads).
std::string documentsFolder();
std::string downloadsFolder();

// Creates the folder and its parents when missing; an existing non-folder is an error.
std::expected<void, IoError> createFolder(const std::string& path);

}  // namespace velto::paths
