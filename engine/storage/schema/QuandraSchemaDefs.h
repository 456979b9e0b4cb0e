// A table's schema: column, index, constraint and sequence definitions, their
// collections and lookups, the record layout the column definitions compute,
// and the byte form every table stream embeds.
//
// Names are at most 255 bytes (they are written behind a length byte); a
// longer name is refused when it is set, so nothing that could not be written
// back ever gets into a definition. Lookups by name compare the upper-cased
// forms (QuandraSameName).
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "classlib/Classes.h"
#include "classlib/Lists.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"

inline constexpr int32_t QuandraMaxNameLength = 255;

// The form names are compared in: upper-cased by the fixed Unicode rules.
std::string QuandraNameKey(std::string_view name);
bool QuandraSameName(std::string_view a, std::string_view b);

// ---------------------------------------------------------------------------
// Definitions

// A dynamic_cast that checks the exact class first: definitions are copied
// often, and nearly always between collections of one class.
template <class T, class U>
const T* QuandraDefCast(const U* p) {
  if (p && typeid(*p) == typeid(T)) return static_cast<const T*>(p);
  return dynamic_cast<const T*>(p);
}

class TQuandraMetaObjectDef {
 public:
  TQuandraMetaObjectDef() = default;
  virtual ~TQuandraMetaObjectDef() = default;
  TQuandraMetaObjectDef(const TQuandraMetaObjectDef&) = delete;
  TQuandraMetaObjectDef& operator=(const TQuandraMetaObjectDef&) = delete;

  // Copying and storing a definition. Assign copies every field the other
  // definition has in common with this one (name and ID at least).
  virtual void Assign(const TQuandraMetaObjectDef& other);
  // Stream header: name length (1 byte), the name's bytes, object ID (int32).
  virtual void LoadFromStream(classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream) const;

  // Raises when the definition holds something its stream form cannot carry;
  // collections call it for every item before they write their first byte.
  virtual void CheckWritable() const {}

  const std::string& Name() const { return name_; }
  // More than 255 bytes raises 10173.
  void SetName(std::string_view name);
  int32_t ObjectID() const { return objectID_; }
  void SetObjectID(int32_t id) { objectID_ = id; }

 private:
  std::string name_;
  int32_t objectID_ = -1;
};

// One sequence: an auto-increment column's counter.
class TQuandraSequenceDef : public TQuandraMetaObjectDef {
 public:
  void Assign(const TQuandraMetaObjectDef& other) override;
  // Header, data type (1 byte), minimum, maximum, current value, increment
  // (int64 each), cycled (1 byte).
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

  // Current value + increment becomes the current value and is returned. Past
  // the maximum (or, with a negative increment, below the minimum; also when
  // the sum leaves 64 bits) a cycled sequence restarts at the minimum (at the
  // maximum going down); otherwise 30009 is raised and nothing changes. A
  // restart that still lands outside minimum..maximum raises as well.
  virtual int64_t NextValue();

  uint8_t DataType() const { return dataType_; }
  void SetDataType(uint8_t t) { dataType_ = t; }
  int64_t Minimum() const { return minimum_; }
  void SetMinimum(int64_t v) { minimum_ = v; }
  int64_t Maximum() const { return maximum_; }
  void SetMaximum(int64_t v) { maximum_ = v; }
  int64_t CurrentValue() const { return current_; }
  void SetCurrentValue(int64_t v) { current_ = v; }
  int64_t Increment() const { return increment_; }
  void SetIncrement(int64_t v) { increment_ = v; }
  bool Cycled() const { return cycled_; }
  void SetCycled(bool v) { cycled_ = v; }

 private:
  uint8_t dataType_ = 11;
  int64_t minimum_ = 0;
  int64_t maximum_ = 4294967295LL;
  int64_t current_ = 0;
  int64_t increment_ = 1;
  bool cycled_ = true;
};

// One column.
class TQuandraFieldDef : public TQuandraMetaObjectDef {
 public:
  static constexpr int32_t kDefaultBlobBlockSize = 102400;
  // A memory record holds variable texts and BLOBs by a 6-byte reference.
  static constexpr int32_t kMemoryReferenceSize = 6;

  void Assign(const TQuandraMetaObjectDef& other) override;
  // Header, base type, advanced type, size; BLOB settings for base types
  // 18..20; auto-increment settings for advanced types 12..19, otherwise the
  // default value's own stream form.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

