// Whether the user protected a file the program reads and replaces: one that
// cannot be read, or that no one may write. Such a file is reported when it
// is opened and never replaced without the user knowing.
#pragma once

#include <filesystem>
#include <string>

enum class TFileProtection {
  None,        // readable and writable, or not a regular file (the loader decides)
  Missing,
  Unreadable,  // cannot be read, or its mode lets no one read it
  ReadOnly,    // readable, but cannot be written or its mode lets no one write it
};

struct TFileAccess {
  TFileProtection Protection = TFileProtection::None;
  // The system's reason, or what the mode says; empty for None and Missing.
  std::string Reason;
};

// The mode counts as well as what this process may do, so a protection the
// user set holds for a program run with more rights than the user's.
TFileAccess CheckFileAccess(const std::filesystem::path& file);
