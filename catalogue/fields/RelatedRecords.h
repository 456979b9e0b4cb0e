// What the relation menu needs of the record model: the pick list's entries
// and the jump to a related record.
#pragma once

#include <string>
#include <vector>

class TRecordModel;

// "name : id" of every record but the current one, in the table's stored
// order; with searchListOnly, only the records on the search list. Read
// through a cursor of its own, so the current record stays.
std::vector<std::string> RelatedRecordEntries(TRecordModel& model, bool searchListOnly);
// Sorts by record ID, then saves the current record and loads the one with
// recordID; false (the current record staying) when none has it.
bool ViewRelatedRecord(TRecordModel& model, const std::string& recordID);
