// The program's loaders over damaged and hostile versions of the files it
// reads, made at test time (tests/catalogue/support/HostileFiles.h): one
// folder per file kind. Each load runs in a child process under a memory
// limit (RLIMIT_AS) and an alarm; it must end in a clean refusal naming the
// file (or, for damage that still reads, a load), and leave the file as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/config/ConfigTable.h"
#include "catalogue/config/SettingsRecord.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/imagereport/ReportFormatFiles.h"
#include "catalogue/login/UserList.h"
#include "catalogue/pictures/PictureTable.h"
#include "catalogue/records/DatabaseState.h"
#include "catalogue/records/RecordJournal.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "catalogue/report/QuickReport.h"
#include "catalogue/transfer/Import.h"
#include "catalogue/web/WebTransport.h"
#include "classlib/DB.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraStreams.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/catalogue/support/HostileFiles.h"
#include "tests/catalogue/support/JournalFiles.h"
#include "tests/catalogue/support/SampleDatabase.h"
#include "tests/catalogue/web/StubServer.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using cataloguetest::THostileCase;

// Memory a load may take beyond what the process held before it.
constexpr size_t kMemoryBudget = 256u << 20;
// Generous: a load takes well under a second; a pipe or an endless file
// that blocks it takes for ever.
constexpr unsigned kSecondsPerLoad = 60;

// The result of one child run, decoded from the report the child writes to the pipe.
struct TOutcome {
  bool Ended = false;  // exited by itself, neither killed nor crashed
  // True when the report starts with anything but "L", that is a refusal or an exception.
  bool Refused = false;
  std::string Message;
};

