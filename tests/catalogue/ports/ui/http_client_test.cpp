/*
 * Checks the Qt HTTP client against a real local server. A Python http.server is started in a
 * temporary folder that holds one file. The client's Get and Post replies are compared by status
 * and body. After the server is killed, a request to a port with nothing listening must give
 * status 0 and an empty body.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <string>

#include "catalogue/ports/ui/QtPorts.h"
#include "tests/support/TempDir.h"

namespace {

// A free local port (the listening socket is closed again at once).
quint16 FreePort() {
  // Port 0 asks the system for any free port. The port is free again once this server goes out of
  // scope.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return server.serverPort();
}

TEST(HttpClient, GetsAReplyAndReportsNoReplyAsStatusZero) {
  // `python3 -c pass` exits with 0 only when an interpreter runs, so a missing Python skips the
  // test instead of failing it.
  if (QProcess::execute("python3", {"-c", "pass"}) != 0) GTEST_SKIP() << "python3 is not installed";
  testsupport::TempDir dir;
  testsupport::WriteFileBytes(dir / "status.txt", "online\r\n");
  const quint16 port = FreePort();
  QProcess server;
  server.setWorkingDirectory(QString::fromStdString(dir.path().string()));
  server.start("python3", {"-m", "http.server", QString::number(port), "--bind", "127.0.0.1"});
  ASSERT_TRUE(server.waitForStarted());
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  TQtHttpClient http(5000);
  THttpResponse reply;
  // The server needs time to bind after it starts, and status 0 means no reply yet. Up to 50
  // tries, 100 ms apart, give it about 5 seconds.
  for (int i = 0; i < 50 && reply.Status == 0; ++i) {
    reply = http.Get(base + "/status.txt");
    if (reply.Status == 0) QTest::qWait(100);
  }
  EXPECT_EQ(reply.Status, 200);
  EXPECT_EQ(reply.Body, "online\r\n");
  EXPECT_EQ(http.Get(base + "/absent.txt").Status, 404);
  // This server answers POST with "not implemented": the status comes back.
  EXPECT_EQ(http.Post(base + "/upload", "multipart/form-data", "bytes", "agent").Status, 501);
  server.kill();
  server.waitForFinished();

  // A newly chosen free port has no listener, so the connection fails and the client reports
  // status 0 instead of throwing.
  const THttpResponse none = http.Get("http://127.0.0.1:" + std::to_string(FreePort()) + "/x");
  EXPECT_EQ(none.Status, 0);
  EXPECT_EQ(none.Body, "");
}

}  // namespace