  // Sets both types and the size and recomputes the two sizes. An advanced
  // type without a base type raises 30007; a negative size for a type that
  // uses it (texts, Bytes, VarBytes) raises 10239.
  void SetFieldType(TQuandraFieldType fieldType, int32_t size);

  TQuandraDataType DataType() const { return dataType_; }
  TQuandraFieldType FieldType() const { return fieldType_; }
  int32_t Size() const { return size_; }
  // GetValueSize of the base type and size; 0 while untyped.
  int32_t DataSize() const { return dataSize_; }
  // The data size, or 6 for variable texts and the BLOB group.
  int32_t MemoryDataSize() const { return memoryDataSize_; }
  // Set by TQuandraFieldDefs::CalculateLayout.
  int32_t DataOffset() const { return dataOffset_; }
  int32_t MemoryOffset() const { return memoryOffset_; }

  // Owned; NULL when the column has no default.
  TQuandraVariant& DefaultValue() { return defaultValue_; }
  const TQuandraVariant& DefaultValue() const { return defaultValue_; }

  TQuandraCompressionAlgorithm CompressionAlgorithm() const { return compressionAlgorithm_; }
  void SetCompressionAlgorithm(TQuandraCompressionAlgorithm a) { compressionAlgorithm_ = a; }
  uint8_t CompressionMode() const { return compressionMode_; }
  void SetCompressionMode(uint8_t m) { compressionMode_ = m; }
  int32_t BlobBlockSize() const { return blobBlockSize_; }
  void SetBlobBlockSize(int32_t s) { blobBlockSize_ = s; }

  int32_t SequenceID() const { return sequenceID_; }
  void SetSequenceID(int32_t id) { sequenceID_ = id; }
  int64_t AutoIncIncrement() const { return autoIncIncrement_; }
  void SetAutoIncIncrement(int64_t v) { autoIncIncrement_ = v; }
  int64_t AutoIncInitialValue() const { return autoIncInitial_; }
  void SetAutoIncInitialValue(int64_t v) { autoIncInitial_ = v; }
  // The bounds as given and as written to streams.
  int64_t StoredAutoIncMinimum() const { return autoIncMinimum_; }
  int64_t StoredAutoIncMaximum() const { return autoIncMaximum_; }
  void SetAutoIncMinimum(int64_t v) { autoIncMinimum_ = v; }
  void SetAutoIncMaximum(int64_t v) { autoIncMaximum_ = v; }
  // The bounds narrowed to what the column can hold, so that a sequence made
  // from them stops (or cycles) before a value would be cut to the column's
  // width and repeat an earlier one. Sequences take these.
  int64_t AutoIncMinimum() const;
  int64_t AutoIncMaximum() const;
  bool AutoIncCycled() const { return autoIncCycled_; }
  void SetAutoIncCycled(bool v) { autoIncCycled_ = v; }

  // Set by the owning collection; the stream forms do not depend on it.
  double FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(double v) { formatVersion_ = v; }

  // The values an auto-increment column of this type can hold; false for a
  // type that is not auto-increment.
  static bool AutoIncValueRange(TQuandraFieldType fieldType, int64_t& lowest, int64_t& highest);

 private:
  friend class TQuandraFieldDefs;
  void CalculateSizes();

  TQuandraDataType dataType_ = TQuandraDataType::Unknown;
  TQuandraFieldType fieldType_ = TQuandraFieldType::Unknown;
  int32_t size_ = 0;
  int32_t dataSize_ = 0;
  int32_t memoryDataSize_ = 0;
  int32_t dataOffset_ = 0;
  int32_t memoryOffset_ = 0;
  TQuandraVariant defaultValue_;
  TQuandraCompressionAlgorithm compressionAlgorithm_ = TQuandraCompressionAlgorithm::None;
  uint8_t compressionMode_ = 0;
  int32_t blobBlockSize_ = kDefaultBlobBlockSize;
  int32_t sequenceID_ = -1;
  int64_t autoIncIncrement_ = 1;
  int64_t autoIncInitial_ = 0;
  int64_t autoIncMinimum_ = 0;
  int64_t autoIncMaximum_ = INT64_MAX;
  bool autoIncCycled_ = false;
  double formatVersion_ = 0.0;
};

// One column of an index.
class TQuandraIndexColumn {
 public:
  TQuandraIndexColumn() = default;
  // The name is checked as by SetName.
  TQuandraIndexColumn(std::string_view name, bool descending, bool caseInsensitive);

