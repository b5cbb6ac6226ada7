#pragma once
// The "sqlite" store type: one table per entity, named after it, with the
// row number in Z_PK, one column per attribute and a foreign-key column per
// to-one relationship (to-many relationships are read through their to-one
// inverse). The table Z_METADATA keeps the store's identifier and the model
// version it was written with. Opening migrates additively: missing tables
// and columns are added; a store from a newer model is refused.
#include <sqlite3.h>

#include <map>
#include <memory>

#include "platform/store/PersistentStore.h"

namespace velto::store {

class SQLiteStore final : public PersistentStore {
 public:
  static Result<std::unique_ptr<SQLiteStore>> open(const ObjectModel& model, const std::filesystem::path& path,
                                                   const StoreOptions& options);
  ~SQLiteStore() override;

  std::string type() const override { return SQLiteStoreType; }
  std::string identifier() const override { return identifier_; }
  const std::filesystem::path& path() const override { return path_; }
  Result<std::vector<StoreRow>> fetchRows(const EntityDescription& entity) override;
  Result<std::optional<StoreRow>> fetchRow(const ObjectID& id) override;
  Result<ObjectID> newObjectID(const EntityDescription& entity) override;
  Result<std::vector<ObjectID>> newObjectIDs(const EntityDescription& entity, std::size_t count) override;
  Result<void> save(const SaveChanges& changes) override;
  Metadata metadata() const override { return metadata_; }
  void setMetadata(Metadata m) override;
  void willRemove() override;

  // The model version the file was written with before this open (0 for a new file).
  int storedVersion() const { return storedVersion_; }
  sqlite3* handle() const { return db_; }
  // The pragma's current value as text ("delete" for journal_mode).
  std::string pragma(const std::string& name) const;

 private:
  SQLiteStore(const ObjectModel& model, std::filesystem::path path);
  Result<void> migrate(const StoreOptions& options);
  Result<void> exec(const std::string& sql);
  StoreError sqlError(const std::string& what) const;
  Result<std::vector<StoreRow>> readRows(const EntityDescription& entity, const std::string& where, std::int64_t pk);
  Result<sqlite3_stmt*> cached(const std::string& sql);

  const ObjectModel& model_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  std::string identifier_;
  int storedVersion_ = 0;
  Metadata metadata_;
  std::map<std::string, sqlite3_stmt*> statements_;
  std::map<std::string, std::int64_t> handedOut_;
  struct WriteShape {
    std::string insertSQL, updateSQL;
    std::vector<const AttributeDescription*> attributes;
    std::vector<const RelationshipDescription*> toOne;
  };
  const WriteShape& writeShape(const EntityDescription& entity);
  std::map<std::string, WriteShape> shapes_;
};

// Quotes an SQL identifier ("name" with inner quotes doubled).
std::string quoteIdentifier(std::string_view name);

}  // namespace velto::store
