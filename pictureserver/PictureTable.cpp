#include "pictureserver/PictureTable.h"

#include <stdexcept>

namespace imagora {
namespace {

// Loading table stream files needs the engine's table component, which is not
// built yet; until then every existing picture file answers the server error line.
class TPictureTableSource : public IPictureSource {
 public:
  void LoadFromFile(const std::filesystem::path&) override {
    throw std::runtime_error("Picture tables cannot be loaded: the table component is not available");
  }
  int Count() override { return 0; }
  TPicture Get(int) override { throw std::out_of_range("No picture table loaded"); }
};

}  // namespace

std::unique_ptr<IPictureSource> CreatePictureTableSource() { return std::make_unique<TPictureTableSource>(); }

}  // namespace imagora
