/*
 * Builds the seeded edits and digests that the save-kill test and its child program share.
 * StepRandom turns a seed, round and step into a generator; EditRecord draws from it in a fixed
 * order to change names, fields, grids, checklist and pictures, so the same three numbers always
 * give the same edit. RowDigest and PicturesDigest fold the record's row state and its picture
 * table into 64-bit hashes through TDigest, and RecordIDs lists the IDs stored in the record
 * table.
 */
#include "tests/catalogue/support/SaveKill.h"

#include <algorithm>
#include <iterator>

#include "catalogue/grids/RecordGrid.h"
#include "catalogue/notes/RichText.h"
#include "catalogue/notes/Rtf.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"

namespace savekill {
namespace {

// Hashes a stream of bytes: each byte is XORed into the state, which is then multiplied by an odd
// constant.
class TDigest {
 public:
  // Length first, so that no two sequences of pieces give the same bytes.
  void Add(const std::string& piece) {
    AddNumber(piece.size());
    for (unsigned char c : piece) Byte(c);
  }
  // Feeds all eight bytes, low byte first, so 3 goes in as 03 00 00 00 00 00 00 00 whatever its
  // size.
  void AddNumber(uint64_t n) {
    for (int i = 0; i < 8; ++i) Byte(static_cast<unsigned char>(n >> (8 * i)));
  }
  uint64_t Value() const { return hash_; }

 private:
  void Byte(unsigned char c) {
    hash_ ^= c;
    hash_ *= 0x100000001b3ull;
  }
  uint64_t hash_ = 0xcbf29ce484222325ull;
};

// A draw in 0..n-1; n must be positive, as the modulo divides by it, and every caller checks this
// before calling.
int Below(std::mt19937_64& random, int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); }

// Short texts with a few characters beyond ASCII; at most 40 bytes, so every
// one fits an 80-byte column.
std::string Text(std::mt19937_64& random, int maxLength = 12) {
  static const char* const kPieces[] = {"a", "e", "o", "r", "s", "t", "n", " ", "1", "9", "M", "ä", "é", "€", ",", "\""};
  // Length is 0..maxLength pieces; a piece is one to three bytes ("€" is three), so twelve "€"
  // give 36 bytes.
  const int length = Below(random, maxLength + 1);
  std::string text;
  for (int i = 0; i < length; ++i) text += kPieces[Below(random, std::size(kPieces))];
  return text;
}

// One text for each column from 1 to ColCount()-1; column 0 gets no value.
std::vector<std::string> LineValues(std::mt19937_64& random, const TGridModel& grid) {
  std::vector<std::string> values;
  for (int32_t c = 1; c < grid.ColCount(); ++c) values.push_back(Text(random));
  return values;
}

void EditGrid(std::mt19937_64& random, TGridModel& grid) {
  const int32_t lines = RecordGridLineCount(grid);
  // Four equally likely edits; line and column numbers given to the grid start at 1, so 1 +
  // Below(lines) picks 1..lines.
  switch (Below(random, 4)) {
    case 0:
      // Lines are only added while fewer than six, which keeps grids short.
      if (lines < 6) AddGridLine(grid, LineValues(random, grid));
      break;
    case 1:
      if (lines > 0) EditGridLine(grid, 1 + Below(random, lines), LineValues(random, grid));
      break;
    case 2:
      if (lines > 0) RemoveGridLine(grid, 1 + Below(random, lines));
      break;
    default:
      if (lines > 0 && grid.ColCount() > 1)
        grid.SetCell(1 + Below(random, grid.ColCount() - 1), 1 + Below(random, lines), Text(random));
      break;
  }
}

TPictureRow NewPicture(std::mt19937_64& random) {
  TPictureRow row;
  row.Title = Text(random);
  // Day is 10..29, so the date always has two digits.
  row.Date = "2026/12/" + std::to_string(10 + Below(random, 20));
  row.Type = ".bmp";
  row.Extension = ".bmp";
  row.AutoSize = Below(random, 2) == 0;
  // Up to a few hundred kilobytes, so a picture file takes many writes.
  const size_t size = 1 + static_cast<size_t>(random() % 300000);
  row.Data.resize(size);
  // Each random() draw fills eight bytes, low byte first; for a size of 10 the second draw fills
  // only bytes 8 and 9.
  for (size_t i = 0; i < size; i += 8) {
    const uint64_t bits = random();
    for (size_t k = 0; k < 8 && i + k < size; ++k) row.Data[i + k] = static_cast<char>(bits >> (8 * k));
  }
  // Size is kept as decimal text, matching the byte count just made.
  row.Size = std::to_string(size);
  return row;
}

void EditPictures(std::mt19937_64& random, TPictureTable& pictures) {
  const int count = pictures.Count();
  // Appending takes two of the five cases; together with the limit of three, the picture count
  // moves up and down within 0..3.
  switch (Below(random, 5)) {
    case 0:
    case 1:
      if (count < 3) pictures.Append(NewPicture(random));
      break;
    case 2:
      if (count > 0) pictures.Remove(Below(random, count));
      break;
    case 3:
      if (count > 0) pictures.Replace(Below(random, count), NewPicture(random));
      break;
    default:
      // Swapping first and last changes the order while keeping every picture.
      if (count > 1) pictures.Swap(0, count - 1);
      break;
  }
}

}  // namespace

