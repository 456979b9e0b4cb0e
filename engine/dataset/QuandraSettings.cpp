/*
 * Passes the settings on to the table stream and compression layers: the stream choice selects one
 * of two version tables, and the three load limits map one-to-one onto engine limits.
 */
#include "engine/dataset/QuandraSettings.h"

#include "engine/common/QuandraCompression.h"
#include "engine/storage/QuandraTableStream.h"

void SetQuandraStreamVersions(TQuandraStreamVersions versions) {
  // Anything but PictureServer picks the catalogue tables.
  SetQuandraTableStreamVersions(versions == TQuandraStreamVersions::PictureServer ? kQuandraPictureServerTableStreams
                                                                                  : kQuandraCatalogueTableStreams);
}

TQuandraLoadLimits QuandraLoadLimits() {
  return {QuandraTableStreamRecordLimit(), QuandraTableStreamSlotLimit(), QuandraDecompressLimit()};
}

void SetQuandraLoadLimits(const TQuandraLoadLimits& limits) {
  SetQuandraTableStreamRecordLimit(limits.RecordBytes);
  SetQuandraTableStreamSlotLimit(limits.SlotBytes);
  SetQuandraDecompressLimit(limits.DecompressedBytes);
}