  const std::string& Name() const { return name_; }
  // An empty name or one of more than 255 bytes raises 10174.
  void SetName(std::string_view name);
  bool Descending() const { return descending_; }
  void SetDescending(bool v) { descending_ = v; }
  bool CaseInsensitive() const { return caseInsensitive_; }
  void SetCaseInsensitive(bool v) { caseInsensitive_ = v; }

 private:
  std::string name_;
  bool descending_ = false;
  bool caseInsensitive_ = false;
};

// One index.
class TQuandraIndexDef : public TQuandraMetaObjectDef {
 public:
  void Assign(const TQuandraMetaObjectDef& other) override;
  // Header, kind, unique, primary (1 byte each), column count, root page
  // (int32 each), then per column: name length, name, descending, case flag.
  // Loading clears the temporary flag.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;
  // A column still without a name (after SetColumnCount) raises 10196.
  void CheckWritable() const override;

  int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
  // An index outside the columns raises 10697.
  TQuandraIndexColumn& GetColumn(int32_t index);
  const TQuandraIndexColumn& GetColumn(int32_t index) const;
  // Grows with new unnamed columns or frees the surplus from the end.
  void SetColumnCount(int32_t count);
  TQuandraIndexColumn& AddColumn(std::string_view name, bool descending = false, bool caseInsensitive = false);

  bool Unique() const { return unique_; }
  void SetUnique(bool v) { unique_ = v; }
  bool Primary() const { return primary_; }
  void SetPrimary(bool v) { primary_ = v; }
  int32_t RootPage() const { return rootPage_; }
  void SetRootPage(int32_t p) { rootPage_ = p; }
  // Temporary index definitions are never written to a stream.
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool v) { temporary_ = v; }

 private:
  uint8_t indexKind_ = 0;
  std::vector<TQuandraIndexColumn> columns_;
  bool unique_ = false;
  bool primary_ = false;
  int32_t rootPage_ = -1;
  bool temporary_ = false;
};

enum class TQuandraConstraintKind : uint8_t {
  PrimaryKey = 0,
  ForeignKey = 1,
  Unique = 2,
  NotNull = 3,
  Check = 4,
  ForeignKeyAction = 5,
};

class TQuandraConstraintDef : public TQuandraMetaObjectDef {
 public:
  TQuandraConstraintKind Kind() const { return kind_; }

 protected:
  explicit TQuandraConstraintDef(TQuandraConstraintKind kind) : kind_(kind) {}

 private:
  TQuandraConstraintKind kind_;
};

// A column of a UNIQUE, PRIMARY KEY or foreign-key constraint: its name and
// the column's object ID (filled when the constraint is resolved).
struct TQuandraConstraintColumn {
  std::string Name;
  int32_t ObjectID = -1;
};

class TQuandraConstraintColumns {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // An index outside the list raises 10698.
  const TQuandraConstraintColumn& Get(int32_t index) const;
  // More than 255 bytes raises 10191.
  void Add(std::string_view name, int32_t objectID = -1);
  void SetObjectID(int32_t index, int32_t objectID);
  void Clear() { items_.clear(); }
  void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }

 private:
  std::vector<TQuandraConstraintColumn> items_;
};

// The kinds that name their table, a partner and a target (the column of a
// NOT NULL or CHECK, the index of a UNIQUE or PRIMARY KEY), each with an ID.
class TQuandraConstraintDefReferences : public TQuandraConstraintDef {
 public:
  void Assign(const TQuandraMetaObjectDef& other) override;

  const std::string& TableName() const { return tableName_; }
  int32_t TableID() const { return tableID_; }
  const std::string& PartnerName() const { return partnerName_; }
  int32_t PartnerID() const { return partnerID_; }
  const std::string& TargetName() const { return targetName_; }
  int32_t TargetID() const { return targetID_; }
  // A name longer than the kind's stream form can carry raises 10190.
  void SetTableName(std::string_view name);
  void SetPartnerName(std::string_view name);
  void SetTargetName(std::string_view name);
  void SetTableID(int32_t id) { tableID_ = id; }
  void SetPartnerID(int32_t id) { partnerID_ = id; }
  void SetTargetID(int32_t id) { targetID_ = id; }