// /proc/self/statm starts with the process's virtual size in pages; times the page size this gives
// bytes. The child's address-space limit starts from this number, so the budget counts only what
// the load adds.
size_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs load in a child under the budget; load returns the refusal message,
// empty when the file loaded.
TOutcome RunLoad(const std::function<std::string()>& load) {
  // If the pipe cannot be made, the default TOutcome has Ended false, and the caller fails the
  // case.
  int out[2];
  if (::pipe(out) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    // The limit is set in the child after fork, so only the child is held to it; the test process
    // keeps its own limits.
    const rlim_t limit = MappedBytes() + kMemoryBudget;
    const rlimit memory{limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
    ::alarm(kSecondsPerLoad);
    std::string report;
    try {
      const std::string refusal = load();
      // The report is one tag byte followed by text: "L" for a load, "R" plus the refusal, or "X"
      // plus an exception's text. For example, "Rbad file" gives Refused true and Message "bad
      // file".
      report = refusal.empty() ? "L" : "R" + refusal;
    } catch (const std::exception& e) {
      // An exception escaping load is tagged so the parent can tell it from a refusal that load
      // returned.
      report = std::string("X") + e.what();
    }
    (void)!::write(out[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string report;
  char buffer[4096];
  // Reads until end of file, which comes when the child exits. The parent closes its own write end
  // first, because otherwise read would never see end of file.
  for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  TOutcome outcome;
  // A child killed by a signal exits with no status and usually no report, so it does not count as
  // ended.
  outcome.Ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !report.empty();
  outcome.Refused = !report.empty() && report[0] != 'L';
  outcome.Message = report.empty() ? "" : report.substr(1);
  // For example, a child whose load throws a std::exception saying "bad" writes "Xbad", and the
  // message becomes "escaped: bad".
  if (!report.empty() && report[0] == 'X') outcome.Message = "escaped: " + outcome.Message;
  return outcome;
}

// What a file is, to see that the load left it alone.
std::string Snapshot(const fs::path& file) {
  // lstat describes a symlink itself rather than its target. Mode and size, plus the whole content
  // for a regular file or the target for a link, let before and after be compared.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return "none";
  std::string kind = std::to_string(st.st_mode) + "/" + std::to_string(st.st_size);
  if (S_ISREG(st.st_mode)) kind += "/" + testsupport::ReadFileBytes(file);
  if (S_ISLNK(st.st_mode)) kind += "/" + fs::read_symlink(file).string();
  return kind;
}

// Quiet: the loader's refusal is a fixed message of its own (or none), so
// only the bounds and the file are checked.
enum class TExpect { Refused, RefusedOrLoaded, Quiet };

struct TKindCase {
  THostileCase Case;
  TExpect Expect;
};

// Makes the corpus of one kind under folder and runs load over every case.
void RunKind(const fs::path& folder, const std::string& fileName, const std::vector<TKindCase>& cases,
             const std::function<std::string(const fs::path&)>& load) {
  // Each case makes its own file, so one case's damage does not reach the next.
  for (const TKindCase& c : cases) {
    SCOPED_TRACE(fileName + " / " + c.Case.Name);
    const fs::path file = cataloguetest::MakeCorpus(folder, fileName, {c.Case}).front();
    const std::string before = Snapshot(file);
    const TOutcome outcome = RunLoad([&] { return load(file); });
    if (std::getenv("HOSTILE_FILES_VERBOSE"))
      std::fprintf(stderr, "%s: %s\n", c.Case.Name.c_str(), outcome.Message.c_str());
    // ASSERT returns from RunKind, so the first crash stops the rest of this kind.
    ASSERT_TRUE(outcome.Ended) << "the load crashed, ran out of memory or did not end: " << outcome.Message;
    EXPECT_EQ(outcome.Message.find("escaped: "), std::string::npos) << outcome.Message;
    if (c.Expect == TExpect::Refused) {
      EXPECT_TRUE(outcome.Refused) << "loaded";
    }
    // A refusal must name the file unless the kind is Quiet.
    if (outcome.Refused && c.Expect != TExpect::Quiet) {
      EXPECT_NE(outcome.Message.find(file.string()), std::string::npos) << outcome.Message;
    }
    if (c.Expect == TExpect::Quiet) {
      // For Quiet kinds the load lambda itself returns "over the bound" when what it read passes
      // the loader's limit, so that text must not appear.
      EXPECT_EQ(outcome.Message.find("over the bound"), std::string::npos) << outcome.Message;
    }
    // The same snapshot afterwards shows the load did not write, truncate or replace the file.
    EXPECT_EQ(Snapshot(file), before) << "the file was changed";
  }
}

std::vector<TKindCase> Expecting(const std::vector<THostileCase>& cases, TExpect expect) {
  std::vector<TKindCase> out;
  for (const auto& c : cases) out.push_back({c, expect});
  return out;
}

// Gives a throwing loader the shape RunLoad expects: the exception's text, or an empty string when
// load returned.
std::string Refusal(const std::function<void()>& load) {
  try {
    load();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// A good table file whose body is replaced by zlib data of the same body
// followed by zeros up to rawSize bytes: a few hundred kilobytes that expand
// to rawSize.
std::string DecompressionBomb(const std::string& good, int64_t rawSize) {
  // Reads the header to find where the body starts. Its fields are kept, apart from the algorithm,
  // the uncompressed size and Value, which are set below.
  TQuandraBytesStream in(reinterpret_cast<const uint8_t*>(good.data()), static_cast<int32_t>(good.size()));
  TQuandraTableStreamHeader header = ReadTableStreamHeader(in, QuandraTableStreamVersions());
  const std::string body = good.substr(static_cast<size_t>(in.Position()));
  std::string packed;
  z_stream z{};
  deflateInit(&z, 9);
  std::vector<unsigned char> zeros(1 << 20, 0), chunk(1 << 16);
  // Zeros pad the body out to rawSize, so the declared size matches what inflating really gives.
  // With 300 << 20, the body and zeros inflate to exactly 300 MiB.
  int64_t left = rawSize - static_cast<int64_t>(body.size());
  // Feeds one block to deflate and drains its output in 64 KiB chunks. A chunk filled to the end
  // means more output may follow, so the loop runs until one comes back short.
  auto pump = [&](const unsigned char* data, size_t size, int flush) {
    z.next_in = const_cast<unsigned char*>(data);
    z.avail_in = static_cast<uInt>(size);
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      deflate(&z, flush);
      packed.append(reinterpret_cast<char*>(chunk.data()), chunk.size() - z.avail_out);
    } while (z.avail_out == 0);
  };
  pump(reinterpret_cast<const unsigned char*>(body.data()), body.size(), Z_NO_FLUSH);
  while (left > 0) {
    // Zeros go in at most 1 MiB at a time, so the test never holds rawSize bytes itself.
    const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(zeros.size())));
    pump(zeros.data(), n, Z_NO_FLUSH);
    left -= static_cast<int64_t>(n);
  }
  // Z_FINISH with no input flushes what deflate holds and ends the zlib stream.
  pump(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  header.Algorithm = TQuandraCompressionAlgorithm::Zlib;
  header.UncompressedSize = rawSize;
  header.Value = static_cast<int32_t>(packed.size());
  TQuandraMemoryStream out;
  WriteTableStreamHeader(out, header);
  // A well-formed header followed by the packed body, so the header checks pass and only the
  // declared or inflated size can stop a loader.
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size())) + packed;
}

// Every occurrence of from (same length) replaced by to.
std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  // Each search resumes after the inserted text, so a to that contains from is not matched again.
  for (size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
    bytes.replace(at, from.size(), to);
  return bytes;
}

// The hash with one of its costs ("m" or "t") set to value.
std::string WithCost(std::string hash, const std::string& key, const std::string& value) {
  // The value runs from just after "key=" up to the next "," or "$". For example, with key "t",
  // "m=8,t=2$x" becomes "m=8,t=" followed by value, then "$x".
  const size_t at = hash.find(key + "=") + key.size() + 1;
  return hash.replace(at, hash.find_first_of(",$", at) - at, value);
}

class HostileFiles : public ::testing::Test {
 protected:
  // The engine is started before each test, and each test gets a fresh temporary folder.
  HostileFiles() { QuandraStartEngine(); }
  testsupport::TempDir dir;
};

TEST_F(HostileFiles, UserList) {
  const fs::path good = dir / "good.dat";
  SaveUserList(good, {{"Ann", HashPassword("pw"), "Coins"}, {"Bob", HashPassword("pw"), "Stamps"}});
  const std::string bytes = testsupport::ReadFileBytes(good);
  // The common damage must be refused. Six single-byte flips may still load, but each must end
  // within the bounds and leave the file as it was.
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 6), TExpect::RefusedOrLoaded)) cases.push_back(c);
  // Checking a password costs what its hash asks for; the empty user name is
  // the one a login without a name tries.
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"t", "4294967295"}, {"m", "4294967295"}}) {
    // An empty user name with the largest time or memory cost. Loading must refuse it, as the case
    // expects.
    SaveUserList(dir / "costly.dat", {{"", WithCost(HashPassword("pw"), key, value), "Coins"}});
    cases.push_back(
        {cataloguetest::BytesCase("cost_" + key, testsupport::ReadFileBytes(dir / "costly.dat")), TExpect::Refused});
  }
  RunKind(dir / "userlist", "userlist.dat", cases,
          [](const fs::path& file) { return Refusal([&] { LoadUserList(file); }); });
}

