// A minimal in-memory stream for the value tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "classlib/Classes.h"

// An in-memory TStream over a std::string. The position may be sought past the end: reads there
// return 0 bytes, and writes extend the string, with resize filling the gap with zero bytes.
class TestMemStream : public classlib::TStream {
 public:
  TestMemStream() = default;
  explicit TestMemStream(std::string bytes) : bytes_(std::move(bytes)) {}

  void SetSize(int64_t newSize) override {
    bytes_.resize(static_cast<size_t>(newSize));
    // Truncating pulls the position back to the new end, so later reads and writes start inside
    // the data.
    pos_ = std::min<int64_t>(pos_, newSize);
  }
  int32_t Read(void* buffer, int32_t count) override {
    // n is clamped at 0, so a position past the end reads nothing instead of copying a negative
    // length.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - pos_));
    std::memcpy(buffer, bytes_.data() + pos_, static_cast<size_t>(n));
    pos_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void* buffer, int32_t count) override {
    if (pos_ + count > static_cast<int64_t>(bytes_.size())) bytes_.resize(static_cast<size_t>(pos_ + count));
    std::memcpy(bytes_.data() + pos_, buffer, static_cast<size_t>(count));
    pos_ += count;
    return count;
  }
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override {
    int64_t base = origin == classlib::TSeekOrigin::soBeginning ? 0
                   : origin == classlib::TSeekOrigin::soCurrent ? pos_
                                                                 : static_cast<int64_t>(bytes_.size());
    // Only negative targets are clamped; seeking beyond the end is allowed.
    pos_ = std::max<int64_t>(0, base + offset);
    return pos_;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int64_t pos_ = 0;
};
