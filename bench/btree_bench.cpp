// Index insert and point lookup of one million integer keys, against std::map
// in the same run, and the delete of rows that share one key against rows with
// distinct keys. Prints keys per second for each.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/index/QuandraBTreeIndex.h"
#include "engine/storage/index/QuandraPages.h"

namespace {

// One Integer column after a one-byte null bitmap.
class IntTable : public TQuandraIndexHost {
 public:
  // The layout is computed only after the single "ID" field is added; Row below fills rows to
  // match it, with byte 0 for the null bitmap and bytes 1 to 4 for the key.
  IntTable() {
    TQuandraFieldDef& id = fields.Add();
    id.SetName("ID");
    id.SetFieldType(TQuandraFieldType::Integer, 0);
    fields.CalculateLayout();
  }
  // The index gets its pages from this one in-memory manager whatever the flag says, so the
  // benches commit through `pages` directly.
  TQuandraPageManager* GetPageManager(bool) override { return &pages; }
  bool HasFieldManager() const override { return true; }
  const TQuandraFieldDefs* GetFieldDefs() const override { return &fields; }
  // These benches hand every row to the index themselves, so fetching reports success without
  // filling the buffer and the row walk visits nothing.
  bool FetchRecord(int32_t, const RecordID&, void*) override { return true; }
  void ForEachRow(int32_t, const std::function<void(const uint8_t*, const RecordID&)>&) override {}

  TQuandraFieldDefs fields;
  TQuandraMemoryPageManager pages;
};

// A zero bitmap byte marks the key as not null, and the key is copied in host byte order.
void Row(int32_t key, uint8_t (&row)[5]) {
  row[0] = 0;
  std::memcpy(row + 1, &key, 4);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The rate is keys divided by seconds. With a reference time the ratio to std::map is also
// printed; for example, 2.0 s against 0.5 s prints 4.00x. Passing 0 prints the rate alone.
void Report(const char* what, size_t keys, double seconds, double reference) {
  const double rate = double(keys) / seconds;
  if (reference > 0)
    std::printf("%-44s %12.0f keys/s  (%.2fx std::map time)\n", what, rate, seconds / reference);
  else
    std::printf("%-44s %12.0f keys/s\n", what, rate);
}

// Inserts every key, committing the session after each `commitEvery` keys;
// returns the seconds taken.
double IndexInsert(const std::vector<int32_t>& keys, int commitEvery, IntTable& table, TQuandraBTreeIndex& index) {
  // The index is created and its creation committed before the clock starts, so only the inserts
  // are timed.
  TQuandraIndexDef def;
  def.SetName("BENCH");
  def.AddColumn("ID");
  index.CreateIndex(0, def);
  table.pages.CommitSessionPages(0);
  uint8_t row[5];
  const auto start = std::chrono::steady_clock::now();
  // Row i is stored under record ID i. With commitEvery 1 every insert is committed on its own;
  // with 1000 and a million keys, the loop commits 1,000 times.
  for (size_t i = 0; i < keys.size(); ++i) {
    Row(keys[i], row);
    index.InsertRecord(TQuandraIndexRow{0, row, nullptr, RecordID{int32_t(i), 0}});
    if ((i + 1) % size_t(commitEvery) == 0) table.pages.CommitSessionPages(0);
  }
  // This commit takes the tail that the loop leaves when the count is not a multiple (1,500 keys
  // at 1,000 leaves 500), and it stays inside the timed span.
  table.pages.CommitSessionPages(0);
  return Seconds(start);
}

// Builds an index over N rows (one shared key, or key = row number), then
// deletes every row in random order, committing every 1,000; returns the
// seconds the deletes took.
double IndexDelete(size_t n, bool sharedKey, std::mt19937& rng) {
  // Each call builds a fresh table and index, so every measurement starts from an empty index.
  IntTable table;
  TQuandraBTreeIndex index(table);
  std::vector<int32_t> keys(n);
  // In the shared case every row has key 7 and only the record IDs differ, so each delete has to
  // find its own row among equal keys.
  for (size_t i = 0; i < n; ++i) keys[i] = sharedKey ? 7 : int32_t(i);
  // The build uses the same insert path but is not timed; its seconds are ignored.
  IndexInsert(keys, 1000, table, index);
  // The rows are deleted in a shuffled order. The generator is the one main seeded, so the order
  // depends on earlier draws but repeats from run to run.
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t(0));
  std::shuffle(order.begin(), order.end(), rng);
  uint8_t row[5];
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < n; ++i) {
    // The delete passes the same key and record ID pair that the insert stored for that row.
    Row(keys[order[i]], row);
    index.DeleteRecord(TQuandraIndexRow{0, row, nullptr, RecordID{int32_t(order[i]), 0}});
    if ((i + 1) % 1000 == 0) table.pages.CommitSessionPages(0);
  }
  table.pages.CommitSessionPages(0);
  const double seconds = Seconds(start);
  // The index is dropped and the drop committed after the clock stops.
  index.DropIndex(0);
  table.pages.CommitSessionPages(0);
  return seconds;
}