TEST_F(HostileFiles, StateFile) {
  TDatabaseState state;
  state.LastRecordID = "12";
  state.Title = "Coins";
  state.TopBanner = {"a", "b"};
  state.DateCreated = "2026/01/02";
  state.DateUpdated = "2026/03/04";
  SaveStateFile(dir / "good.nex", state, SystemRandomBytes());
  const std::string bytes = testsupport::ReadFileBytes(dir / "good.nex");
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 6), TExpect::RefusedOrLoaded)) cases.push_back(c);
  RunKind(dir / "state", "data.dat.nex", cases, [](const fs::path& file) {
    TDatabaseState loaded;
    std::string damage;
    // This loader reports damage through its last argument rather than by throwing, so that text
    // is the refusal.
    LoadStateFile(file, loaded, SystemRandomBytes(), &damage);
    return damage;
  });
}

TEST_F(HostileFiles, SettingsFile) {
  {
    TSettingsRecord settings(dir.path());
    settings.Strings[7] = "kept";
    settings.Save("Coins");
  }
  const std::string bytes = testsupport::ReadFileBytes(dir / "settings.set");
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 6), TExpect::RefusedOrLoaded)) cases.push_back(c);
  // Keeps the saved body but puts other leading bytes in place of the first six; this must be
  // refused.
  cases.push_back({cataloguetest::BytesCase("other_version", "\x06\x04" "1.58" + bytes.substr(6)), TExpect::Refused});
  // 3 MiB of extra bytes after a good file must be refused.
  cases.push_back({cataloguetest::BytesCase("oversized", bytes + std::string(3u << 20, '\x06')), TExpect::Refused});
  RunKind(dir / "settings", "settings.set", cases,
          [](const fs::path& file) { return TSettingsRecord(file.parent_path()).Damage(); });
}

