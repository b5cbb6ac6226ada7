/*
 * Creates the reader's search methods, and archives fonts, sort descriptors and search methods as
 * serialized property-list bytes and back. Encoders build a dictionary or array, serialize it and
 * copy the text into a byte buffer. Decoders require a data value, parse it, then check every
 * expected field, giving nothing on any failure.
 */
#include "VeltoMarketScope/PreferenceValues.h"

namespace velto {

SearchMethod SearchMethod::searchAllArticlesMethod() {
  // Built-in methods have an empty query string and a handler name with no trailing colon, unlike
  // dictionary-made ones.
  return {"Search all articles", "", "performAllArticlesSearch"};
}

SearchMethod SearchMethod::searchCurrentWebPageMethod() {
  return {"Search current web page", "", "performWebPageSearch"};
}

std::vector<SearchMethod> SearchMethod::builtInSearchMethods() {
  return {searchAllArticlesMethod(), searchCurrentWebPageMethod()};
}

SearchMethod SearchMethod::initWithDictionary(const PlistDictionary& description) {
  SearchMethod m;
  // The handler is fixed whatever the dictionary holds. A missing or non-string "FriendlyName" or
  // "SearchQueryString" leaves that field empty. These capitalised keys differ from the lowercase
  // ones used by the archive.
  m.handler = "performWebSearch:";
  if (auto it = description.find("FriendlyName"); it != description.end() && it->second.string())
    m.friendlyName = *it->second.string();
  if (auto it = description.find("SearchQueryString"); it != description.end() && it->second.string())
    m.searchQueryString = *it->second.string();
  return m;
}

namespace archive {

namespace {

PlistData toData(const PropertyListValue& v) {
  auto text = PropertyList::serialize(v);
  return PlistData(text.begin(), text.end());
}

std::optional<PropertyListValue> fromData(const PropertyListValue& value) {
  auto* data = value.data();
  if (!data) return std::nullopt;
  auto parsed = PropertyList::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

const std::string* stringAt(const PropertyListValue& dict, const char* key) {
  auto* v = dict.find(key);
  // Null when the key is absent or its value is not a string.
  return v ? v->string() : nullptr;
}

}  // namespace

PlistData encode(const FontDescription& font) {
  return toData(PlistDictionary{{"family", font.family}, {"size", font.pointSize}});
}

PlistData encode(const std::vector<SortDescriptor>& descriptors) {
  PlistArray list;
  for (auto& d : descriptors) {
    PlistDictionary entry;
    entry.insert_or_assign("key", d.key);
    entry.insert_or_assign("ascending", d.ascending);
    list.emplace_back(std::move(entry));
  }
  return toData(list);
}

PlistData encode(const SearchMethod& method) {
  return toData(PlistDictionary{{"friendlyName", method.friendlyName},
                                {"searchQueryString", method.searchQueryString},
                                {"handler", method.handler}});
}

std::optional<FontDescription> decodeFont(const PropertyListValue& value) {
  auto v = fromData(value);
  if (!v) return std::nullopt;
  auto* family = stringAt(*v, "family");
  auto* size = v->find("size");
  // A missing family, a missing size or a non-numeric size rejects the whole font.
  if (!family || !size || !size->isNumber()) return std::nullopt;
  return FontDescription{*family, size->realValue()};
}

std::optional<std::vector<SortDescriptor>> decodeSortDescriptors(const PropertyListValue& value) {
  auto v = fromData(value);
  if (!v || !v->array()) return std::nullopt;
  std::vector<SortDescriptor> out;
  for (auto& e : *v->array()) {
    auto* key = stringAt(e, "key");
    auto* ascending = e.find("ascending");
    // One bad entry rejects the whole list, while an empty array decodes to an empty list.
    if (!key || !ascending || !ascending->isNumber()) return std::nullopt;
    out.push_back({*key, ascending->boolValue()});
  }
  return out;
}

std::optional<SearchMethod> decodeSearchMethod(const PropertyListValue& value) {
  auto v = fromData(value);
  if (!v) return std::nullopt;
  auto* name = stringAt(*v, "friendlyName");
  auto* query = stringAt(*v, "searchQueryString");
  auto* handler = stringAt(*v, "handler");
  // All three strings must be present, though empty strings are accepted.
  if (!name || !query || !handler) return std::nullopt;
  return SearchMethod{*name, *query, *handler};
}

}  // namespace archive

}  // namespace velto