  // 254 for NOT NULL and CHECK, whose form counts the length byte in one byte.
  int32_t MaxReferenceNameLength() const { return maxNameLength_; }

 protected:
  TQuandraConstraintDefReferences(TQuandraConstraintKind kind, int32_t maxNameLength)
      : TQuandraConstraintDef(kind), maxNameLength_(maxNameLength) {}

 private:
  std::string CheckedName(std::string_view name) const;

  int32_t maxNameLength_;
  std::string tableName_, partnerName_, targetName_;
  int32_t tableID_ = -1, partnerID_ = -1, targetID_ = -1;
};

class TQuandraConstraintDefNotNull : public TQuandraConstraintDefReferences {
 public:
  TQuandraConstraintDefNotNull() : TQuandraConstraintDefReferences(TQuandraConstraintKind::NotNull, 254) {}
  // Header, the three IDs, then each name as (length + 1) in one byte and the
  // name's length byte and bytes.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;
};

class TQuandraConstraintDefCheck : public TQuandraConstraintDefReferences {
 public:
  TQuandraConstraintDefCheck() : TQuandraConstraintDefReferences(TQuandraConstraintKind::Check, 254) {}
  void Assign(const TQuandraMetaObjectDef& other) override;
  // As NOT NULL, then the minimum and the maximum value.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

  // Owned bounds; NULL means no bound.
  TQuandraVariant& Minimum() { return minimum_; }
  const TQuandraVariant& Minimum() const { return minimum_; }
  TQuandraVariant& Maximum() { return maximum_; }
  const TQuandraVariant& Maximum() const { return maximum_; }

 private:
  TQuandraVariant minimum_;
  TQuandraVariant maximum_;
};

class TQuandraConstraintDefUnique : public TQuandraConstraintDefReferences {
 public:
  TQuandraConstraintDefUnique() : TQuandraConstraintDefUnique(TQuandraConstraintKind::Unique) {}
  void Assign(const TQuandraMetaObjectDef& other) override;
  // Header, the three IDs, each name as an int32 (length + 1) and the name's
  // length byte and bytes, then the column count and per column its ID and
  // its name in the same way.
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

  TQuandraConstraintColumns& Columns() { return columns_; }
  const TQuandraConstraintColumns& Columns() const { return columns_; }

 protected:
  explicit TQuandraConstraintDefUnique(TQuandraConstraintKind kind) : TQuandraConstraintDefReferences(kind, 255) {}

 private:
  TQuandraConstraintColumns columns_;
};

class TQuandraConstraintDefPrimary : public TQuandraConstraintDefUnique {
 public:
  TQuandraConstraintDefPrimary() : TQuandraConstraintDefUnique(TQuandraConstraintKind::PrimaryKey) {}
};

// The referenced table's side of a foreign key: the referencing table and
// its key, the actions, the match type and the key's columns.
class TQuandraConstraintDefForeignKeyAction : public TQuandraConstraintDef {
 public:
  // Referential action codes and match types.
  static constexpr uint8_t kActionNone = 0, kActionCascade = 1, kActionSetNull = 2, kActionSetDefault = 3,
                           kActionNoAction = 4;
  static constexpr uint8_t kMatchSimple = 0, kMatchFull = 1, kMatchPartial = 2;

  TQuandraConstraintDefForeignKeyAction()
      : TQuandraConstraintDefForeignKeyAction(TQuandraConstraintKind::ForeignKeyAction) {}
  void Assign(const TQuandraMetaObjectDef& other) override;
  // Header, the other table's name (int32 length, bytes), its ID, the
  // partner's name and ID likewise, on-delete, on-update, match type (1 byte
  // each), column count, per column its ID and name (int32 length, bytes).
  void LoadFromStream(classlib::TStream& stream) override;
  void SaveToStream(classlib::TStream& stream) const override;

  const std::string& OtherTableName() const { return otherTableName_; }
  // More than 255 bytes raises 10190.
  void SetOtherTableName(std::string_view name);
  int32_t OtherTableID() const { return otherTableID_; }
  void SetOtherTableID(int32_t id) { otherTableID_ = id; }
  const std::string& PartnerName() const { return partnerName_; }
  void SetPartnerName(std::string_view name);
  int32_t PartnerID() const { return partnerID_; }
  void SetPartnerID(int32_t id) { partnerID_ = id; }
  uint8_t OnDelete() const { return onDelete_; }
  void SetOnDelete(uint8_t a) { onDelete_ = a; }
  uint8_t OnUpdate() const { return onUpdate_; }
  void SetOnUpdate(uint8_t a) { onUpdate_ = a; }
  uint8_t MatchType() const { return matchType_; }
  void SetMatchType(uint8_t m) { matchType_ = m; }
  TQuandraConstraintColumns& Columns() { return columns_; }
  const TQuandraConstraintColumns& Columns() const { return columns_; }

