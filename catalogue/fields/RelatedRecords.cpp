/*
 * Builds the relation menu's pick list by scanning the in-memory record table with a cursor
 * separate from the model, and moves the model to a chosen related record.
 */
#include "catalogue/fields/RelatedRecords.h"

#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"

std::vector<std::string> RelatedRecordEntries(TRecordModel& model, bool searchListOnly) {
  std::vector<std::string> entries;
  if (!model.IsOpen()) return entries;
  const std::string current = model.CurrentRecordID();
  // A fresh table object on the "MEMORY" database is the cursor of its own, so the model's current
  // record is not moved.
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName(TRecordTable::kTableName);
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    const std::string id = t.FieldByName(TRecordTable::kRecordID).AsString();
    // The current record never lists itself; with searchListOnly, each other ID is also checked
    // against the model's search list.
    if (id == current || (searchListOnly && !model.OnSearchList(id))) continue;
    classlib::TField& name = t.FieldByName(TRecordTable::kRecordName);
    // A null name gives an empty name part, so the record still appears under its ID.
    entries.push_back(RelationalValue(name.IsNull() ? std::string() : name.AsString(), id));
  }
  t.Close();
  return entries;
}

bool ViewRelatedRecord(TRecordModel& model, const std::string& recordID) {
  if (recordID.empty() || !model.IsOpen()) return false;
  // The sort order is reset before GoToRecord looks the ID up.
  model.SetSortOrder(0);
  return model.GoToRecord(recordID);
}
