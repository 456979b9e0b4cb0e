// The picture path as the server runs it: arbitrary bytes as a record's
// picture file, a request for one of its pictures through the handler, then
// every row of the loaded table read and bitmaps decoded. The reply
// is always one of the handler's answers; nothing else may happen.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/FuzzTables.h"
#include "pictureserver/Bitmap.h"
#include "pictureserver/ImagoraError.h"
#include "pictureserver/PictureRequestHandler.h"
#include "pictureserver/PictureTable.h"

namespace {

namespace fs = std::filesystem;

// A database folder of this process, removed at exit. In memory where the
// system offers it: rewriting a file on a disk file system cost more than
// loading it.
const fs::path& BaseFolder() {
  static const fs::path base = [] {
    std::error_code ec;
    const fs::path parent = fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
                                ? fs::path("/dev/shm")
                                : fs::temp_directory_path();
    std::string tmpl = (parent / "picture_fuzz.XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    fs::create_directory(fs::path(tmpl) / "db");
    return fs::path(tmpl);
  }();
  // Registered once the path is made, so it runs before the path is
  // destroyed (registered inside its making, it found an empty path and left
  // every run's folder behind).
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(BaseFolder(), ec);
    });
    return true;
  }();
  (void)removedAtExit;
  return base;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The handler's picture source forwards to one made for the input, so the
// rows can be read again after the handler is done with it.
class TForwardingSource : public imagora::IPictureSource {
 public:
  TForwardingSource(imagora::IPictureSource& table, bool& loaded) : table_(table), loaded_(loaded) {}
  void LoadFromFile(const std::filesystem::path& path) override {
    table_.LoadFromFile(path);
    loaded_ = true;
  }
  int Count() override { return table_.Count(); }
  imagora::TPicture Get(int index) override { return table_.Get(index); }

 private:
  imagora::IPictureSource& table_;
  bool& loaded_;
};

// The picture source of the current input, which the handler's factory hands
// out: the handler, like the server's for its one request, is made once (its
// base folder was a path copied into parts every input).
struct TCurrentInput {
  imagora::IPictureSource* table = nullptr;
  bool* loaded = nullptr;
};

TCurrentInput& CurrentInput() {
  static TCurrentInput input;
  return input;
}

imagora::TPictureRequestHandler& Handler() {
  static imagora::TPictureRequestHandler handler(
      [] { return std::make_unique<TForwardingSource>(*CurrentInput().table, *CurrentInput().loaded); },
      BaseFolder());
  return handler;
}

const fs::path& PictureFile() {
  static const fs::path file = BaseFolder() / "db" / "R1.img";
  return file;
}

// The file as a table component reads it, each BLOB whole and through a
// read stream (the picture path reads them whole only): both must agree.
void ReadBlobsBothWays(const uint8_t* data, size_t size) {
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("FuzzPictureRows");
  if (fuzztables::Load(t, data, size)) {
    try {
      t.Open();
      int n = 0;
      for (t.First(); !t.Eof() && n < 64; t.Next(), ++n) fuzztables::ReadBlobsBothWays(t);
    } catch (const classlib::Exception&) {
    }
  }
  fuzztables::Drop(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  static const bool started = [] {
    imagora::StartPictureServerEngine();
    return true;
  }();
  (void)started;
  // Byte 0 picks the picture number, or in one of eight values of its next
  // bits the stream check instead of a request; the rest is the file. The
  // check is no dearer than a request, so the inputs it keeps do not slow the
  // run; it runs before the handler's table exists (the stream names the
  // table it holds).
  if ((data[0] & 0x38) == 0x08) {
    ReadBlobsBothWays(data + 1, size - 1);
    return 0;
  }
  // Written without a stream: its 8 kB buffer was a fresh block every input.
  {
    const int fd = ::open(PictureFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    for (size_t done = 1; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  const int number = int(data[0] % 8) - 1;

  const std::unique_ptr<imagora::IPictureSource> table = imagora::CreatePictureTableSource();
  bool loaded = false;
  CurrentInput() = {table.get(), &loaded};
  imagora::TCgiReply reply;
  const std::string picture = "R1-" + std::to_string(number);
  Handler().PicExecRequest(imagora::TCgiRequest::FromFields("GET", {{"Database", "db"}, {"Picture", picture}}), reply);
  CurrentInput() = {};
  const std::string& type = reply.ContentType();
  if (type == "text/html")
    Check(reply.Body() == std::string(imagora::kServerErrorLine) + "\r\n" ||
          reply.Body() == std::string(imagora::kNotSelectedLine) + "\r\n");
  else
    Check(type == "image/gif" || type == "image/jpeg" || type == "application/octet-stream");
  if (!loaded) return 0;

  // Every row of the loaded table, bitmaps decoded. The row the handler
  // turned into a GIF is not done again: the same bytes take the same path,
  // and the encoder's tables were most of an input's memory.
  try {
    const int count = table->Count();
    const int served = number <= 1 ? 0 : (number >= count ? count - 1 : number - 1);
    for (int i = 0; i < count && i < 64; ++i) {
      if (i == served && type == "image/gif") continue;
      imagora::TPicture p = table->Get(i);
      if (p.ImageType.find(".bmp") == std::string::npos) continue;
      try {
        imagora::TBitmap bitmap;
        bitmap.LoadFromBmp(p.ImageData);
        Check(bitmap.SaveToGif().compare(0, 3, "GIF") == 0);
      } catch (const imagora::EImagoraError&) {
      }
    }
  } catch (const classlib::Exception&) {
  }
  return 0;
}