TEST_F(HostileFiles, PictureFile) {
  {
    TPictureTable table;
    table.Append({"2026-12-13", "Harbour", ".jpg", ".jpg", "5", true, "JFIF!"});
    table.SaveToFile(dir / "good.img");
  }
  const std::string bytes = testsupport::ReadFileBytes(dir / "good.img");
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 8), TExpect::RefusedOrLoaded)) cases.push_back(c);
  // The same length keeps every offset in place, so only a check on the column's name can catch
  // the change.
  cases.push_back({cataloguetest::BytesCase("column_renamed", Replaced(bytes, "imageextention", "imageextXntion")),
                   TExpect::Refused});
  // Inflated, this is 300 MiB, more than kMemoryBudget, so inflating it whole would fail in the
  // child instead of being refused.
  cases.push_back({cataloguetest::BytesCase("bomb", DecompressionBomb(bytes, 300LL << 20)), TExpect::Refused});
  RunKind(dir / "img", "1.img", cases, [](const fs::path& file) {
    return Refusal([&] {
      TPictureTable table(UniquePictureTableName());
      table.LoadFromFile(file);
    });
  });
}

TEST_F(HostileFiles, RecordTable) {
  cataloguetest::MakeSampleDatabase(dir.path(), "Coins",
                                    {{"Penny", {"Europe", "Penny", "1840"}, ""}, {"Jenny", {"Americas"}, ""}});
  const std::string bytes = testsupport::ReadFileBytes(dir / "Coins" / "data.dat");
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 8), TExpect::RefusedOrLoaded)) cases.push_back(c);
  cases.push_back({cataloguetest::BytesCase("bomb", DecompressionBomb(bytes, 300LL << 20)), TExpect::Refused});
  RunKind(dir / "record_table", "data.dat", cases, [](const fs::path& file) {
    return Refusal([&] {
      TRecordTable table;
      table.Load(file);
    });
  });
}

TEST_F(HostileFiles, Template) {
  const std::string bytes =
      testsupport::ReadFileBytes(fs::path(QUANDRA_BINARY_DIR) / "catalogue/templates/Stamps.tab");
  // Stops the test if the template file was not found.
  ASSERT_FALSE(bytes.empty());
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(bytes), TExpect::Refused);
  for (auto& c : Expecting(cataloguetest::FlippedBytes(bytes, 8), TExpect::RefusedOrLoaded)) cases.push_back(c);
  // A smaller bomb for the template: 100 MiB inflated.
  cases.push_back({cataloguetest::BytesCase("bomb", DecompressionBomb(bytes, 100LL << 20)), TExpect::Refused});
  RunKind(dir / "template", "Stamps.tab", cases, [](const fs::path& file) {
    return Refusal([&] {
      TConfigTable table;
      table.Create();
      table.AppendRow();
      TTemplateState state;
      table.Load(file, state);
    });
  });
}

// A web service that answers without end: the transport gives up at its
// limit and says so, within the same memory budget as the loaders.
TEST_F(HostileFiles, EndlessWebAnswer) {
  // The stub server needs python3, so the test is skipped without it.
  if (!webtest::HavePython()) GTEST_SKIP() << "python3 is not installed";
  webtest::StubServer stub;
  ASSERT_TRUE(stub.Started());
  // Runs the request under the same child limits as the loaders. It must stop with an error that
  // names its 4 MB limit.
  const TOutcome outcome = RunLoad([&] {
    TWebRequest request;
    request.Url = stub.Base("endless") + "/database/quorval.exe";
    const TWebReply reply = MakeCurlTransport()->Send(request);
    return reply.Completed ? std::string() : reply.Error;
  });
  ASSERT_TRUE(outcome.Ended) << "the call crashed, ran out of memory or did not end: " << outcome.Message;
  EXPECT_TRUE(outcome.Refused) << "the endless answer was taken whole";
  EXPECT_NE(outcome.Message.find("larger than 4 MB"), std::string::npos) << outcome.Message;
}