void DeleteSharedKeys(std::mt19937& rng) {
  // The printed factor is the shared time over the distinct time; for example, 0.1 s distinct and
  // 0.4 s shared prints 4.00x, meaning shared-key deletes are slower.
  for (size_t n : {size_t(1000), size_t(32768), size_t(262144)}) {
    const double distinct = IndexDelete(n, false, rng);
    const double shared = IndexDelete(n, true, rng);
    std::printf("delete %7zu rows: distinct keys %10.0f rows/s, one shared key %10.0f rows/s  (%.2fx)\n", n,
                double(n) / distinct, double(n) / shared, shared / distinct);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The first argument sets the key count, which defaults to one million.
  const size_t n = argc > 1 ? size_t(std::strtoul(argv[1], nullptr, 10)) : 1000000;
  std::vector<int32_t> keys(n);
  // The keys 0 to n-1 are shuffled, so all are distinct and arrive in random order. The probe
  // order is a separate shuffle of positions, so lookups do not follow the insert order.
  std::iota(keys.begin(), keys.end(), 0);
  std::mt19937 rng(12345);
  std::shuffle(keys.begin(), keys.end(), rng);
  std::vector<size_t> probe(n);
  std::iota(probe.begin(), probe.end(), size_t(0));
  std::shuffle(probe.begin(), probe.end(), rng);

  std::printf("%zu integer keys in random order\n", n);

  std::map<int32_t, RecordID> map;
  auto start = std::chrono::steady_clock::now();
  // The map stores the same record ID per position as the index will, so both hold the same pairs.
  for (size_t i = 0; i < n; ++i) map.emplace(keys[i], RecordID{int32_t(i), 0});
  const double mapInsert = Seconds(start);
  size_t hits = 0;
  start = std::chrono::steady_clock::now();
  // Every probed key is present, so a correct map adds exactly n to hits.
  for (size_t p : probe) hits += map.find(keys[p]) != map.end();
  const double mapLookup = Seconds(start);
  Report("std::map insert", n, mapInsert, 0);
  Report("std::map lookup", n, mapLookup, 0);

  // The index runs twice, committing after each key and then after each 1,000 keys. Only the first
  // round is also probed, against the map's lookup time.
  for (int commitEvery : {1, 1000}) {
    IntTable table;
    TQuandraBTreeIndex index(table);
    const double insert = IndexInsert(keys, commitEvery, table, index);
    char what[64];
    std::snprintf(what, sizeof what, "index insert, commit every %d", commitEvery);
    Report(what, n, insert, mapInsert);

    if (commitEvery == 1) {
      uint8_t row[5];
      TQuandraKeyPath path;
      start = std::chrono::steady_clock::now();
      for (size_t p : probe) {
        Row(keys[p], row);
        // The lookup passes both the key row and the record ID stored for position p. Each hit
        // adds 1, so a correct index brings hits to 2n.
        hits += index.FindRecord(0, RecordID{int32_t(p), 0}, path, row);
      }
      Report("index point lookup", n, Seconds(start), mapLookup);
    }
    index.DropIndex(0);
    table.pages.CommitSessionPages(0);
  }
  DeleteSharedKeys(rng);
  // The exit status is 0 only when both the map and the index found all n keys.
  return hits == 2 * n ? 0 : 1;
}
