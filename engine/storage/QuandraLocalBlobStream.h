// The stream the local cursor hands out for one BLOB column of a record: the
// column's bytes in a temporary stream, seen through a compressed BLOB stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraBlobStream.h"
#include "engine/common/QuandraStreams.h"

class TQuandraLocalBLOBStream : public TQuandraStream {
 public:
  // An empty backing stream; OpenData puts the compressed view over it once
  // the stored bytes are in, before the stream is used.
  TQuandraLocalBLOBStream(int32_t fieldNo, TQuandraBlobOpenMode mode, TQuandraCursor* record);
  ~TQuandraLocalBLOBStream() override;
  void OpenData(bool newValue, const BlobDescriptor& descriptor) { data_.emplace(backing_, newValue, descriptor); }
  // Gives a fresh, never opened stream its column, mode and record.
  void Bind(int32_t fieldNo, TQuandraBlobOpenMode mode, TQuandraCursor* record) {
    fieldNo_ = fieldNo;
    mode_ = mode;
    record_ = record;
  }

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override { return data_->GetSize(); }
  // Mode Read refuses changes: QuandraErr::BlobLocalSetSizeReadOnly for a
  // size, QuandraErr::BlobLocalWriteReadOnly for a write.
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override { return data_->Read(buffer, count); }
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override { return data_->Seek(offset, origin); }

  TQuandraCompressedBLOBStream& Data() const { return *data_; }
  // The stored form of the value: its compressed blocks.
  TQuandraTemporaryStream& Backing() const { return backing_; }
  int32_t FieldNo() const { return fieldNo_; }
  TQuandraBlobOpenMode Mode() const { return mode_; }
  bool Writable() const { return mode_ != TQuandraBlobOpenMode::Read; }
  TQuandraCursor* Record() const { return record_; }

  // The dataset-level stream that owns this one, null for none.
  void* OwnerWrapper = nullptr;

 private:
  // Both held in place: a stream is opened for every BLOB value written.
  mutable TQuandraTemporaryStream backing_;
  mutable std::optional<TQuandraCompressedBLOBStream> data_;  // over backing_
  int32_t fieldNo_;
  TQuandraBlobOpenMode mode_;
  TQuandraCursor* record_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotWriteReadOnlyStream{"SCannotWriteReadOnlyStream",
                                                            "Cannot write to read only stream"};
}  // namespace QuandraMsg
