// Data sources and data links: registering with a dataset, passing its events
// on, and a detail dataset following its master.
#include "classlib/DBDataLinks.h"

#include <algorithm>
#include <vector>

#include "classlib/DBDataSet.h"
#include "classlib/DBFields.h"
#include "classlib/DBTypes.h"

namespace classlib {

// ---- data source -----------------------------------------------------------------------------------

TDataSource::~TDataSource() {
  // Exceptions are swallowed because the destructor must not throw. The dataset forgets this
  // source first, then each link is cut loose and told it is now inactive.
  try {
    if (dataSet_) dataSet_->RemoveDataSource(this);
  } catch (...) {
  }
  dataSet_ = nullptr;
  for (TDataLink* link : links_) {
    // Links stay in links_, but clearing their pointer makes their own Detach return at once, so
    // it never touches this destroyed source.
    link->dataSource_ = nullptr;
    try {
      link->UpdateState();
    } catch (...) {
    }
  }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  if (dataSet_) {
    dataSet_->RemoveDataSource(this);
    // Links let go of the old dataset (and anything they hold of it) before
    // they meet the new one, even when both are open.
    dataSet_ = nullptr;
    // Works on a copy because a link's state hook could attach or detach links while the loop
    // runs.
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) link->UpdateState();
  }
  dataSet_ = dataSet;
  if (dataSet_) dataSet_->AddDataSource(this);
  // Runs for every real change of dataset, including a change to null, so OnStateChange always
  // fires.
  NotifyLinksOfState();
}

void TDataSource::SetEnabled(bool value) {
  if (value == enabled_) return;
  enabled_ = value;
  NotifyLinksOfState();
}

TDataSetState TDataSource::State() const {
  return enabled_ && dataSet_ ? dataSet_->State() : dsInactive;
}

void TDataSource::Edit() {
  // State() is dsInactive while the source is disabled or has no dataset, so dataSet_ is non-null
  // whenever it is used here.
  if (autoEdit_ && State() == dsBrowse) dataSet_->Edit();
}