uint64_t RowDigest(const TRecordValues& values, TRecordGrids& grids, TChecklistPart& checklist) {
  TDigest d;
  d.Add(values.RecordName);
  d.Add(values.RecordID);
  for (const std::string& field : values.Fields) d.Add(field);
  d.Add(values.Notes);
  d.Add(values.Extra1);
  d.Add(values.Extra2);
  d.Add(values.ExternalFile);
  // Grids enter as their saved text, so two grids that save alike hash alike.
  for (int g = 0; g < TTemplateState::kGridCount; ++g) d.Add(grids.Grid(g).SaveToText());
  d.Add(WriteChecklist(checklist.List().Items()));
  return d.Value();
}

uint64_t PicturesDigest(TPictureTable& pictures) {
  TDigest d;
  const int count = pictures.Count();
  // The count comes first, so an empty table and tables whose rows would run together still hash
  // apart.
  d.AddNumber(static_cast<uint64_t>(count));
  for (int i = 0; i < count; ++i) {
    const TPictureRow r = pictures.Row(i);
    for (const std::string* s : {&r.Date, &r.Title, &r.Type, &r.Extension, &r.Size, &r.Data}) d.Add(*s);
    d.AddNumber(r.AutoSize ? 1 : 0);
  }
  return d.Value();
}

std::mt19937_64 StepRandom(uint64_t seed, int round, int step) {
  // The 64-bit seed is split into two 32-bit halves; round and step join it so every step of every
  // round gets its own generator.
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), static_cast<uint32_t>(round),
                    static_cast<uint32_t>(step)};
  return std::mt19937_64(seq);
}

void EditRecord(std::mt19937_64& random, TRecordValues& values, TRecordGrids& grids, TChecklistPart& checklist,
                TPictureTable& pictures) {
  if (Below(random, 2) == 0) values.RecordName = "Coin " + Text(random);
  // One to five field changes; the same index may be drawn twice, the later text winning.
  for (int n = 1 + Below(random, 5); n > 0; --n) values.Fields[Below(random, TRecordTable::kFieldCount)] = Text(random);
  if (Below(random, 3) == 0) values.Notes = WriteRtf(PlainRichText(Text(random, 30) + "\n" + Text(random, 30)));
  if (Below(random, 4) == 0) values.Extra1 = Text(random);
  if (Below(random, 4) == 0) values.Extra2 = Text(random) + "\r\n" + Text(random);
  if (Below(random, 4) == 0) values.ExternalFile = "/home/collector/" + Text(random, 6) + ".pdf";

  for (int g = 0; g < TTemplateState::kGridCount; ++g)
    if (Below(random, 2) == 0) EditGrid(random, grids.Grid(g));

  TChecklist& list = checklist.List();
  // Only existing checklist items are ticked or retexted; none is added or removed, and an empty
  // list draws nothing.
  if (!list.Items().empty()) {
    for (int n = 1 + Below(random, 4); n > 0; --n) {
      const size_t index = static_cast<size_t>(Below(random, static_cast<int>(list.Items().size())));
      if (Below(random, 2) == 0) {
        list.SetTicked(index, !list.Items()[index].Ticked);
      } else {
        TChecklistItem item = list.Items()[index];
        item.SetSubItem(0, Text(random));
        item.SetSubItem(1, Text(random));
        list.SetItem(index, item);
      }
    }
  }

  // Pictures are edited in two steps of three.
  if (Below(random, 3) != 0) EditPictures(random, pictures);
}

std::vector<std::string> RecordIDs() {
  // A separate reader opened on the table leaves the main window's current record where it is.
  TQuandraTable reader;
  reader.SetDatabaseName("MEMORY");
  reader.SetTableName(TRecordTable::kTableName);
  reader.Open();
  std::vector<std::string> ids;
  classlib::TField& field = reader.FieldByName(TRecordTable::kRecordID);
  // Rows with a null ID are skipped.
  for (reader.First(); !reader.Eof(); reader.Next())
    if (!field.IsNull()) ids.push_back(field.AsString());
  reader.Close();
  return ids;
}

}  // namespace savekill
