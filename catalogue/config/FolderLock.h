// Programs over one program folder share its templates and settings; each
// rewrites such a file with what it read again, under this lock, so that one
// program's save never undoes another's.
#pragma once

#include <cstddef>
#include <filesystem>

// An exclusive lock on the folder while the object lives; waits for other
// programs' saves. A folder that cannot be opened is not locked (the save
// that follows reports why it fails).
class TFolderLock {
 public:
  explicit TFolderLock(const std::filesystem::path& folder);
  ~TFolderLock();
  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

 private:
  int fd_;
};

// A merge of arrays element by element: each element mine changed since read
// replaces the one on disk.
template <class TArray>
void TakeChanges(TArray& onDisk, const TArray& read, const TArray& mine) {
  for (size_t i = 0; i < onDisk.size(); ++i)
    if (mine[i] != read[i]) onDisk[i] = mine[i];
}
