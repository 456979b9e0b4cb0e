/*
 * Implements the changing operations of the local BLOB stream; reads, seeks and size queries go
 * straight to the compressed view. Both changes first check the open mode and raise on a Read
 * stream. They then forward to the compressed stream and mark the value modified.
 */
#include "engine/storage/QuandraLocalBlobStream.h"

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

TQuandraLocalBLOBStream::TQuandraLocalBLOBStream(int32_t fieldNo, TQuandraBlobOpenMode mode, TQuandraCursor* record)
    : fieldNo_(fieldNo), mode_(mode), record_(record) {}

// The compressed stream reads from the backing stream: it goes first.
TQuandraLocalBLOBStream::~TQuandraLocalBLOBStream() { data_.reset(); }

void TQuandraLocalBLOBStream::SetSize(int64_t newSize) {
  if (!Writable()) QuandraRaise(QuandraErr::BlobLocalSetSizeReadOnly, QuandraMsg::SCannotWriteReadOnlyStream);
  data_->SetSize(newSize);
  MarkModified();
}

int32_t TQuandraLocalBLOBStream::Write(const void* buffer, int32_t count) {
  if (!Writable()) QuandraRaise(QuandraErr::BlobLocalWriteReadOnly, QuandraMsg::SCannotWriteReadOnlyStream);
  const int32_t written = data_->Write(buffer, count);
  // A write that stores no bytes leaves the value unmarked.
  if (written > 0) MarkModified();
  return written;
}
