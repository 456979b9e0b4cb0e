// The picture request handler: answers one request with one picture of one
// catalogue record, or with one line of HTML naming the failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "pictureserver/Cgi.h"
#include "pictureserver/PictureSource.h"

namespace imagora {

inline constexpr std::string_view kErrorInRequestLine = "<HTML>Picture Server - Error in Request</HTML>";
inline constexpr std::string_view kNotSelectedLine = "<HTML>Picture Server - Picture Not Selected</HTML>";
inline constexpr std::string_view kServerErrorLine = "<HTML>Picture Server Error</HTML>";

class TPictureRequestHandler {
 public:
  // baseFolder holds the database folders; pictures are never read outside it.
  TPictureRequestHandler(TPictureSourceFactory createImageTable, std::filesystem::path baseFolder);

  // Reads the fields "Database" and "Picture" and produces the reply.
  void PicExecRequest(const TCgiRequest& request, TCgiReply& reply);

 private:
  void PutPicture(TPicture picture, TCgiReply& reply);

  TPictureSourceFactory createImageTable_;
  std::filesystem::path baseFolder_;
};

// The text of the "Picture" field before its first "-" (all of it without one).
std::string PictureFileName(std::string_view picture);
// The text after the first "-" (later hyphens stay in it); empty without one.
std::string PictureNumber(std::string_view picture);

// A single folder or file name: not empty, no "/", "\", "..", NUL, no leading ".".
bool IsPlainName(std::string_view name);

// The record's picture file: baseFolder/database/recordId".img", resolved through
// links. Nothing when a name is not plain, no regular file is there, or the
// resolved file lies outside the base folder.
std::optional<std::filesystem::path> ResolvePictureFile(const std::filesystem::path& baseFolder,
                                                        std::string_view database, std::string_view recordId);

}  // namespace imagora
