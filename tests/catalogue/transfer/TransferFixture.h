// A database behind a window that is not there: the record model over a
// fresh folder, with the record edits, chance and the file code scripted.
#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "catalogue/records/RecordModel.h"
#include "classlib/DB.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace transfertest {

// Counts what the model asks of a record part.
class CountingPart : public IRecordPart {
 public:
  void SaveToRow(TRecordRow&) override { ++Saves; }
  void LoadFromRow(const TRecordRow&) override { ++Loads; }
  void NewRecord(TRecordRow&) override { ++News; }
  int Saves = 0, Loads = 0, News = 0;
};

class Database {
 public:
  Database() {
    TRecordModelPorts ports;
    ports.Prompter = &Prompter;
    ports.Random = &Random;
    ports.View = &View;
    ports.RandomBytes = [this](uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(counter_++ * 37 + 11);
    };
    Model = std::make_unique<TRecordModel>(ports);
    Folder = Dir / "Coins";
    std::filesystem::create_directories(Folder);
  }

  void Create() { Model->CreateNewTable(Folder); }

  // The rows of the record table in record ID order, through a cursor of its own.
  std::vector<TRecordValues> Rows() {
    TQuandraTable t;
    t.SetDatabaseName("MEMORY");
    t.SetTableName(TRecordTable::kTableName);
    t.SetIndexName("recordid_key");
    t.Open();
    std::vector<TRecordValues> rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(ReadBoundValues(t));
    return rows;
  }

  testsupport::TempDir Dir;
  std::filesystem::path Folder;
  cataloguetest::FakePrompter Prompter;
  cataloguetest::FakeRandom Random = cataloguetest::FakeRandom::Seeded(11);
  cataloguetest::FakeRecordView View;
  std::unique_ptr<TRecordModel> Model;

 private:
  unsigned counter_ = 0;
};

inline std::filesystem::path DataFile(const std::string& name) {
  return std::filesystem::path(QUANDRA_SOURCE_DIR) / "tests/catalogue/transfer/data" / name;
}

}  // namespace transfertest
