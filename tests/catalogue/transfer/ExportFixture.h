// A small database to export (fixed chance, file code and dates) and a reader
// of export files by position, for the export and web tests.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/ComponentStream.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/transfer/Export.h"
#include "tests/catalogue/transfer/TransferFixture.h"

namespace transfertest {

// The grid and checklist of the window, as a record part.
class ExportPart : public IRecordPart {
 public:
  // The grid goes into the kGrid1 column and the checklist into kChecklist. LoadFromRow reads the
  // same two columns back, so saving and then loading gives the same values.
  void SaveToRow(TRecordRow& row) override {
    row.Set(TRecordTable::kGrid1, Grid);
    row.Set(TRecordTable::kChecklist, Checklist);
  }
  void LoadFromRow(const TRecordRow& row) override {
    Grid = row.Get(TRecordTable::kGrid1);
    Checklist = row.Get(TRecordTable::kChecklist);
  }
  // A new record starts with an empty grid and checklist, and the empties are written to the row
  // as well.
  void NewRecord(TRecordRow& row) override {
    Grid.clear();
    Checklist.clear();
    SaveToRow(row);
  }
  std::string Grid;
  std::string Checklist;
};

// Fields are named F1 upward; odd indexes (F2, F4, ...) are Date and even ones Text. Choice trees
// are filled at indexes 0, 1 and 10. ParseExport reads ten trees, indexes 0 to 9, so tree 10 falls
// outside them. Grid 0 has two columns, Year and Mint.
inline TTemplateState CoinTemplate() {
  TTemplateState t;
  for (int i = 0; i < TTemplateState::kFieldCount; ++i) {
    t.FieldNames[i] = "F" + std::to_string(i + 1);
    t.FieldTypes[i] = i % 2 ? "Date" : "Text";
  }
  t.ChoiceTrees[0] = "Coins\r\n\tPenny\r\n\tDime\r\n";
  t.ChoiceTrees[1] = "Silver\r\n";
  t.ChoiceTrees[10] = "Not exported\r\n";
  t.Grids[0].ColCount = 2;
  t.Grids[0].Columns[0] = {"Year", "Integer", "", ""};
  t.Grids[0].Columns[1] = {"Mint", "Text", "", ""};
  t.Attributes[0] = {"Coins", "Application Name"};
  t.Attributes[12] = {"Version", "column one"};
  return t;
}

// Two records: "Penny" (ID 1) with every part filled and "Dime" (ID
// 123456789, shown) with seven pictures.
class ExportDatabase : public Database {
 public:
  ExportDatabase() {
    // The template is set and the part added before Create. The database details, view values and
    // part values that follow are set while Penny is the current record.
    Template = CoinTemplate();
    Model->AddPart(&Part);
    Create();
    TDatabaseState& s = Model->Database();
    s.Type = "Coins";
    s.Author = "Ann";
    s.Description = "Test";
    s.DateCreated = "2026/01/02";
    s.DateUpdated = "2026/02/03";
    s.TopBanner = {"<b>Top</b>", "line 2"};
    s.ThirdList = {"x"};
    s.Agree = true;

    View.Values.RecordName = "Penny";
    View.Values.Fields[0] = "field 1";
    View.Values.Fields[10] = "field 11";
    View.Values.Fields[20] = "other 1";
    View.Values.Notes = "{\\rtf1 hi}";
    View.Values.Extra1 = "E1";
    View.Values.Extra2 = "a\r\nb";
    View.Values.ExternalFile = "/tmp/x.pdf";
    Part.Grid = "3,2\r\n0,0,Line ID\r\n";
    // There are one hundred items, the number ParseExport reads for each record. Only item 1 is
    // ticked and given two sub-items.
    std::vector<TChecklistItem> items(100);
    items[1].Ticked = true;
    items[1].SubItems = {"v1", "n1"};
    Part.Checklist = WriteChecklist(items);

    // With the last ID at 123456788, the next record gets ID 123456789, which is the ID the
    // picture file below is named for.
    s.LastRecordID = "123456788";
    Model->AddNewRecord();
    View.Values.RecordName = "Dime";
    {
      // Seven picture rows are written to the Dime record's image file before SaveRecordData,
      // while the export holds only six slots.
      TPictureTable pictures;
      for (int i = 1; i <= 7; ++i) pictures.Append({"2026/01/01", "P" + std::to_string(i), ".bmp", ".bmp", "3", true, "abc"});
      pictures.SaveToFile(ImageFilePath(Folder, "123456789"));
    }
    Model->SaveRecordData();
  }

  // The export goes through WebConvert into the temporary folder and returns the path of the file
  // written.
  std::filesystem::path Export() {
    TExportSource source;
    source.Template = &Template;
    source.TemplateName = "Coins.tab";
    source.Records = Model.get();
    source.DatabaseName = "Coins";
    return WebConvert(Dir.path(), source);
  }

