// What statements need of stored tables: open a table by name, create one
// (a named table or a temporary result table), list and drop tables. The
// dataset layer, which knows sessions and databases, implements it and
// registers it at engine start; statements build and test without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraCursors.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

class TQuandraQuery;

// Where a statement finds its tables.
struct TQuandraSQLTableContext {
  std::string DatabaseName = "MEMORY";
  std::string SessionName;
  bool InMemory = true;
};

// Row-by-row changes to the rows of an open table cursor. Columns are
// numbered as the table numbers them.
class TQuandraSQLRowEditor {
 public:
  virtual ~TQuandraSQLRowEditor() = default;
  // Makes row ID current; false when it is gone.
  virtual bool GotoRow(const RecordID& id) = 0;
  virtual void GetValue(int32_t fieldNo, TQuandraVariant& value) = 0;
  virtual void Edit() = 0;
  // The current row being edited.
  virtual void SetValue(int32_t fieldNo, const TQuandraVariant& value) = 0;
  // Raises when the row is refused; the edit is then cancelled.
  virtual void Post() = 0;
  virtual void Cancel() = 0;
  virtual void Delete() = 0;
  // Begins a new row holding its defaults; Post stores it. Editors opened
  // for inserts only.
  virtual void Append() { QuandraRaise(QuandraErr::SQLTablesNotImplemented, QuandraMsg::SNotImplementedYet); }
  // The current row (after Post, the row just stored).
  virtual RecordID CurrentRowID() { QuandraRaise(QuandraErr::SQLTablesNotImplemented, QuandraMsg::SNotImplementedYet); }
};

enum class TQuandraSQLRowChange : uint8_t { Insert, Update, Delete };

// Where the result cursor of a plan kept to run again waits once its caller
// has let go of it: the plan's next run writes its rows into that cursor and
// its table, emptied, instead of making new ones. The plan holds it; a cursor
// whose plan has gone is freed as any other. Only the table services' own
// result cursors wait here (they know what they are).
class TQuandraResultReturn {
 public:
  TQuandraResultReturn() = default;
  // Frees a cursor still waiting.
  ~TQuandraResultReturn();
  TQuandraResultReturn(const TQuandraResultReturn&) = delete;
  TQuandraResultReturn& operator=(const TQuandraResultReturn&) = delete;

  // The waiting cursor, handed over; null when none waits.
  std::unique_ptr<TQuandraCursor> Take() noexcept {
    return std::unique_ptr<TQuandraCursor>(waiting_.exchange(nullptr, std::memory_order_acq_rel));
  }
  // CURSOR waits here until Take; false, nothing kept, when one already does.
  // The cursor must not be set to come back here again while it waits.
  bool Keep(TQuandraCursor* cursor) noexcept {
    TQuandraCursor* none = nullptr;
    return waiting_.compare_exchange_strong(none, cursor, std::memory_order_acq_rel);
  }

 private:
  std::atomic<TQuandraCursor*> waiting_{nullptr};
};

class TQuandraSQLTableServices {
 public:
  virtual ~TQuandraSQLTableServices() = default;
  // An open cursor on table NAME, without a record buffer (the user of the
  // cursor lends one). Raises when the table cannot be opened.
  virtual std::unique_ptr<TQuandraCursor> OpenTable(const TQuandraSQLTableContext& context, const std::string& name,
                                                    bool readOnly) = 0;
  virtual bool TableExists(const TQuandraSQLTableContext& context, const std::string& name) = 0;
  // Creates table NAME with the definitions and opens it. A temporary table
  // lives in "TEMP" (the context's database is not used) and goes with its
  // last cursor.
  virtual std::unique_ptr<TQuandraCursor> CreateTable(const TQuandraSQLTableContext& context, const std::string& name,
                                                      bool temporary, const TQuandraFieldDefs& fieldDefs,
                                                      const TQuandraIndexDefs& indexDefs) = 0;
  // The table a statement's result is written into: temporary (in "TEMP" of
  // the default session), with the definitions, opened; it goes when the
  // cursor closes. Base: a table of a fresh name through CreateTable. The
  // local engine's is seen by no other cursor (it is not found by name).
  virtual std::unique_ptr<TQuandraCursor> CreateResultTable(const TQuandraFieldDefs& fieldDefs);
  // The same for columns told by two functions: MATCHES says whether a
  // table's definitions are the ones wanted, MAKE fills them in. The local
  // engine hands out a table an earlier result of the same columns gave
  // back, emptied, and calls MAKE only when it keeps none (a statement run
  // again makes no new table). Base: MAKE, then the form above.
  virtual std::unique_ptr<TQuandraCursor> CreateResultTable(
      const std::function<bool(const TQuandraFieldDefs&)>& matches,
      const std::function<void(TQuandraFieldDefs&)>& make);
  // The same for a plan kept to run again: the cursor waiting in RETURNTO
  // (its last result, let go of), emptied, when it still serves; otherwise
  // a table as above. Either way the cursor goes back to RETURNTO, not
  // freed, when its caller lets go of it while RETURNTO stands. Base: the
  // form above, RETURNTO unused.
  virtual std::unique_ptr<TQuandraCursor> CreateResultTable(
      const std::function<bool(const TQuandraFieldDefs&)>& matches, const std::function<void(TQuandraFieldDefs&)>& make,
      const std::shared_ptr<TQuandraResultReturn>& returnTo) {
    (void)returnTo;
    return CreateResultTable(matches, make);
  }
  // The cursor waiting in RETURNTO as the form above hands it out (emptied,
  // set to go back there again) when it still serves; otherwise null, and
  // the form above makes the table. Base: null.
  virtual std::unique_ptr<TQuandraCursor> TakeReturnedResult(const std::shared_ptr<TQuandraResultReturn>& returnTo) {
    (void)returnTo;
    return nullptr;
  }
  virtual std::vector<std::string> TableNames(const TQuandraSQLTableContext& context) = 0;
  virtual void DropTable(const TQuandraSQLTableContext& context, const std::string& name) = 0;
  // When the context's database component has record events for CHANGE, an
  // editor that changes CURSOR's rows through a dataset, so that the events
  // run for every row with SENDER (the statement's query, may be null) as
  // their sender; otherwise null. CURSOR stays the caller's and must outlive
  // the editor.
  virtual std::unique_ptr<TQuandraSQLRowEditor> OpenRowEditor(const TQuandraSQLTableContext& /*context*/,
                                                              TQuandraCursor& /*cursor*/,
                                                              TQuandraSQLRowChange /*change*/,
                                                              TQuandraQuery* /*sender*/) {
    return nullptr;
  }
};

// Null until the dataset layer registers its services (statements that
// reach tables then raise).
void SetQuandraSQLTableServices(TQuandraSQLTableServices* services);
// The registered services; raises when there are none.
TQuandraSQLTableServices& RequireQuandraSQLTableServices();

namespace QuandraMsg {
inline constexpr TQuandraMessage SNoTableServices{"SNoTableServices", "Error - SQL table services are not available"};
}  // namespace QuandraMsg

// VALUE into table column FIELDNO of BUFFER (the cursor's record buffer when
// null): NULL clears the field; BLOB-family columns receive the bytes through
// a BLOB stream (a memo takes the text, and an empty one is cleared); every
// other type takes the value converted to the column's type. No value at
// all raises 30359.
void QuandraAssignValueToField(TQuandraCursor& cursor, int32_t fieldNo, const TQuandraVariant* value,
                               uint8_t* buffer = nullptr);
