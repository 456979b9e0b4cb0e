// The stream over one BLOB field of a dataset's record, as the dataset's
// CreateBlobStream hands it out.
#pragma once

#include <cstdint>

#include "classlib/DB.h"
#include "engine/common/QuandraStreams.h"
#include "engine/dataset/QuandraDataSet.h"

class TQuandraLocalBLOBStream;

class TQuandraBlobStream : public TQuandraStream {
 public:
  TQuandraBlobStream(classlib::TField* field, classlib::TBlobStreamMode mode);
  ~TQuandraBlobStream() override;

  using TQuandraStream::Seek;
  using TQuandraStream::SetSize;
  int64_t GetSize() override;
  void SetSize(int64_t newSize) override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, classlib::TSeekOrigin origin) override;

 private:
  classlib::TField* field_;
  TQuandraDataSet* dataSet_;
  TQuandraStream* engine_ = nullptr;  // owned by the cursor until CloseBlob
  TQuandraLocalBLOBStream* local_ = nullptr;  // engine_ when it is a local cursor's stream
};