void TDataSource::NotifyLinksOfState() {
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->UpdateState();
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int info) {
  // A disabled source forwards no events and fires none of its handlers.
  if (!enabled_) return;
  std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->DataEvent(event, field, info);
  switch (event) {
    case deUpdateState:
      if (OnStateChange) OnStateChange(*this);
      break;
    case deFieldChange:
    case deRecordChange:
    case deDataSetChange:
    case deDataSetScroll:
    case deLayoutChange:
      // Only field and record changes pass the field to OnDataChange; dataset-wide events pass
      // null.
      if (OnDataChange) OnDataChange(*this, event == deFieldChange || event == deRecordChange ? field : nullptr);
      break;
    case deUpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

// ---- data link -------------------------------------------------------------------------------------

TDataLink::~TDataLink() {
  try {
    Detach();
  } catch (...) {
  }
}

void TDataLink::Detach() {
  if (!dataSource_) return;
  TDataSource* old = dataSource_;
  // Removes every occurrence of this link from the source's list.
  old->links_.erase(std::remove(old->links_.begin(), old->links_.end(), this), old->links_.end());
  dataSource_ = nullptr;
  // The ring may shrink now.
  if (old->dataSet_ && bufferCount_ > 1) old->dataSet_->UpdateBufferCount();
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == dataSource_) return;
  Detach();
  // Leaving the old source is seen as going inactive, even when the new
  // source's dataset is open too.
  UpdateState();
  dataSource_ = source;
  if (dataSource_) {
    dataSource_->links_.push_back(this);
    // The new link may ask for more buffers than the dataset keeps.
    if (dataSource_->dataSet_) dataSource_->dataSet_->UpdateBufferCount();
  }
  UpdateState();
}

TDataSet* TDataLink::DataSet() const { return dataSource_ ? dataSource_->DataSet() : nullptr; }

void TDataLink::SetBufferCount(int value) {
  // Values below 1 become 1, so a link always asks for at least one buffer.
  if (value < 1) value = 1;
  if (value == bufferCount_) return;
  bufferCount_ = value;
  if (TDataSet* ds = DataSet()) ds->UpdateBufferCount();
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  // Counts at most bufferCount_ rows: a link of 10 buffers over a dataset whose recordCount_ is 3
  // gets 3, and it gets 0 while inactive.
  return active_ && ds ? std::min(ds->recordCount_, bufferCount_) : 0;
}

bool TDataLink::Edit() {
  if (dataSource_) dataSource_->Edit();
  // Returns the cached editing_ flag, which changes only when a state update reaches this link,
  // rather than checking the dataset again.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // updating_ makes DataEvent skip RecordChanged while the control writes its value, so the change
  // it causes does not echo back. The flag is cleared on both the normal and the exception path.
  updating_ = true;
  try {
    UpdateData();
  } catch (...) {
    updating_ = false;
    throw;
  }
  updating_ = false;
}

void TDataLink::UpdateState() {
  TDataSetState state = dataSource_ ? dataSource_->State() : dsInactive;
  // dsOpening counts as inactive, so links do not see a dataset that is still opening.
  bool active = state != dsInactive && state != dsOpening;
  // ActiveChanged always runs before EditingChanged when both change.
  if (active != active_) {
    active_ = active;
    ActiveChanged();
  }
  // dsSetKey counts as editing, as do dsEdit and dsInsert.
  bool editing = state == dsEdit || state == dsInsert || state == dsSetKey;
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int info) {
  switch (event) {
    case deFieldChange:
    case deRecordChange:
      if (!updating_) RecordChanged(field);
      break;
    case deDataSetChange:
      DataSetChanged();
      break;
    case deDataSetScroll:
      DataSetScrolled(info);
      break;
    case deLayoutChange:
      LayoutChanged();
      break;
    case deUpdateRecord:
      UpdateRecord();
      break;
    case deUpdateState:
      UpdateState();
      break;
    case deCheckBrowseMode:
      CheckBrowseMode();
      break;
    default:
      break;
  }
}

// ---- master and detail -------------------------------------------------------------------------------

void TDataSet::CheckMasterSource(const TDataSource* source) const {
  // Walk up the chain of masters; a loop that does not pass through this
  // dataset ends the walk.
  std::vector<const TDataSet*> seen;
  while (source) {
    const TDataSet* master = source->DataSet();
    if (!master) return;
    // Reaching this dataset means the master would become its own ancestor, which raises
    // SCircularDataLink.
    if (master == this) DatabaseError(dbmsg::SCircularDataLink, Name());
    // A loop elsewhere in the chain ends the walk instead of repeating forever.
    if (std::find(seen.begin(), seen.end(), master) != seen.end()) return;
    seen.push_back(master);
    source = master->GetMasterSource();
  }
}

void TMasterDataLink::SetFieldNames(std::string value) {
  if (value == fieldNames_) return;
  fieldNames_ = std::move(value);
  // ActiveChanged resolves the new names at once; while the link is inactive it only clears the
  // list.
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Remembering whether fields were resolved makes losing them call MasterDisabled once, not on
  // every change while inactive.
  const bool hadFields = !fields_.empty();
  fields_.clear();
  if (Active()) {
    try {
      DataSet()->GetFieldList(fields_, fieldNames_);
    } catch (...) {
      fields_.clear();
      // A range built on the old fields must not outlive them.
      if (hadFields) {
        try {
          MasterDisabled();
        } catch (...) {
        }
      }
      throw;
    }
  }
  // A successful resolve counts as a master change even without a move, so OnMasterChange runs for
  // new names.
  if (!fields_.empty()) MasterChanged();
  else if (hadFields) MasterDisabled();
}

void TMasterDataLink::LayoutChanged() { ActiveChanged(); }

void TMasterDataLink::RecordChanged(TField* field) {
  if (!Active() || fields_.empty()) return;
  // The master's fields show a search key then, not a row.
  if (DataSource()->State() == dsSetKey) return;
  // A change to a field outside the named fields leaves the detail alone; a null field, as sent
  // for a whole-record change, always counts.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  MasterChanged();
}

void TMasterDataLink::MasterChanged() {
  // Nothing runs while the detail dataset is missing or closed.
  if (DetailActive() && OnMasterChange) OnMasterChange();
}

void TMasterDataLink::MasterDisabled() {
  if (DetailActive() && OnMasterDisable) OnMasterDisable();
}

}  // namespace classlib