// A format of many items (or columns) read whenever its window opens.
TEST_F(HostileFiles, ReportFormats) {
  TImageReportFormat format;
  format.Items = {{"Name", kRecordNameItem}, {"Country", 0}};
  const std::string imageBytes = WriteImageReportFormat(format);
  TImageReportFormat many;
  // 250000 identical items. The loaded format must not keep more than kMaxReportItems.
  many.Items.assign(250000, {"Name", kRecordNameItem});
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(imageBytes), TExpect::Quiet);
  cases.push_back({cataloguetest::BytesCase("many_items", WriteImageReportFormat(many)), TExpect::Quiet});
  RunKind(dir / "image_report", "LastReport.rp1", cases, [](const fs::path& file) {
    TImageReportFormat read;
    LoadLastReport(file, read);
    // This loader shows no message, so an empty string means it stayed within its bound.
    return read.Items.size() > static_cast<size_t>(kMaxReportItems) ? std::string("over the bound") : std::string();
  });

  const std::string quickBytes = WriteReportFormat({{"Name", 0}, {"Year", 2}});
  cases = Expecting(cataloguetest::CommonDamage(quickBytes), TExpect::Quiet);
  cases.push_back({cataloguetest::BytesCase("many_columns",
                                            WriteReportFormat(std::vector<TReportColumn>(250000, {"Name", 0}))),
                   TExpect::Quiet});
  RunKind(dir / "quick_report", "format.qrf", cases, [](const fs::path& file) {
    // A chooser whose OpenFile returns the case's file, so Load reads it without a dialog.
    struct : IFileChooser {
      std::optional<fs::path> OpenFile(const std::string&, const std::string&, const fs::path&) override {
        return Chosen;
      }
      std::optional<fs::path> SaveFile(const std::string&, const std::string&, const fs::path&) override {
        return std::nullopt;
      }
      fs::path Chosen;
    } files;
    files.Chosen = file;
    cataloguetest::FakePrompter prompter;
    std::array<std::string, 27> captions;
    // Every caption is filled, so columns that refer to fields have names to match.
    captions.fill("Field");
    TQuickReportSetup setup(captions, {&prompter, &files});
    const bool loaded = setup.Load();
    // When Load fails, the prompter's last message is the refusal. The kind is Quiet because that
    // text does not name the file.
    if (setup.Columns().size() > kMaxReportColumns) return std::string("over the bound");
    return loaded ? std::string() : prompter.Shown.back();
  });
}

// The same bytes, read in pieces (a log may be gigabytes of holes).
bool SameBytes(const fs::path& file, const std::string& bytes, uintmax_t holes = 0) {
  std::error_code ec;
  // Size first: the bytes plus the holes, so a missing or extra tail fails at once.
  if (fs::file_size(file, ec) != bytes.size() + holes) return false;
  std::ifstream in(file, std::ios::binary);
  std::string chunk(1 << 20, '\0');
  // Compares 1 MiB at a time, so a 3 GiB sparse log is never held whole in memory.
  for (size_t at = 0; at < bytes.size(); at += chunk.size()) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min(chunk.size(), bytes.size() - at)));
    if (chunk.compare(0, static_cast<size_t>(in.gcount()), bytes, at, static_cast<size_t>(in.gcount())) != 0)
      return false;
  }
  for (uintmax_t left = holes; left > 0;) {
    in.read(chunk.data(), static_cast<std::streamsize>(std::min<uintmax_t>(chunk.size(), left)));
    const size_t got = static_cast<size_t>(in.gcount());
    // Each piece past the bytes must be all zeros. A read that gets nothing means the file ended
    // early.
    if (got == 0 || chunk.find_first_not_of('\0') < got) return false;
    left -= got;
  }
  return true;
}

