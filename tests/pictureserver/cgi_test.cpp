/*
 * Tests the CGI layer: decoding form components, splitting a form string into ordered fields,
 * reading a request from environment variables and a body reader, and building replies. FakeCall
 * serves variables from a map and hands out the body in short reads. It counts the bytes consumed,
 * so the tests can prove that refused requests leave the body unread and that POST never reads
 * past CONTENT_LENGTH. The reply tests compare exact header text, including Content-Length, the
 * nosniff header, and Refuse replacing whatever body was written.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "pictureserver/Cgi.h"

using imagora::DecodeFormComponent;
using imagora::DecodeFormFields;
using imagora::kMaxRequestBody;
using imagora::TCgiReply;
using imagora::TCgiRequest;
using namespace std::string_literals;

namespace {

// A CGI call: variables plus a body that counts how much of it was read.
struct FakeCall {
  // Names absent from the map come back as nullptr, as unset environment variables do.
  std::map<std::string, std::string> vars;
  std::string body;
  // Caps each read call, so Read has to loop to collect a body: with 3, a 24-byte body takes eight
  // calls.
  size_t chunk = 3;  // short reads, as from a pipe
  // Bytes handed out so far; the tests compare it with how much the request was allowed to read.
  size_t taken = 0;

  TCgiRequest Read() {
    return TCgiRequest::Read(
        [this](const char* name) -> const char* {
          auto it = vars.find(name);
          return it == vars.end() ? nullptr : it->second.c_str();
        },
        [this](void* buffer, size_t size) -> ssize_t {
          // n never exceeds what remains, so once taken reaches body.size() the reader returns 0,
          // which marks the end of the body.
          size_t n = std::min({size, chunk, body.size() - taken});
          std::memcpy(buffer, body.data() + taken, n);
          taken += n;
          return static_cast<ssize_t>(n);
        });
  }
};

}  // namespace

// '+' becomes a space, and %XX in either letter case becomes one byte, NUL included; a '%' without
// two hex digits after it is copied as it stands.
TEST(CgiForm, DecodesComponents) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"a+b", "a b"},
      {"%2e%2E%2f", "../"},
      {"%41%42c", "ABc"},
      {"%00x", std::string("\0x", 2)},
      {"100%", "100%"},        // malformed escapes stay as written
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%2B+%25", "+ %"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeFormComponent(c.in), c.out) << c.in;
}

TEST(CgiForm, SplitsFieldsInOrder) {
  // Five pieces give four fields because the empty piece between "&&" is dropped; the duplicate
  // "Database" is kept in its place.
  auto fields = DecodeFormFields("Database=My+Db&&Picture=R1%2D2=x&flag&Database=second");
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[0].Name, "Database");
  EXPECT_EQ(fields[0].Value, "My Db");
  EXPECT_EQ(fields[1].Name, "Picture");
  EXPECT_EQ(fields[1].Value, "R1-2=x");  // only the first '=' splits
  EXPECT_EQ(fields[2].Name, "flag");
  EXPECT_EQ(fields[2].Value, "");
  // Field matches names case-sensitively, returns the first match and gives an empty string when
  // the name is absent.
  TCgiRequest r = TCgiRequest::FromFields("GET", fields);
  EXPECT_EQ(r.Field("Database"), "My Db");  // first value wins
  EXPECT_EQ(r.Field("database"), "");
  EXPECT_EQ(r.Field("Missing"), "");
}

TEST(CgiRequestRead, GetTakesTheQueryStringAndPostTheBody) {
  FakeCall get;
  get.vars = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "Database=db&Picture=R1-2"}};
  get.body = "Database=other";
  TCgiRequest g = get.Read();
  EXPECT_EQ(g.Status(), 200);
  EXPECT_EQ(g.Field("Database"), "db");
  // GET must not touch the body at all, even though one is available.
  EXPECT_EQ(get.taken, 0u);

  FakeCall post;
  post.body = "Database=db&Picture=R1-2";
  post.vars = {{"REQUEST_METHOD", "POST"},
               {"QUERY_STRING", "Database=fromquery"},
               {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"},
               {"CONTENT_LENGTH", std::to_string(post.body.size())}};
  // Appended after CONTENT_LENGTH was computed, so the body holds more bytes than announced and
  // Read must stop at 24.
  post.body += "&Extra=beyond-the-length";
  TCgiRequest p = post.Read();
  EXPECT_EQ(p.Status(), 200);
  EXPECT_EQ(p.Field("Database"), "db");
  EXPECT_EQ(p.Field("Picture"), "R1-2");
  EXPECT_EQ(p.Field("Extra"), "");
  EXPECT_EQ(post.taken, std::string("Database=db&Picture=R1-2").size());  // never past the announced length
}

// Methods are compared case-sensitively, so "get" gets 405. CONTENT_LENGTH must be plain digits:
// "-1" and "+3" get 400, and a value over kMaxRequestBody or too large for 64 bits gets 413.
TEST(CgiRequestRead, RefusesWhatItCannotTake) {
  const std::string big(kMaxRequestBody + 1, 'a');
  struct {
    const char* what;
    std::map<std::string, std::string> vars;
    std::string body;
    int status;
  } cases[] = {
      {"PUT", {{"REQUEST_METHOD", "PUT"}, {"CONTENT_LENGTH", "3"}}, "abc", 405},
      {"DELETE", {{"REQUEST_METHOD", "DELETE"}}, "", 405},
      {"HEAD", {{"REQUEST_METHOD", "HEAD"}}, "", 405},
      {"lower-case get", {{"REQUEST_METHOD", "get"}}, "", 405},
      {"no method", {}, "", 405},
      {"POST without length", {{"REQUEST_METHOD", "POST"}}, "a=b", 411},
      {"POST length not a number", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "-1"}}, "a=b", 400},
      {"POST length with sign", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "+3"}}, "a=b", 400},
      {"POST over the cap", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(big.size())}}, big, 413},
      {"POST length beyond 64 bits",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "99999999999999999999999"}}, "a=b", 413},
      {"POST body shorter than announced", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "10"}}, "a=b", 400},
      {"POST multipart",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data; boundary=x"}, {"CONTENT_LENGTH", "3"}},
       "a=b", 415},
  };
  for (auto& c : cases) {
    FakeCall call;
    call.vars = c.vars;
    call.body = c.body;
    TCgiRequest r = call.Read();
    EXPECT_EQ(r.Status(), c.status) << c.what;
    EXPECT_TRUE(r.Fields().empty()) << c.what;
    // Only the 400 cases may have read part of the body, because a body shorter than announced
    // shows up only while reading; every other case must be refused before the first read.
    if (c.status != 400) {
      EXPECT_EQ(call.taken, 0u) << c.what;  // refused unread
    }
  }

  // A reader that returns -1 with errno set is answered with 400, as a short body is.
  FakeCall failing;
  failing.vars = {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "3"}};
  TCgiRequest r = TCgiRequest::Read(
      [&](const char* name) -> const char* {
        auto it = failing.vars.find(name);
        return it == failing.vars.end() ? nullptr : it->second.c_str();
      },
      [](void*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
      });
  EXPECT_EQ(r.Status(), 400);
}

// With no type set, the reply is text/html. WriteLine adds CRLF, so the 14-byte line makes
// Content-Length 16.
TEST(CgiReply, HeadersCarryTypeLengthAndNosniff) {
  TCgiReply reply;
  reply.WriteLine("<HTML>x</HTML>");
  EXPECT_EQ(reply.Serialize(),
            "Content-Type: text/html\r\nContent-Length: 16\r\nX-Content-Type-Options: nosniff\r\n\r\n"
            "<HTML>x</HTML>\r\n");

  TCgiReply picture;
  picture.SetAutoContentType("image/gif");
  // NUL and CRLF inside the body pass through byte for byte and count toward the length of 6.
  picture.SendBody(std::string("GIF\0\r\n", 6));
  EXPECT_EQ(picture.Serialize(),
            "Content-Type: image/gif\r\nContent-Length: 6\r\nX-Content-Type-Options: nosniff\r\n\r\nGIF\0\r\n"s);

  TCgiReply refused;
  refused.SetAutoContentType("image/jpeg");
  refused.SendBody("partial");
  // Refuse drops the "partial" body and the image type, and adds Status and Allow headers; "Method
  // Not Allowed" plus CRLF is 20 bytes.
  refused.Refuse(405);
  EXPECT_EQ(refused.Serialize(),
            "Status: 405 Method Not Allowed\r\nAllow: GET, POST\r\nContent-Type: text/plain\r\n"
            "Content-Length: 20\r\nX-Content-Type-Options: nosniff\r\n\r\nMethod Not Allowed\r\n");
}

// The program writes the head and the body apart; a taken body behaves as a sent one.
TEST(CgiReply, TakenBodyAndHeadAlone) {
  TCgiReply taken;
  taken.SetAutoContentType("image/jpeg");
  taken.TakeBody(std::string("\xFF\xD8\0", 3));
  EXPECT_EQ(taken.ContentType(), "image/jpeg");
  EXPECT_EQ(taken.Body(), std::string("\xFF\xD8\0", 3));
  EXPECT_EQ(taken.SerializeHead(),
            "Content-Type: image/jpeg\r\nContent-Length: 3\r\nX-Content-Type-Options: nosniff\r\n\r\n");
  // The head and the body joined equal the whole reply, so writing them separately sends the same
  // bytes.
  EXPECT_EQ(taken.SerializeHead() + taken.Body(), taken.Serialize());

  TCgiReply appended;
  appended.WriteLine("a");
  appended.SetAutoContentType("image/gif");
  appended.TakeBody("GIF");
  // TakeBody appends to what WriteLine wrote instead of replacing it.
  EXPECT_EQ(appended.Body(), "a\r\nGIF");
  EXPECT_EQ(appended.ContentType(), "image/gif");
}
