#include "pictureserver/PictureRequestHandler.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "classlib/NumConv.h"
#include "pictureserver/Bitmap.h"
#include "pictureserver/PictureTable.h"

namespace imagora {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// NAME_MAX of the usual file systems.
constexpr size_t kMaxNameBytes = 255;

// std::filesystem::canonical into a buffer of our own (given none, realpath
// takes a PATH_MAX block from the heap: under the address sanitizer, at every
// call, twice a request), as text (a path object splits itself into a heap
// list of its parts).
std::string Canonical(const char* path, std::error_code& ec) {
  char resolved[PATH_MAX];
  if (!::realpath(path, resolved)) {
    ec.assign(errno, std::generic_category());
    return {};
  }
  return std::string(resolved);
}

}  // namespace

TPictureRequestHandler::TPictureRequestHandler(TPictureSourceFactory createImageTable, std::filesystem::path baseFolder)
    : createImageTable_(std::move(createImageTable)), baseFolder_(std::move(baseFolder)) {}

void TPictureRequestHandler::PicExecRequest(const TCgiRequest& request, TCgiReply& reply) {
  try {
    std::unique_ptr<IPictureSource> images = createImageTable_();
    if (!images) throw EImagoraError("The picture table cannot be created");
    const std::string database = request.Field("Database");
    const std::string picture = request.Field("Picture");
    std::optional<std::filesystem::path> path = ResolvePictureFile(baseFolder_, database, PictureFileName(picture));
    if (!path) {
      reply.WriteLine(kErrorInRequestLine);
      return;
    }
    images->LoadFromFile(*path);
    int32_t number = 0;
    if (!classlib::TryStrToInt(PictureNumber(picture), number)) {
      reply.WriteLine(kNotSelectedLine);
      return;
    }
    const int count = images->Count();
    if (count <= 0) throw EImagoraError("The picture table is empty");
    // Numbers below 1 give the first picture, numbers past the end the last.
    const int index = number <= 1 ? 0 : (number >= count ? count - 1 : number - 1);
    PutPicture(images->Get(index), reply);
  } catch (...) {
    reply.Clear();
    reply.SetAutoContentType("text/html");
    reply.WriteLine(kServerErrorLine);
  }
}

void TPictureRequestHandler::PutPicture(TPicture picture, TCgiReply& reply) {
  const std::string& type = picture.ImageType;
  if (Contains(type, ".bmp")) {
    TBitmap bitmap;
    bitmap.LoadFromBmp(std::move(picture.ImageData));
    std::string gif = bitmap.SaveToGif();
    reply.SetAutoContentType("image/gif");
    reply.TakeBody(std::move(gif));
    return;
  }
  // Stored bytes go out as a picture type or as opaque bytes, never as markup.
  std::string contentType = "application/octet-stream";
  if (Contains(type, ".jpg")) contentType = "image/jpeg";
  if (Contains(type, ".jpeg")) contentType = "image/jpeg";
  if (Contains(type, ".gif")) contentType = "image/gif";
  reply.SetAutoContentType(contentType);
  reply.TakeBody(std::move(picture.ImageData));
}

std::string PictureFileName(std::string_view picture) { return std::string(picture.substr(0, picture.find('-'))); }

std::string PictureNumber(std::string_view picture) {
  size_t hyphen = picture.find('-');
  return hyphen == std::string_view::npos ? std::string() : std::string(picture.substr(hyphen + 1));
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes || name.front() == '.') return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return !Contains(name, "..");
}

std::optional<std::filesystem::path> ResolvePictureFile(const std::filesystem::path& baseFolder,
                                                        std::string_view database, std::string_view recordId) {
  if (!IsPlainName(database) || !IsPlainName(recordId)) return std::nullopt;
  std::string fileName = std::string(recordId) + std::string(kPictureFileExtension);
  if (fileName.size() > kMaxNameBytes || baseFolder.empty()) return std::nullopt;
  std::error_code ec;
  const std::string base = Canonical(baseFolder.c_str(), ec);
  if (ec) return std::nullopt;
  // Both are canonical (absolute, no "." or "..", no doubled or trailing
  // separator but the root itself), so joining and comparing them as text is
  // joining and comparing their parts.
  const std::string_view parent = base == "/" ? std::string_view() : std::string_view(base);
  std::string joined;
  joined.reserve(parent.size() + database.size() + fileName.size() + 2);
  joined.append(parent).append("/").append(database).append("/").append(fileName);
  std::string file = Canonical(joined.c_str(), ec);
  struct stat status;
  if (ec || ::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // A link may lead anywhere; only files below the base folder are served.
  const bool inBase = file == base || (file.size() > parent.size() && file.compare(0, parent.size(), parent) == 0 &&
                                       file[parent.size()] == '/');
  if (!inBase) return std::nullopt;
  return std::filesystem::path(std::move(file));
}

}  // namespace imagora