// Change logs the program did not write, in the folder of a database: each
// open ends within the bounds, the database opens with what was read whole
// (or, for a log with another name, stays closed), the message names the log
// and the file its unread part is kept in, that file holds the unread bytes,
// and no other file of the database changes unless a part was applied.
TEST_F(HostileFiles, ChangeLog) {
  using namespace cataloguetest;
  // A two-record database. Its state gives the FileCode, so the log header matches this database.
  MakeSampleDatabase(dir.path(), "Coins", {{"Penny", {"Europe"}, ""}, {"Jenny", {"Americas"}, ""}});
  const fs::path good = dir / "Coins";
  TDatabaseState state;
  LoadStateFile(good / "data.dat.nex", state, SystemRandomBytes());
  const std::string header = JournalHeader(state.FileCode);
  std::string entries;
  size_t tenth = 0;  // where entry 10 of 20 starts
  for (int n = 1; n <= 20; ++n) {
    if (n == 10) tenth = header.size() + entries.size();
    // The entries alternate between rows 1 and 2 (1 + n % 2), so applying any prefix of them
    // leaves two records.
    entries += JournalEntry(RowPayload(1 + n % 2, "Saved" + std::to_string(n)));
  }
  const std::string log = header + entries;
  // Flips bit 0x04 of one byte.
  auto flipped = [](std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x04);
    return bytes;
  };
  // Puts one bad entry straight after the header, ahead of all twenty good ones, so nothing is
  // applied and the kept part starts at header.size().
  auto after = [&](const std::string& entry) { return header + entry + entries; };
  std::vector<std::string> pastLimit;
  // Rows with IDs 3 up to one past kRecordLimit, sent as one group entry. Applied whole, they
  // would take the table past its record limit.
  for (int id = 3; id <= TRecordTable::kRecordLimit + 1; ++id) pastLimit.push_back(RowPayload(id, "More"));

  struct TLogCase {
    std::string Name;
    std::string Bytes;
    size_t KeptFrom;      // where the kept part starts
    uintmax_t Holes = 0;  // zeros after the bytes, as a hole
    bool Linked = false;  // a hard link to a file elsewhere
  };
  // KeptFrom is where the unread part starts. It is 0 when the header is bad, tenth when entry 10
  // is damaged so entries 1 to 9 can apply, and header.size() when the first entry is bad. For the
  // hard link it is npos, since nothing is kept.
  const std::vector<TLogCase> cases = {
      {"damaged_first_byte", flipped(log, 0), 0},
      {"later_version", "VLTRLOG9" + log.substr(8), 0},
      {"flip_mid_log", flipped(log, tenth + 20), tenth},
      {"zero_length", after(JournalEntry(RowPayload(1, "x"), 0)), header.size()},
      {"huge_length", after(JournalEntry(RowPayload(1, "x"), 0xFFFFFFF0)), header.size()},
      {"nested_groups", after(JournalEntry(NestedGroups(40000))), header.size()},
      {"sparse_3_GB", log, 0, uintmax_t{3} << 30},
      {"foreign", JournalHeader("FOREIGN123") + entries, 0},
      {"id_minus_1", after(JournalEntry(RowPayload(-1, "minus"))), header.size()},
      {"id_0", after(JournalEntry(RemovalPayload(0))), header.size()},
      {"past_the_limit", after(JournalEntry(GroupPayload(pastLimit))), header.size()},
      {"hard_link", log, std::string::npos, 0, true},
  };
  for (const TLogCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path db = dir / "log" / c.Name;
    fs::create_directories(db.parent_path());
    // Each case works on its own copy of the good database.
    fs::copy(good, db);
    const fs::path file = db / TRecordJournal::kFileName;
    testsupport::WriteFileBytes(file, c.Bytes);
    // resize_file extends the file with zeros, which on most file systems is a hole taking no disk
    // space, so the 3 GiB log costs little.
    if (c.Holes) fs::resize_file(file, c.Bytes.size() + c.Holes);
    const fs::path outside = dir / "log" / (c.Name + ".elsewhere");
    // The second name sits outside the database folder. The open must leave both names with their
    // bytes and keep no copy.
    if (c.Linked) fs::create_hard_link(file, outside);
    const std::string data = testsupport::ReadFileBytes(db / "data.dat");
    const std::string nex = testsupport::ReadFileBytes(db / "data.dat.nex");
    const TOutcome outcome = RunLoad([&] {
      FakePrompter prompter;
      FakeRandom random;
      FakeRecordView view;
      TRecordModelPorts ports;
      ports.Prompter = &prompter;
      ports.Random = &random;
      ports.View = &view;
      TRecordModel model(ports);
      std::string said = Refusal([&] { model.OpenDatabase(db); });
      for (const std::string& shown : prompter.Shown) said += shown;
      // Any count other than two after opening is reported as over the bound, since the good
      // entries never change the count.
      if (model.IsOpen() && model.RecordCount() != 2) said += " over the bound: " + std::to_string(model.RecordCount());
      return said;
    });
    if (std::getenv("HOSTILE_FILES_VERBOSE")) std::fprintf(stderr, "%s: %s\n", c.Name.c_str(), outcome.Message.c_str());
    ASSERT_TRUE(outcome.Ended) << "the open crashed, ran out of memory or did not end: " << outcome.Message;
    EXPECT_EQ(outcome.Message.find("escaped: "), std::string::npos) << outcome.Message;
    EXPECT_EQ(outcome.Message.find("over the bound"), std::string::npos) << outcome.Message;
    EXPECT_NE(outcome.Message.find(file.string()), std::string::npos) << outcome.Message;
    const fs::path kept = db / TRecordJournal::kKeptFileName;
    if (c.Linked) {
      EXPECT_TRUE(SameBytes(outside, c.Bytes)) << "the file elsewhere was changed";
      EXPECT_TRUE(SameBytes(file, c.Bytes));
      EXPECT_FALSE(fs::exists(kept));
    } else {
      EXPECT_NE(outcome.Message.find(kept.string()), std::string::npos) << outcome.Message;
      EXPECT_TRUE(SameBytes(kept, c.Bytes.substr(c.KeptFrom), c.Holes)) << "the unread part is not kept";
    }
    // Unless entries before the damage were applied, the other files are as
    // they were.
    if (c.KeptFrom <= header.size() || c.Linked) {
      EXPECT_EQ(testsupport::ReadFileBytes(db / "data.dat"), data);
      EXPECT_EQ(testsupport::ReadFileBytes(db / "data.dat.nex"), nex);
    }
    // Removes the copy and the outside link before the next case.
    fs::remove_all(db);
    fs::remove(outside);
  }
}

