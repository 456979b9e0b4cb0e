// Whole-file saves: write a temporary file beside the target, flush it to disk
// and rename it over the target, so a failed save never destroys the old file.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "classlib/SysUtils.h"

namespace classlib {

class EFileSaveError : public Exception {
 public:
  using Exception::Exception;
};

// Calls write(fd) with an open descriptor of a fresh temporary file in the
// target's folder (mode 0644, or the existing target's). If write throws, the
// temporary file is removed and the exception passes on; otherwise the file is
// fsynced, renamed over target and the folder fsynced. Temporary files of the
// same target left by a save that was killed are removed first (a save holds
// a lock on its file while it runs). Errors raise EFileSaveError naming the
// target and the system's reason.
void SaveFileAtomically(const std::filesystem::path& target, const std::function<void(int fd)>& write);
// The same for bytes held in memory.
void SaveFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Removes from dir what saves killed while they ran left behind: the
// temporary files of every target whose file name isOurs accepts. Files of
// saves still running are kept (their lock is held), and so is anything that
// cannot be removed; never raises. For the start of a program or the opening
// of a folder, so that files no later save replaces do not stay either.
void RemoveStaleTemporaryFiles(const std::filesystem::path& dir,
                               const std::function<bool(std::string_view targetName)>& isOurs);

// Writes all bytes to fd, retrying short writes; raises EFileSaveError.
void WriteAll(int fd, const void* data, size_t size);

}  // namespace classlib
