// The one table from a command's first words to its statement class. A
// statement not built yet returns null, and the processor reports it as not
// supported.
#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/sql/statements/QuandraSQLDDL.h"
#include "engine/sql/statements/QuandraSQLDML.h"
#include "engine/sql/statements/QuandraSQLSelect.h"

// Each call builds a new command object bound to the same lexer and processor, and the caller owns
// it through the returned pointer.
std::unique_ptr<TQuandraSQLCommand> QuandraCreateStatement(TQuandraStatementKind kind, TQuandraLexer& lexer,
                                                           TQuandraSQLProcessor& processor) {
  using K = TQuandraStatementKind;
  switch (kind) {
    // Every query, even a single SELECT block, goes through TQuandraSQLUnion, whose query
    // expression holds either one block or several joined by UNION, EXCEPT or INTERSECT.
    case K::Query: return std::make_unique<TQuandraSQLUnion>(lexer, processor);
    case K::AlterTable: return std::make_unique<TQuandraDDLAlterTable>(lexer, processor);
    case K::CreateTable: return std::make_unique<TQuandraDDLCreateTable>(lexer, processor);
    case K::CreateIndex: return std::make_unique<TQuandraDDLCreateIndex>(lexer, processor);
    case K::DropTable: return std::make_unique<TQuandraDDLDropTable>(lexer, processor);
    case K::DropIndex: return std::make_unique<TQuandraDDLDropIndex>(lexer, processor);
    case K::RenameTable: return std::make_unique<TQuandraDDLRenameTable>(lexer, processor);
    case K::StartTransaction: return std::make_unique<TQuandraStartTransaction>(lexer, processor);
    case K::Commit: return std::make_unique<TQuandraCommit>(lexer, processor);
    case K::Rollback: return std::make_unique<TQuandraRollback>(lexer, processor);
    case K::Insert: return std::make_unique<TQuandraSQLInsert>(lexer, processor);
    case K::Update: return std::make_unique<TQuandraSQLUpdate>(lexer, processor);
    case K::Delete: return std::make_unique<TQuandraSQLDelete>(lexer, processor);
  }
  // Reached for any kind the switch has no case for, including a value cast into the enum from
  // outside its listed names.
  return nullptr;
}
