/*
 * Holds one engine query, not live, on the database named "MEMORY"; Open closes any previous query
 * before setting new text.
 */
#include "catalogue/records/DataQuery.h"

#include "engine/dataset/QuandraQuery.h"

TRecordDataQuery::TRecordDataQuery() : query_(std::make_unique<TQuandraQuery>()) {
  query_->SetDatabaseName("MEMORY");
  query_->SetRequestLive(false);
}

TRecordDataQuery::~TRecordDataQuery() = default;

void TRecordDataQuery::Open(const std::string& sql) {
  query_->Close();
  query_->SetSQL(sql);
  query_->Open();
}

void TRecordDataQuery::Close() { query_->Close(); }
