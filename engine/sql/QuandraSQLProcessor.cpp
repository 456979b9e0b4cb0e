/*
 * Base statement execution: resets RowsAffected to zero and returns no cursor.
 */
#include "engine/sql/QuandraSQLProcessor.h"

std::unique_ptr<TQuandraCursor> TQuandraSQLProcessor::Execute() {
  RowsAffected = 0;
  return nullptr;
}
