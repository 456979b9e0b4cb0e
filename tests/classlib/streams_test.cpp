#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "classlib/Streams.h"
#include "tests/support/TempDir.h"

using namespace classlib;

namespace {

std::string ReadAll(TStream& s) {
  std::string out(static_cast<size_t>(s.Size()), '\0');
  s.SetPosition(0);
  out.resize(static_cast<size_t>(s.Read(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

}  // namespace

TEST(MemoryStream, ReadWriteSeekAtTheEdges) {
  TMemoryStream m;
  m.WriteBuffer("hello", 5);
  char buf[8] = {};
  // At or past the end a read returns 0 and leaves the position.
  EXPECT_EQ(m.Read(buf, 4), 0);
  EXPECT_EQ(m.Position(), 5);
  m.SetPosition(9);
  EXPECT_EQ(m.Read(buf, 4), 0);
  EXPECT_EQ(m.Position(), 9);
  // Writing 10 bytes past the end grows the stream by the gap plus the write.
  m.Seek(int64_t(10), TSeekOrigin::soEnd);
  EXPECT_EQ(m.Write("!", 1), 1);
  EXPECT_EQ(m.Size(), 5 + 11);
  EXPECT_EQ(ReadAll(m), std::string("hello") + std::string(10, '\0') + "!");
  // An origin other than 0, 1, 2 leaves the position.
  m.SetPosition(3);
  EXPECT_EQ(m.Seek(int32_t(1), uint16_t(7)), 3);
  EXPECT_EQ(m.Position(), 3);
  // Before the start nothing moves.
  m.Seek(int64_t(-10), TSeekOrigin::soCurrent);
  EXPECT_EQ(m.Position(), -7);
  EXPECT_EQ(m.Read(buf, 1), 0);
  EXPECT_EQ(m.Write("x", 1), 0);
  // A seek that would overflow is ignored.
  m.SetPosition(INT64_MAX - 1);
  m.Seek(int64_t(5), TSeekOrigin::soCurrent);
  EXPECT_EQ(m.Position(), INT64_MAX - 1);
  EXPECT_THROW(m.Write("x", 1), EOutOfMemory);
  // Shrinking cuts the position back.
  m.SetPosition(12);
  m.SetSize(int64_t(4));
  EXPECT_EQ(m.Position(), 4);
  EXPECT_EQ(ReadAll(m), "hell");
  EXPECT_EQ(m.Read(buf, -1), 0);
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Position(), 0);
}

TEST(MemoryStream, LoadSaveStreamsAndFiles) {
  TStringStream source("0123456789");
  source.SetPosition(4);
  TMemoryStream m;
  m.LoadFromStream(source);  // always the whole source
  EXPECT_EQ(std::string(m.Memory(), 10), "0123456789");
  EXPECT_EQ(m.Position(), 0);

  TStringStream dest("ab");
  dest.SetPosition(1);
  m.SaveToStream(dest);
  EXPECT_EQ(dest.DataString(), "a0123456789");

  testsupport::TempDir dir;
  m.SaveToFile(dir / "m.bin");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "m.bin"), "0123456789");
  TMemoryStream back;
  back.LoadFromFile(dir / "m.bin");
  EXPECT_EQ(ReadAll(back), "0123456789");
  EXPECT_THROW(back.LoadFromFile(dir / "none.bin"), EFOpenError);
}

TEST(StringStream, ReadsAndOverwrites) {
  TStringStream s("hello world");
  EXPECT_EQ(s.ReadString(5), "hello");
  EXPECT_EQ(s.ReadString(100), " world");
  EXPECT_EQ(s.ReadString(1), "");
  s.SetPosition(6);
  s.WriteString("there!");
  EXPECT_EQ(s.DataString(), "hello there!");
  s.SetSize(int64_t(5));
  EXPECT_EQ(s.DataString(), "hello");
}

TEST(FileStream, OpenModesAndFailures) {
  testsupport::TempDir dir;
  const auto path = dir / "f.dat";
  {
    TFileStream f(path, fmCreate);
    f.WriteBuffer("abcdef", 6);
    EXPECT_EQ(f.Size(), 6);
    EXPECT_EQ(f.Seek(int64_t(-2), TSeekOrigin::soEnd), 4);
    char two[2];
    f.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "ef");
    // Positions past the end are allowed; the size stays until a write.
    EXPECT_EQ(f.Seek(int64_t(100), TSeekOrigin::soBeginning), 100);
    EXPECT_EQ(f.Size(), 6);
    EXPECT_EQ(f.Seek(int64_t(-1), TSeekOrigin::soBeginning), -1);  // refused by the system
  }
  {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(f), "abcdef");
    EXPECT_EQ(f.Write("x", 1), 0);  // read-only: 0 bytes
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    char buf[10];
    f.SetPosition(4);
    EXPECT_EQ(f.Read(buf, 10), 2);
  }
  {
    TFileStream f(path, fmOpenWrite);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 0);  // write-only: 0 bytes
    f.SetPosition(2);
    f.WriteBuffer("XY", 2);
  }
  {
    TFileStream f(path, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(ReadAll(f), "abXYef");
    f.SetPosition(5);
    f.SetSize(int64_t(3));  // the position lay beyond: it moves to the new end
    EXPECT_EQ(f.Position(), 3);
    f.SetPosition(1);
    f.SetSize(int64_t(8));  // growing keeps it
    EXPECT_EQ(f.Position(), 1);
    EXPECT_EQ(ReadAll(f), std::string("abX") + std::string(5, '\0'));
    EXPECT_THROW(f.SetSize(int64_t(-1)), EOSError);
  }
  {
    TFileStream f(path, fmCreate);  // empties an existing file
    EXPECT_EQ(f.Size(), 0);
  }
  EXPECT_THROW(TFileStream(dir / "missing.dat", fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(dir / "no" / "such.dat", fmCreate), EFCreateError);
  EXPECT_THROW(TFileStream(dir.path(), fmOpenRead), EFOpenError);  // a folder
  EXPECT_THROW(TFileStream(path, 3), EFOpenError);                // no such access mode
  try {
    TFileStream f(dir / "missing.dat", fmOpenRead);
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \"" + (dir / "missing.dat").string() + "\"."), std::string::npos);
  }
}

TEST(FileStream, CopyFromAnotherStream) {
  testsupport::TempDir dir;
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  TStringStream source(big);
  {
    TFileStream f(dir / "copy.dat", fmCreate);
    EXPECT_EQ(f.CopyFrom(source, 0), static_cast<int64_t>(big.size()));
  }
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "copy.dat"), big);
}
