// Field and index definitions: what a dataset's columns and indexes are,
// before (or apart from) the fields that read their values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/DBTypes.h"

namespace classlib {

class TDataSet;
class TField;
class TFieldDefs;
class TIndexDefs;

class TFieldDef {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; }
  int32_t Size() const { return size_; }
  void SetSize(int32_t size) { size_ = size; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  int32_t Precision() const { return precision_; }
  // 1-based position in its list.
  int FieldNo() const;
  TFieldDefs* Collection() const { return owner_; }

  // A new field of the class for DataType, named and sized after this
  // definition and added to the dataset's fields; raises for a type without
  // a field class.
  TField* CreateField(TDataSet& dataSet) const;
  void Assign(const TFieldDef& source);

 private:
  friend class TFieldDefs;
  TFieldDefs* owner_ = nullptr;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  int32_t size_ = 0;
  bool required_ = false;
  int32_t precision_ = 0;
};

class TFieldDefs {
 public:
  explicit TFieldDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& Items(int index) const;
  TFieldDef& operator[](int index) const { return Items(index); }

  // A name already in the list (ignoring case) raises "Duplicate field name".
  TFieldDef& Add(std::string name, TFieldType type, int32_t size = 0, bool required = false);
  TFieldDef& AddFieldDef();
  void Clear();
  // Room for count definitions in all, so that adding them moves the list once.
  void Reserve(int count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // Ignoring case; -1 when absent.
  int IndexOf(std::string_view name) const;
  // Raises "Field '%s' not found" when absent.
  TFieldDef& Find(std::string_view name) const;
  void Assign(const TFieldDefs& source);

  // Out-of-date definitions are re-read from the dataset by Update.
  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
};

// ---- index definitions ------------------------------------------------------------

class TIndexDef {
 public:
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Field names separated by ";".
  const std::string& Fields() const { return fields_; }
  void SetFields(std::string fields) { fields_ = std::move(fields); }
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options) { options_ = options; }
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(std::string fields) { descFields_ = std::move(fields); }
  const std::string& CaseInsFields() const { return caseInsFields_; }
  void SetCaseInsFields(std::string fields) { caseInsFields_ = std::move(fields); }
  TIndexDefs* Collection() const { return owner_; }
  void Assign(const TIndexDef& source);

 private:
  friend class TIndexDefs;
  TIndexDefs* owner_ = nullptr;
  std::string name_, fields_, descFields_, caseInsFields_;
  TIndexOptions options_;
};

class TIndexDefs {
 public:
  explicit TIndexDefs(TDataSet* dataSet = nullptr) : dataSet_(dataSet) {}
  TIndexDefs(const TIndexDefs&) = delete;
  TIndexDefs& operator=(const TIndexDefs&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TIndexDef& Items(int index) const;
  TIndexDef& operator[](int index) const { return Items(index); }

  // A name already in the list (ignoring case) raises "Duplicate index name".
  TIndexDef& Add(std::string name, std::string fields, TIndexOptions options);
  TIndexDef& AddIndexDef();
  void Delete(int index);
  void Clear();
  void Reserve(int count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  int IndexOf(std::string_view name) const;
  // Raises "Index '%s' not found".
  TIndexDef& Find(std::string_view name) const;
  // The first index over exactly these fields (ignoring case), else the first
  // whose fields begin with them; expression indexes never match, and with
  // caseInsensitive only case-insensitive ones do. nullptr when none.
  TIndexDef* GetIndexForFields(std::string_view fields, bool caseInsensitive) const;
  // The same, raising "No index for fields '%s'" when none.
  TIndexDef& FindIndexForFields(std::string_view fields) const;
  void Assign(const TIndexDefs& source);

  bool Updated() const { return updated_; }
  void SetUpdated(bool updated) { updated_ = updated; }
  // Out-of-date definitions are re-read through the dataset's UpdateIndexDefs.
  void Update();

 private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TIndexDef>> items_;
  bool updated_ = false;
};

}  // namespace classlib
