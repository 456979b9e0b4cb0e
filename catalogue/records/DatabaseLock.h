// One program per database: a program holds an exclusive lock (flock) on the
// file "data.dat.lock" in the database folder while the database is open.
// The system lets go of it when the program ends in any way, so a crash never
// leaves a stale lock. The file holds the holder's process ID, so a second
// program can say which one has the database.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

#include "catalogue/records/RecordsMessages.h"
#include "classlib/SysUtils.h"

// The refusal of a file the program rewrites in place that has another name
// (a hard link): writing it would change the file elsewhere too.
std::string LinkedFileMessage(const std::filesystem::path& file);

// The database is open in another program.
class EDatabaseInUse : public classlib::Exception {
 public:
  // holder: the other program's process ID; 0 when it is not known.
  explicit EDatabaseInUse(pid_t holder);
  pid_t Holder() const { return holder_; }

 private:
  pid_t holder_;
};

class TDatabaseLock {
 public:
  static constexpr const char* kFileName = "data.dat.lock";

  // Takes the lock of the database in folder. Raises EDatabaseInUse when
  // another program holds it, classlib::Exception naming the file when the
  // lock file can be neither made nor opened.
  explicit TDatabaseLock(const std::filesystem::path& folder);
  ~TDatabaseLock();
  TDatabaseLock(const TDatabaseLock&) = delete;
  TDatabaseLock& operator=(const TDatabaseLock&) = delete;

  // The folder the lock was taken in (a database made under a temporary name
  // keeps its lock when the folder is renamed: the lock is on the file).
  const std::filesystem::path& Folder() const { return folder_; }
  void Moved(const std::filesystem::path& folder) { folder_ = folder; }

  // Whether some program holds the lock of the database in folder.
  static bool Held(const std::filesystem::path& folder);

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};