 protected:
  explicit TQuandraConstraintDefForeignKeyAction(TQuandraConstraintKind kind) : TQuandraConstraintDef(kind) {}

 private:
  std::string otherTableName_;
  int32_t otherTableID_ = -1;
  std::string partnerName_;
  int32_t partnerID_ = -1;
  uint8_t onDelete_ = 0;
  uint8_t onUpdate_ = 0;
  uint8_t matchType_ = 0;
  TQuandraConstraintColumns columns_;
};

// The referencing side: the other table is the referenced one, the partner
// its FOREIGN KEY ACTION.
class TQuandraConstraintDefForeignKey : public TQuandraConstraintDefForeignKeyAction {
 public:
  TQuandraConstraintDefForeignKey() : TQuandraConstraintDefForeignKeyAction(TQuandraConstraintKind::ForeignKey) {}
};

// ---------------------------------------------------------------------------
// Collections: owned, ordered lists of definitions.

class TQuandraMetaObjectDefs {
 public:
  TQuandraMetaObjectDefs() = default;
  virtual ~TQuandraMetaObjectDefs() = default;
  TQuandraMetaObjectDefs(const TQuandraMetaObjectDefs&) = delete;
  TQuandraMetaObjectDefs& operator=(const TQuandraMetaObjectDefs&) = delete;

  // Editing the list and storing it; each collection holds one class of
  // definition and creates its own items.
  virtual int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
  // Appends; a definition of a class the collection does not hold raises 10681.
  virtual TQuandraMetaObjectDef& AddItem(std::unique_ptr<TQuandraMetaObjectDef> def);
  // Creates an item of the collection's kind and appends it; the base raises 30339.
  virtual TQuandraMetaObjectDef& InternalAddCreated();
  // Clears, then reads the count (int32); the subclasses read the items. A
  // load that fails keeps the items read completely before the failure.
  virtual void LoadFromStream(classlib::TStream& stream);
  // Writes the count (int32); the subclasses write the items.
  virtual void SaveToStream(classlib::TStream& stream) const;
  // Clears, then appends a copy of every item of the other in order; a name
  // already present raises 10424.
  virtual void Assign(const TQuandraMetaObjectDefs& other);
  virtual void Delete(int32_t index);
  // index may be the count; a class the collection does not hold raises 10681.
  virtual void Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def);
  virtual void Move(int32_t from, int32_t to);
  virtual void Clear();

  TQuandraMetaObjectDef& Add() { return InternalAddCreated(); }
  // Room for count items in all, so that adding them moves the list once.
  void Reserve(int32_t count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // An index outside the list raises 10340.
  TQuandraMetaObjectDef& GetItem(int32_t index) const {
    if (index < 0 || index >= static_cast<int32_t>(items_.size()))
      CheckIndex(index, QuandraErr::SchemaDefsGetItemBadItemNo);
    return *items_[static_cast<size_t>(index)];
  }
  int32_t IndexOfName(std::string_view name) const;
  TQuandraMetaObjectDef* FindByName(std::string_view name) const;
  int32_t IndexOfID(int32_t objectID) const;
  TQuandraMetaObjectDef* FindByID(int32_t objectID) const;

  virtual const char* ClassName() const { return "TQuandraMetaObjectDefs"; }

 protected:
  virtual bool Accepts(const TQuandraMetaObjectDef&) const { return true; }
  // The items' own forms, behind the count; the base has none.
  virtual void LoadItems(classlib::TStream&, int32_t) {}
  // The fewest bytes one stored item takes (0: no item form).
  virtual int32_t MinStoredItemSize() const { return 0; }
  void CheckIndex(int32_t index, int32_t code) const;

  std::vector<std::unique_ptr<TQuandraMetaObjectDef>> items_;
};

