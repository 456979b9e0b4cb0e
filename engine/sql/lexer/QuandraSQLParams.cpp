#include "engine/sql/lexer/QuandraSQLParams.h"

#include <atomic>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

// Moves on whenever a parameter's name or a list's items change, so that a
// name found at a list position is found there again while it stands still.
// Names change seldom; one count for every list keeps the check to one load.
std::atomic<uint64_t> namesStamp{1};

void NamesChanged() { namesStamp.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

void TQuandraSQLParam::SetName(std::string name) {
  name_ = std::move(name);
  NamesChanged();
}

void TQuandraSQLParam::SaveToStream(classlib::TStream& stream) const {
  if (name_.size() > INT32_MAX) throw classlib::ERangeError();
  const auto length = static_cast<uint32_t>(name_.size());
  CheckedWriteLE(stream, length, 4, QuandraErr::ParamsSaveWriteNameLength);
  if (length > 0) CheckedWrite(name_.data(), static_cast<int32_t>(length), stream, QuandraErr::ParamsSaveWriteName);
  TQuandraVariant::SaveToStream(stream);
}

void TQuandraSQLParam::LoadFromStream(classlib::TStream& stream) {
  const auto length = static_cast<uint32_t>(CheckedReadLE(stream, 4, QuandraErr::ParamsLoadReadNameLength));
  // The length is untrusted: it must fit in what is left of the stream.
  const int64_t position = stream.Position();
  const int64_t left = stream.Size() - position;
  if (int64_t(length) > left)
    QuandraRaiseFmt(QuandraErr::ParamsLoadReadNameLength, QuandraMsg::SCannotReadStream,
                    {position, stream.Size(), int64_t(length), 0});
  std::string name(length, '\0');
  if (length > 0) CheckedRead(name.data(), static_cast<int32_t>(length), stream, QuandraErr::ParamsLoadReadName);
  name_ = std::move(name);
  NamesChanged();
  TQuandraVariant::LoadFromStream(stream);
}

void TQuandraSQLParam::Assign(const TQuandraVariant& other, bool copy) {
  TQuandraVariant::Assign(other, copy);
  if (const auto* param = dynamic_cast<const TQuandraSQLParam*>(&other)) {
    name_ = param->name_;
    NamesChanged();
  }
}

TQuandraSQLParams::TQuandraSQLParams(TQuandraSQLParams&& other) noexcept : items_(std::move(other.items_)) {
  NamesChanged();
}

TQuandraSQLParams& TQuandraSQLParams::operator=(TQuandraSQLParams&& other) noexcept {
  items_ = std::move(other.items_);
  NamesChanged();
  return *this;
}

void TQuandraSQLParams::Clear() {
  items_.clear();
  NamesChanged();
}

TQuandraSQLParam& TQuandraSQLParams::Items(int32_t index) const {
  if (index < 0 || index >= Count()) throw classlib::EListError(classlib::Format("List index out of bounds (%d)", {index}));
  return *items_[static_cast<size_t>(index)];
}

TQuandraSQLParam& TQuandraSQLParams::Add() {
  items_.push_back(std::make_unique<TQuandraSQLParam>());
  NamesChanged();
  return *items_.back();
}

namespace {

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameAsciiName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  return true;
}

}  // namespace

TQuandraSQLParam* TQuandraSQLParams::FindParam(std::string_view name) const {
  // Every run binds each reference by name: two ASCII names compare without
  // building upper-cased copies (a letter beyond ASCII may upper-case into
  // ASCII, so any other pair takes the full rules).
  const bool ascii = IsAscii(name);
  std::string wanted;
  for (const auto& item : items_) {
    if (ascii && IsAscii(item->Name())) {
      if (SameAsciiName(item->Name(), name)) return item.get();
      continue;
    }
    if (wanted.empty()) wanted = classlib::AnsiUpperCase(name);
    if (classlib::AnsiUpperCase(item->Name()) == wanted) return item.get();
  }
  return nullptr;
}

std::shared_ptr<const TQuandraVariant> TQuandraSQLParams::CopyParamValue(std::string_view name) const {
  const TQuandraSQLParam* param = FindParam(name);
  if (!param) return nullptr;
  auto value = std::make_shared<TQuandraVariant>();
  value->Assign(*param, true);
  return value;
}

bool TQuandraSQLParams::RebindParamValue(std::string_view name, std::shared_ptr<const TQuandraVariant>& value,
                                         Slot& slot) const {
  const uint64_t stamp = namesStamp.load(std::memory_order_relaxed);
  const TQuandraSQLParam* param = nullptr;
  if (slot.Stamp == stamp && slot.Index >= 0 && static_cast<size_t>(slot.Index) < items_.size()) {
    param = items_[static_cast<size_t>(slot.Index)].get();
  } else {
    param = FindParam(name);
    slot.Index = -1;
    for (size_t i = 0; param && i < items_.size(); ++i)
      if (items_[i].get() == param) slot.Index = static_cast<int32_t>(i);
    slot.Stamp = stamp;
  }
  if (!param) {
    value.reset();
    return false;
  }
  if (value && value.use_count() == 1 && value->DataType() == param->DataType()) {
    // Made by CopyParamValue above (not const itself), and no one else sees it change.
    const_cast<TQuandraVariant&>(*value).Assign(*param, true);
    return true;
  }
  auto fresh = std::make_shared<TQuandraVariant>();
  fresh->Assign(*param, true);
  value = std::move(fresh);
  return true;
}
