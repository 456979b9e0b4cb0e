/*
 * Looks sequences up by ID, and records each drawn value in the caller's session store under the
 * sequence name so that `LastValue` can return it later. The field manager loads and saves field
 * definitions at a fixed format version and recomputes their layout. It also fills new record
 * buffers with column defaults and then with auto-increment values drawn through the sequence
 * manager.
 */
#include "engine/storage/QuandraFieldManager.h"

#include <algorithm>
#include <cstring>

#include "engine/common/QuandraArrays.h"
#include "engine/storage/QuandraConstraints.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

// ---------------------------------------------------------------------------
// TQuandraBaseSequenceManager

TQuandraSequenceDef& TQuandraBaseSequenceManager::GetSequence(int32_t id) {
  auto* def = static_cast<TQuandraSequenceDef*>(sequences_.FindByID(id));
  if (!def) QuandraRaiseFmt(QuandraErr::FieldMgrGetSequenceNotFound, QuandraMsg::SSequenceNotFound, {id});
  return *def;
}

int64_t TQuandraBaseSequenceManager::NextValue(TQuandraSequenceValueStore* session, int32_t id) {
  auto* def = static_cast<TQuandraSequenceDef*>(sequences_.FindByID(id));
  if (!def) QuandraRaiseFmt(QuandraErr::FieldMgrNextValueNoSequence, QuandraMsg::SSequenceNotFound, {id});
  // The sequence advances even when `session` is null. In that case the value is simply not
  // remembered.
  const int64_t value = def->NextValue();
  if (session) session->SetSequenceValue(def->Name(), value);
  return value;
}

int64_t TQuandraBaseSequenceManager::LastValue(const TQuandraSequenceValueStore* session, int32_t id) {
  auto* def = static_cast<TQuandraSequenceDef*>(sequences_.FindByID(id));
  if (!def) QuandraRaiseFmt(QuandraErr::FieldMgrLastValueNoSequence, QuandraMsg::SSequenceNotFound, {id});
  int64_t value = 0;
  // A null session, or one that has not drawn from this sequence yet, raises an error instead of
  // returning 0.
  if (!session || !session->FindSequenceValue(def->Name(), value))
    QuandraRaiseFmt(QuandraErr::FieldMgrLastValueNoneYet, QuandraMsg::SNoSequenceLastValue, {def->Name()});
  return value;
}

std::string TQuandraBaseSequenceManager::MakeAutoIncName(std::string_view table, std::string_view column) const {
  return MakeStemName("S_Autoinc", table, column,
                      [this](const std::string& name) { return sequences_.IndexOfName(name) >= 0; });
}

// ---------------------------------------------------------------------------
// TQuandraBaseFieldManager

TQuandraBaseFieldManager::TQuandraBaseFieldManager(TQuandraFieldValueWriter& writer,
                                                   TQuandraBaseSequenceManager* sequences)
    : writer_(writer), sequences_(sequences) {
  fieldDefs_.SetFormatVersion(kFormatVersion);
}

void TQuandraBaseFieldManager::LoadFromStream(classlib::TStream& stream) {
  // The version is set before loading, and the layout is recomputed afterwards, because field
  // offsets are derived from the loaded definitions.
  fieldDefs_.SetFormatVersion(kFormatVersion);
  fieldDefs_.LoadFromStream(stream);
  fieldDefs_.CalculateLayout();
}

void TQuandraBaseFieldManager::SaveToStream(classlib::TStream& stream) const { fieldDefs_.SaveToStream(stream); }

void TQuandraBaseFieldManager::InitRecord(TQuandraSequenceValueStore* session, void* buffer, bool assignAutoInc) {
  // When there are neither defaults nor auto-increment columns, the buffer is left untouched.
  if (!fieldDefs_.HasDefaultValues() && !fieldDefs_.HasAutoIncFields()) return;
  const int32_t count = fieldDefs_.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const TQuandraFieldDef& def = fieldDefs_.GetItem(i);
    if (def.DefaultValue().IsNull()) continue;
    writer_.WriteFieldValue(i, def.DefaultValue(), buffer);
    // The field's bit in the buffer is cleared once its default has been written.
    SetBit(false, i, buffer);
  }
  // Auto-increment values are written after the defaults, so on the same column a drawn value
  // overwrites any default.
  if (!assignAutoInc || !fieldDefs_.HasAutoIncFields()) return;
  for (int32_t i = 0; i < count; ++i) {
    const TQuandraFieldDef& def = fieldDefs_.GetItem(i);
    if (!IsAutoIncFieldType(def.FieldType())) continue;
    // Without a sequence manager no sequence can be found.
    if (!sequences_)
      QuandraRaiseFmt(QuandraErr::FieldMgrNextValueNoSequence, QuandraMsg::SSequenceNotFound, {def.SequenceID()});
    const int64_t value = sequences_->NextValue(session, def.SequenceID());
    // The low bytes, little-endian, as many as the column holds.
    unsigned char bytes[8];
    // For example, the value 258 gives the bytes 02 01 00 00 00 00 00 00. A `DataSize` of 4 copies
    // 02 01 00 00, and sizes above 8 or below 0 are clamped to 8 or 0.
    for (int b = 0; b < 8; ++b) bytes[b] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * b));
    std::memcpy(static_cast<unsigned char*>(buffer) + def.DataOffset(), bytes,
                static_cast<size_t>(std::clamp(def.DataSize(), 0, 8)));
    SetBit(false, i, buffer);
  }
}
