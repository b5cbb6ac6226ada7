#pragma once
// The object-valued settings as plain values, and their archives: each is
// kept as data holding a small XML property list.
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace velto {

struct FontDescription {
  std::string family;
  double pointSize = 0;
  friend bool operator==(const FontDescription&, const FontDescription&) = default;
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
  friend bool operator==(const SortDescriptor&, const SortDescriptor&) = default;
};

// A search method of the search field. Methods compare by friendly name.
struct SearchMethod {
  std::string friendlyName;       // a localisation key for the built-in methods
  std::string searchQueryString;  // "$SearchTerm$" stands for the search text
  std::string handler;            // name of the delegate operation that performs it

  static SearchMethod searchAllArticlesMethod();
  static SearchMethod searchCurrentWebPageMethod();
  static std::vector<SearchMethod> builtInSearchMethods();
  // From a plug-in description: "FriendlyName" and "SearchQueryString".
  static SearchMethod initWithDictionary(const PlistDictionary& description);

  friend bool operator==(const SearchMethod& a, const SearchMethod& b) { return a.friendlyName == b.friendlyName; }
};

namespace archive {

PlistData encode(const FontDescription& font);
PlistData encode(const std::vector<SortDescriptor>& descriptors);
PlistData encode(const SearchMethod& method);

// Nothing when the value is no data or does not hold what is asked for.
std::optional<FontDescription> decodeFont(const PropertyListValue& value);
std::optional<std::vector<SortDescriptor>> decodeSortDescriptors(const PropertyListValue& value);
std::optional<SearchMethod> decodeSearchMethod(const PropertyListValue& value);

}  // namespace archive

}  // namespace velto
