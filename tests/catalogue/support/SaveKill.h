// What the save-kill test and its child program share: the change made at
// each step (a pure function of the seed, the round and the step), the lines
// the child reports on its pipe, and a record's state as the catalogue core
// reads it back, as two digests: the record's row in "data.dat" and its
// pictures in "<record ID>.img", which a save writes as separate files.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/grids/RecordGrids.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/records/RecordBinder.h"

namespace savekill {

// The database the child makes in the program folder, from a shipped template.
inline constexpr const char* kDatabase = "collection";
inline constexpr const char* kTemplate = "Coins.tab";
// The child adds records up to this many, then only changes them.
inline constexpr int kMaxRecords = 8;

struct TRecordDigest {
  uint64_t Row = 0;
  uint64_t Pictures = 0;
  bool operator==(const TRecordDigest&) const = default;
};

// The shown record's row part: bound values, both grids and the checklist.
uint64_t RowDigest(const TRecordValues& values, TRecordGrids& grids, TChecklistPart& checklist);
uint64_t PicturesDigest(TPictureTable& pictures);

// The random source of one step.
std::mt19937_64 StepRandom(uint64_t seed, int round, int step);

// Changes the shown record as a user does: names and fields, grid lines and
// cells, ticks and feature texts, the note, and the pictures (some replaced,
// some kept, their number going up and down).
void EditRecord(std::mt19937_64& random, TRecordValues& values, TRecordGrids& grids, TChecklistPart& checklist,
                TPictureTable& pictures);

// The record IDs in the open record table "data.dat", read through a
// component of their own so the main window's record stays where it is.
std::vector<std::string> RecordIDs();

}  // namespace savekill
