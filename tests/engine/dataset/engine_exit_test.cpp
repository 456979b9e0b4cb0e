#include <gtest/gtest.h>

#include <cstdlib>

#include "classlib/Text.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

namespace {

using namespace classlib;

void MakeTable(TQuandraTable& t, const char* name) {
  t.SetTableName(name);
  t.FieldDefs().Add("id", ftInteger, 0, true);
  t.FieldDefs().Add("title", ftString, 20);
  t.CreateTable();
}

// Static objects and exit handlers run after the main thread's own objects are
// gone; engine work done there must neither crash nor report.
TEST(EngineExitDeathTest, EngineObjectsAliveAtExitEndCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        QuandraStartEngine();
        ASSERT_LT(CollateCompare("a", "b", false), 0);  // this thread's collators exist
        static TQuandraTable kept;  // open at exit: the engine's shut-down closes it
        MakeTable(kept, "KeptAtExit");
        kept.Open();
        kept.Append();
        kept.FieldByName("id").SetAsInteger(1);
        kept.FieldByName("title").SetAsString("Thaler");
        kept.Post();
        std::atexit([] {
          if (CollateCompare("Ducat", "ducat", true) != 0 || CollateCompare("a", "b", false) >= 0) std::_Exit(3);
          TQuandraTable other;
          MakeTable(other, "MadeAtExit");
          other.DeleteTable();
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