  TTemplateState Template;
  ExportPart Part;
};

struct ParsedSlot {
  std::string Key, Title;
  bool Used = false;
  // The defaulted comparison lets a test check a whole slot against an expected one.
  bool operator==(const ParsedSlot&) const = default;
};

struct ParsedRecord {
  std::string Name, ID, WebID;
  std::array<std::string, 26> Fields;  // in file order: 11-20, 1-10, 21-26
  std::string Grid1, Grid2, Notes;
  std::vector<std::vector<std::string>> Lists;
  std::array<ParsedSlot, 6> Pictures;
  std::vector<TChecklistItem> Checklist;
};

struct ParsedExport {
  std::string TemplateFile, Title, Type, RecordCountText, FileCode;
  std::vector<std::string> TopBanner, BottomBanner, ThirdList;
  bool Agree = false;
  std::vector<TStoredComponent> Trees;
  size_t TreesBegin = 0, TreesEnd = 0;
  std::vector<ParsedRecord> Records;
};

// Reads an integer count, then that many strings.
inline std::vector<std::string> ReadCounted(TTaggedReader& r) {
  std::vector<std::string> lines(static_cast<size_t>(r.ReadInteger()));
  for (auto& line : lines) line = r.ReadString();
  return lines;
}

// Each byte is stored as its own one-character string after a count: "ab" is 2, "a", "b". A string
// of any other length throws.
inline std::string ReadByteStrings(TTaggedReader& r) {
  std::string bytes;
  const int32_t n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    const std::string one = r.ReadString();
    if (one.size() != 1) throw ECatalogueFormatError("not a one-byte string");
    bytes += one;
  }
  return bytes;
}

inline void Skip(TTaggedReader& r, int strings) {
  for (int i = 0; i < strings; ++i) r.ReadString();
}

// The values are read in the file's fixed order, and unused ones are skipped by count so that
// later reads stay in place. One value more or fewer in the export shifts every later read. The
// parse throws on a wrong date format or on bytes left after the last record.
inline ParsedExport ParseExport(const std::string& bytes) {
  ParsedExport x;
  TTaggedReader r(bytes);
  r.ReadString();
  x.TemplateFile = r.ReadString();
  Skip(r, 12);
  r.ReadListBegin();
  r.ReadListEnd();
  Skip(r, 2);
  r.ReadBoolean();
  Skip(r, 1);
  if (r.ReadString() != "YYYY/MM/DD") throw ECatalogueFormatError("date format");
  x.Title = r.ReadString();
  x.Type = r.ReadString();
  Skip(r, 4);
  x.RecordCountText = r.ReadString();
  x.FileCode = r.ReadString();
  Skip(r, 10);
  x.TopBanner = ReadCounted(r);
  x.BottomBanner = ReadCounted(r);
  x.ThirdList = ReadCounted(r);
  x.Agree = r.ReadBoolean();
  // This skips 273 strings.
  Skip(r, 31 + 26 + 16 + 100 + 100);
  r.ReadInteger();
  r.ReadInteger();
  Skip(r, 40);
  // The byte offsets around the ten tree components let the peer test cut the file into header,
  // trees and records.
  x.TreesBegin = r.Position();
  for (int i = 0; i < 10; ++i) x.Trees.push_back(ReadComponent(r));
  x.TreesEnd = r.Position();
  const int32_t n = r.ReadInteger();
  for (int32_t i = 0; i < n; ++i) {
    ParsedRecord rec;
    r.ReadBoolean();
    rec.Name = r.ReadString();
    rec.ID = r.ReadString();
    for (auto& f : rec.Fields) f = r.ReadString();
    // An integer comes before each grid's byte strings and is discarded.
    r.ReadInteger();
    rec.Grid1 = ReadByteStrings(r);
    r.ReadInteger();
    rec.Grid2 = ReadByteStrings(r);
    // Each of the five lists is read as strings between a list start and a list end.
    for (int l = 0; l < 5; ++l) {
      std::vector<std::string> items;
      r.ReadListBegin();
      while (!r.EndOfList()) items.push_back(r.ReadString());
      r.ReadListEnd();
      rec.Lists.push_back(items);
    }
    for (auto& slot : rec.Pictures) {
      slot.Key = r.ReadString();
      slot.Title = r.ReadString();
      slot.Used = r.ReadBoolean();
    }
    // The web ID is the first eight characters of slot 0's key, read only when that slot is used.
    if (rec.Pictures[0].Used) rec.WebID = rec.Pictures[0].Key.substr(0, 8);
    r.ReadString();
    for (int b = 0; b < 3; ++b) r.ReadBoolean();
    // Each checklist item is a tick followed by two sub-item strings.
    for (int c = 0; c < 100; ++c) {
      TChecklistItem item;
      item.Ticked = r.ReadBoolean();
      item.SubItems = {r.ReadString(), r.ReadString()};
      rec.Checklist.push_back(item);
    }
    rec.Notes = ReadByteStrings(r);
    x.Records.push_back(rec);
  }
  // Bytes left after the last record throw.
  if (!r.AtEnd()) throw ECatalogueFormatError("bytes after the last record");
  return x;
}

}  // namespace transfertest
