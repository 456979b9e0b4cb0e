#include "catalogue/formats/TableFile.h"

#include "catalogue/formats/ProgramFile.h"
#include "engine/common/QuandraStreams.h"

namespace {

// The engine's limits are the process's; a load sets its kind's and puts the
// previous ones back.
class TScopedLimits {
 public:
  explicit TScopedLimits(const TTableFileLimits& limits) : previous_(QuandraLoadLimits()) {
    SetQuandraLoadLimits(limits);
  }
  ~TScopedLimits() { SetQuandraLoadLimits(previous_); }
  TScopedLimits(const TScopedLimits&) = delete;
  TScopedLimits& operator=(const TScopedLimits&) = delete;

 private:
  TQuandraLoadLimits previous_;
};

}  // namespace

bool LoadTableFile(TQuandraTable& table, const std::filesystem::path& file, const TTableFileLimits& limits,
                   TQuandraLoadName naming) {
  // The engine reads streams of up to 2 GB.
  TProgramFile opened = TProgramFile::Open(file, 0x7FFFFFFF);
  if (!opened.IsOpen()) return false;
  TQuandraFileStream stream(opened.Release(), file.string(), false);
  TScopedLimits scoped(limits);
  try {
    table.LoadFromStream(stream, naming);
  } catch (const EProgramFileError&) {
    throw;
  } catch (const std::exception& e) {
    throw EProgramFileError(ProgramFileMessage(file, e.what()));
  }
  return true;
}
