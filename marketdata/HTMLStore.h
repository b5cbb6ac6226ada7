#pragma once
// The "HTMLStore" store type: an atomic store kept as one XHTML document.
// Each entity has a table (class = entity name, nextid = next row number),
// each object a row (id = "Entity_n"), each attribute a cell holding a
// <pre> text (binary values inline in an <object data="...">), each
// relationship a cell of "#id" links. Store metadata sits in <meta> elements
// of the head as quoted property-list strings. The whole file is read when
// the store opens and written whole, atomically, on every save.
#include <libxml/tree.h>

#include <map>
#include <memory>

#include "platform/store/PersistentStore.h"

namespace velto::marketdata {

inline constexpr const char* HTMLStoreType = "HTMLStore";
inline constexpr const char* HTMLStoreFileName = "HTMLStore.html";

class HTMLStore final : public store::PersistentStore {
 public:
  static store::Result<std::unique_ptr<HTMLStore>> open(const store::ObjectModel& model,
                                                        const std::filesystem::path& path);
  ~HTMLStore() override;

  std::string type() const override { return HTMLStoreType; }
  std::string identifier() const override;
  void setIdentifier(std::string id);
  const std::filesystem::path& path() const override { return path_; }
  store::Result<std::vector<store::StoreRow>> fetchRows(const store::EntityDescription& entity) override;
  store::Result<std::optional<store::StoreRow>> fetchRow(const store::ObjectID& id) override;
  store::Result<store::ObjectID> newObjectID(const store::EntityDescription& entity) override;
  store::Result<void> save(const store::SaveChanges& changes) override;
  store::Metadata metadata() const override { return metadata_; }
  void setMetadata(store::Metadata m) override { metadata_ = std::move(m); }
  void willRemove() override;

  // Old-style property-list text of a string, always quoted ("a \"b\"").
  static std::string quotePropertyListString(const std::string& s);
  // Reads a quoted or unquoted property-list string, or an array/dictionary kept as its text.
  static std::optional<std::string> parsePropertyListText(std::string_view text);

 private:
  HTMLStore(const store::ObjectModel& model, std::filesystem::path path);
  store::Result<void> load();
  store::Result<void> loadTable(xmlNodePtr table);
  store::Result<void> loadMetadata();
  void updateMetadata(xmlDocPtr doc);
  xmlNodePtr htmlEnvelope(xmlDocPtr doc);
  xmlNodePtr rootElementWithName(xmlDocPtr doc, const char* name);
  store::Result<xmlNodePtr> tableForEntity(xmlDocPtr doc, const store::EntityDescription& entity);
  store::Result<xmlNodePtr> newRowForEntity(const store::EntityDescription& entity, xmlNodePtr table);
  void writeRow(xmlNodePtr row, xmlNodePtr table, const store::StoreRow& values);

  const store::ObjectModel& model_;
  std::filesystem::path path_;
  xmlDocPtr document_ = nullptr;
  mutable std::string identifier_;
  store::Metadata metadata_;
  std::map<store::ObjectID, store::StoreRow> nodes_;
};

// Registers HTMLStore under its type; safe to call more than once.
class HTMLStoreLoader {
 public:
  static void initialize();
};

}  // namespace velto::marketdata