class TQuandraFieldDefs : public TQuandraMetaObjectDefs {
 public:
  // Final, so that the column count costs no call on the record paths.
  int32_t GetCount() const final { return TQuandraMetaObjectDefs::GetCount(); }
  TQuandraFieldDef& InternalAddCreated() override;
  TQuandraFieldDef& Add() { return InternalAddCreated(); }
  TQuandraFieldDef& GetItem(int32_t index) const {
    return static_cast<TQuandraFieldDef&>(TQuandraMetaObjectDefs::GetItem(index));
  }
  TQuandraFieldDef* FindFieldDef(std::string_view name) const {
    return static_cast<TQuandraFieldDef*>(FindByName(name));
  }
  // The count, then each column definition.
  void SaveToStream(classlib::TStream& stream) const override;
  const char* ClassName() const override { return "TQuandraFieldDefs"; }

  // Both layouts: the null bitmap (one bit a column) from offset 0, then the
  // columns in order, the memory layout advancing by each memory data size
  // and the data layout by each data size. Also sets the three flags. A
  // layout beyond 2^31-1 bytes raises 10682.
  void CalculateLayout();
  int32_t NullBitmapSize() const { return (GetCount() + 7) / 8; }
  // The end of the last column in each layout (the bitmap size without columns).
  int32_t DataLayoutSize() const { return dataLayoutSize_; }
  int32_t MemoryLayoutSize() const { return memoryLayoutSize_; }
  bool HasVarSizeFields() const { return hasVarSizeFields_; }
  bool HasAutoIncFields() const { return hasAutoIncFields_; }
  bool HasDefaultValues() const { return hasDefaultValues_; }

  // Copied into each column definition before loading and saving.
  double FormatVersion() const { return formatVersion_; }
  void SetFormatVersion(double v) { formatVersion_ = v; }

 protected:
  bool Accepts(const TQuandraMetaObjectDef& def) const override;
  void LoadItems(classlib::TStream& stream, int32_t count) override;
  int32_t MinStoredItemSize() const override { return 11; }

 private:
  double formatVersion_ = 0.0;
  int32_t dataLayoutSize_ = 0;
  int32_t memoryLayoutSize_ = 0;
  bool hasVarSizeFields_ = false;
  bool hasAutoIncFields_ = false;
  bool hasDefaultValues_ = false;
};

class TQuandraIndexDefs : public TQuandraMetaObjectDefs {
 public:
  TQuandraIndexDef& InternalAddCreated() override;
  TQuandraIndexDef& Add() { return InternalAddCreated(); }
  TQuandraIndexDef& GetItem(int32_t index) const {
    return static_cast<TQuandraIndexDef&>(TQuandraMetaObjectDefs::GetItem(index));
  }
  // Replaces (and frees) the definition at index.
  void SetItem(int32_t index, std::unique_ptr<TQuandraIndexDef> def);
  TQuandraIndexDef* FindIndexDef(std::string_view name) const {
    return static_cast<TQuandraIndexDef*>(FindByName(name));
  }
  // As the base's; a list of as many plain index definitions, none named
  // twice, takes the other's in place (no block when they fit).
  void Assign(const TQuandraMetaObjectDefs& other) override;
  // The count of the definitions without the temporary flag, then those.
  void SaveToStream(classlib::TStream& stream) const override;
  const char* ClassName() const override { return "TQuandraIndexDefs"; }

  // The object ID of the first index whose leading columns carry the names
  // (ignoring case), are descending where the direction is "DESC" and not
  // where it is "ASC", case-insensitive where the setting is "NO_CASE" and not
  // where it is "CASE" (other texts accept either); -1 when none. A missing
  // list raises 10389..10391, lists of different lengths 10276 or 10277.
  int32_t FindIndexByFields(const classlib::TStringList* fieldNames, const classlib::TStringList* directions,
                            const classlib::TStringList* caseSettings) const;
  TQuandraIndexDef* FindPrimaryIndex() const;

 protected:
  bool Accepts(const TQuandraMetaObjectDef& def) const override;
  void LoadItems(classlib::TStream& stream, int32_t count) override;
  int32_t MinStoredItemSize() const override { return 16; }
};

// Sequences have no item form here: the sequence manager writes and reads
// the definitions behind the count.
class TQuandraSequenceDefs : public TQuandraMetaObjectDefs {
 public:
  TQuandraSequenceDef& InternalAddCreated() override;
  TQuandraSequenceDef& Add() { return InternalAddCreated(); }
  TQuandraSequenceDef& GetItem(int32_t index) const {
    return static_cast<TQuandraSequenceDef&>(TQuandraMetaObjectDefs::GetItem(index));
  }
  const char* ClassName() const override { return "TQuandraSequenceDefs"; }

