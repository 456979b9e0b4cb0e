/*
 * Defines the select-list item's constructor, destructor and moves here, where TQuandraExpression
 * is a complete type, so its owned unique_ptr can be destroyed.
 */
#include "engine/sql/expressions/QuandraSelectList.h"

#include "engine/sql/expressions/QuandraExpressions.h"

TQuandraSelectListItem::TQuandraSelectListItem() = default;
TQuandraSelectListItem::~TQuandraSelectListItem() = default;
TQuandraSelectListItem::TQuandraSelectListItem(TQuandraSelectListItem&&) noexcept = default;
TQuandraSelectListItem& TQuandraSelectListItem::operator=(TQuandraSelectListItem&&) noexcept = default;
