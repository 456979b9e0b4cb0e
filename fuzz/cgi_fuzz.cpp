// The CGI request from arbitrary bytes: the first bytes choose the method and
// the announced body length, then a query string and a body follow. Decoding
// either gives fields or a refusal status; no more than the bounded body is
// ever read, and every reply serialises.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pictureserver/Cgi.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  static const char* kMethods[] = {"GET", "POST", "PUT", "HEAD", "get", ""};
  const std::string method = kMethods[data[0] % 6];
  const std::string types[] = {"application/x-www-form-urlencoded", "text/plain", ""};
  const std::string contentType = types[(data[0] / 8) % 3];
  std::string_view rest(reinterpret_cast<const char*>(data + 3), size - 3);
  const size_t split = std::min<size_t>(data[1], rest.size());
  const std::string query(rest.substr(0, split));
  const std::string_view body = rest.substr(split);
  // The announced length may be anything, true or not.
  std::string length;
  switch (data[2] % 4) {
    case 0: length = std::to_string(body.size()); break;
    case 1: length = std::to_string(body.size() + data[2]); break;
    case 2: length = std::string(rest.substr(0, std::min<size_t>(rest.size(), 12))); break;
    default: break;
  }
  size_t offered = 0;
  const imagora::TCgiVariables variables = [&](const char* name) -> const char* {
    if (std::strcmp(name, "REQUEST_METHOD") == 0) return method.c_str();
    if (std::strcmp(name, "QUERY_STRING") == 0) return query.c_str();
    if (std::strcmp(name, "CONTENT_TYPE") == 0) return contentType.empty() ? nullptr : contentType.c_str();
    if (std::strcmp(name, "CONTENT_LENGTH") == 0) return (data[2] % 4) == 3 ? nullptr : length.c_str();
    return nullptr;
  };
  const imagora::TCgiBodyReader reader = [&](void* buffer, size_t want) -> ssize_t {
    const size_t n = std::min(want, body.size() - offered);
    if (n > 0) std::memcpy(buffer, body.data() + offered, n);
    offered += n;
    return static_cast<ssize_t>(n);
  };
  const imagora::TCgiRequest request = imagora::TCgiRequest::Read(variables, reader);
  Check(offered <= imagora::kMaxRequestBody);
  imagora::TCgiReply reply;
  if (request.Status() != 200) {
    reply.Refuse(request.Status());
  } else {
    for (const imagora::TCgiField& f : request.Fields()) Check(request.Field(f.Name).size() <= size);
    reply.WriteLine(request.Field("Database") + "/" + request.Field("Picture"));
  }
  Check(!reply.Serialize().empty());
  // The form decoders on the raw text as well.
  for (const imagora::TCgiField& f : imagora::DecodeFormFields(rest)) Check(f.Name.size() + f.Value.size() <= rest.size());
  Check(imagora::DecodeFormComponent(rest).size() <= rest.size());
  return 0;
}
