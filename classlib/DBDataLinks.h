// Data sources and data links: how controls and detail datasets follow a
// dataset's state, its moves and its changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DBDataSet.h"
#include "classlib/DBTypes.h"

namespace classlib {

class TField;

class TDataSource {
 public:
  TDataSource() = default;
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TDataSet* DataSet() const { return dataSet_; }
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool AutoEdit() const { return autoEdit_; }
  // The dataset's state; inactive while disabled or without a dataset.
  TDataSetState State() const;
  // Puts the dataset into edit state when AutoEdit and browsing.
  void Edit();

  std::function<void(TDataSource&)> OnStateChange;
  std::function<void(TDataSource&, TField*)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;
  void DataEvent(TDataEvent event, TField* field, int info);
  void NotifyLinksOfState();

  std::string name_;
  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  bool autoEdit_ = true;
  std::vector<TDataLink*> links_;
};

// A control's view of a data source: override the notification hooks.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return dataSource_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The data source is enabled and its dataset open.
  bool Active() const { return active_; }
  // The dataset is editing.
  bool Editing() const { return editing_; }
  // Rows the control shows; the dataset keeps at least this many buffers.
  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int value);
  int RecordCount() const;
  // Asks the data source for edit state; true when editing.
  bool Edit();
  // Writes the control's pending value (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void EditingChanged() {}
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void UpdateData() {}

 private:
  friend class TDataSet;
  friend class TDataSource;
  void DataEvent(TDataEvent event, TField* field, int info);
  void UpdateState();
  void Detach();

  TDataSource* dataSource_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
};

// A link through which a dataset follows a master; GetDetailDataSet names
// the dataset that follows.
class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

// The link a detail dataset keeps to its master: FieldNames names master
// fields; they are resolved while the link is active. OnMasterChange runs when
// the master moves to another row or a named field changes, OnMasterDisable
// when the link becomes inactive or names no fields; neither runs while the
// detail dataset is closed.
class TMasterDataLink : public TDetailDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* GetDetailDataSet() const override { return detail_; }
  const std::string& FieldNames() const { return fieldNames_; }
  // Re-resolves at once while active, raising for a field the master lacks.
  void SetFieldNames(std::string value);
  // The master's fields, in FieldNames order; empty while inactive.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;

 private:
  bool DetailActive() const { return detail_ && detail_->Active(); }
  void MasterChanged();
  void MasterDisabled();

  TDataSet* detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

}  // namespace classlib