// Import files within the size limit that would build gigabytes: the limits
// hold while reading.
TEST_F(HostileFiles, ImportFile) {
  const std::string good = "Name,Year\r\nPenny Black,1840\r\n\"Inverted, Jenny\",1918\r\n";
  std::string cells;
  while (cells.size() < (5u << 20)) cells += "a,a,a\n";
  std::vector<TKindCase> cases = Expecting(cataloguetest::CommonDamage(good), TExpect::Quiet);
  // A 3 MiB quoted cell that never closes.
  cases.push_back({cataloguetest::BytesCase("unclosed_quote", "a,\"" + std::string(3 << 20, 'q')), TExpect::Quiet});
  cases.push_back({cataloguetest::BytesCase("long_value", "a," + std::string(3 << 20, 'v')), TExpect::Quiet});
  cases.push_back({cataloguetest::BytesCase("one_letter_cells", cells), TExpect::Quiet});
  RunKind(dir / "import", "import.csv", cases, [](const fs::path& file) {
    // A view that returns no values and ignores what it is shown, which is all the model needs
    // here.
    struct : IRecordView {
      TRecordValues ReadValues() override { return {}; }
      void ShowValues(const TRecordValues&) override {}
      bool SearchListTicked() override { return false; }
      void SetSearchListTicked(bool) override {}
    } view;
    cataloguetest::FakePrompter prompter;
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.View = &view;
    TRecordModel model(ports);
    TImportPorts importPorts;
    importPorts.Prompter = &prompter;
    TImport import(model, importPorts, {}, "Name");
    return Refusal([&] { import.LoadFile(file); });
  });
}

}  // namespace

namespace {

// The limits hold the largest record table the program makes: its record
// limit of records, every string column full.
TEST(TableFileLimits, TheLargestRecordTableLoads) {
  // Writes a table at kRecordLimit records with the name and every field at kStringSize, then
  // checks that Load takes it back. The loaders' bounds must therefore allow the largest table the
  // program can write.
  QuandraStartEngine();
  testsupport::TempDir dir;
  const fs::path file = dir / "data.dat";
  {
    TRecordTable table;
    table.Create();
    TQuandraTable& data = table.Data();
    const std::string full(TRecordTable::kStringSize, 'x');
    for (int id = 1; id <= TRecordTable::kRecordLimit; ++id) {
      data.Append();
      data.FieldByName(TRecordTable::kRecordID).SetAsLargeInt(id);
      data.FieldByName(TRecordTable::kRecordName).SetAsString(full);
      for (int n = 1; n <= TRecordTable::kFieldCount; ++n)
        data.FieldByName(TRecordTable::FieldColumn(n)).SetAsString(full);
      data.Post();
    }
    // The table is destroyed at the end of this block, before the reload reads the file.
    table.Save(file);
  }
  if (std::getenv("HOSTILE_FILES_VERBOSE")) std::fprintf(stderr, "size %ju\n", fs::file_size(file));
  TRecordTable back;
  back.Load(file);
  EXPECT_EQ(back.RecordCount(), TRecordTable::kRecordLimit);
}

}  // namespace