 protected:
  bool Accepts(const TQuandraMetaObjectDef& def) const override;
};

class TQuandraConstraintDefs : public TQuandraMetaObjectDefs {
 public:
  // Recomputes the two flags from the items added.
  TQuandraMetaObjectDef& AddItem(std::unique_ptr<TQuandraMetaObjectDef> def) override;
  // Copies by kind through the adders; a kind above 5 raises 30035.
  void Assign(const TQuandraMetaObjectDefs& other) override;
  void Delete(int32_t index) override;
  void Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def) override;
  void Clear() override;
  // The count, then per definition its kind (1 byte) and its own form. A
  // kind other than 0..5 raises 30316.
  void SaveToStream(classlib::TStream& stream) const override;
  const char* ClassName() const override { return "TQuandraConstraintDefs"; }

  TQuandraConstraintDef& GetItem(int32_t index) const {
    return static_cast<TQuandraConstraintDef&>(TQuandraMetaObjectDefs::GetItem(index));
  }

  TQuandraConstraintDefNotNull& AddNotNull();
  TQuandraConstraintDefCheck& AddCheck();
  TQuandraConstraintDefPrimary& AddPrimary();
  TQuandraConstraintDefUnique& AddUnique();
  TQuandraConstraintDefForeignKey& AddForeignKey();
  TQuandraConstraintDefForeignKeyAction& AddForeignKeyAction();

  bool HasForeignKeys() const { return hasForeignKeys_; }
  bool IsReferenced() const { return isReferenced_; }
  // Referenced, and some FOREIGN KEY ACTION's on-update (on-delete) is not 4.
  bool HasUpdateActions() const;
  bool HasDeleteActions() const;

 protected:
  bool Accepts(const TQuandraMetaObjectDef& def) const override;
  void LoadItems(classlib::TStream& stream, int32_t count) override;
  int32_t MinStoredItemSize() const override { return 24; }

 private:
  void RecomputeFlags();

  bool hasForeignKeys_ = false;
  bool isReferenced_ = false;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SUnsuportedDataType{"SUnsuportedDataType", "Unsuported data type '%s'"};
inline constexpr TQuandraMessage SSequenceOverflow{"SSequenceOverflow", "Sequence '%s' overflow"};
inline constexpr TQuandraMessage SMethodNotOverrided{"SMethodNotOverrided",
                                                     "The method '%s' not overrided in class '%s'"};
inline constexpr TQuandraMessage SDuplicateFieldName{"SDuplicateFieldName", "Duplicate field name %s"};
inline constexpr TQuandraMessage SNotImplementedYet{"SNotImplementedYet", "Not implemented yet"};
inline constexpr TQuandraMessage SUnknownConstraintType{"SUnknownConstraintType", "Unknown Constraint Type: '%d'"};
inline constexpr TQuandraMessage SDifferentListsLength{"SDifferentListsLength",
                                                       "Error - different lists length. L1 = %d, L2 = %d"};
inline constexpr TQuandraMessage SNameTooLong{"SNameTooLong", "Name '%s' is too long. Maximum length = %d"};
inline constexpr TQuandraMessage SInvalidIndexColumnName{"SInvalidIndexColumnName",
                                                         "Invalid index column name '%s'"};
inline constexpr TQuandraMessage SEmptyIndexColumnName{"SEmptyIndexColumnName",
                                                       "Index '%s' has a column without a name"};
inline constexpr TQuandraMessage SInvalidFieldSize{"SInvalidFieldSize", "Invalid size %d for field '%s'"};
inline constexpr TQuandraMessage SInvalidDefinitionItemNo{"SInvalidDefinitionItemNo",
                                                          "Invalid item number - ItemNo = %d, ItemCount = %d"};
inline constexpr TQuandraMessage SInvalidDefinitionClass{"SInvalidDefinitionClass",
                                                         "Invalid definition class for %s"};
inline constexpr TQuandraMessage SRecordLayoutTooLarge{"SRecordLayoutTooLarge",
                                                       "Record layout too large: %d bytes"};
inline constexpr TQuandraMessage SInvalidStoredDefinition{"SInvalidStoredDefinition",
                                                          "Invalid %s = %d in stream. Position = %d"};
}  // namespace QuandraMsg
