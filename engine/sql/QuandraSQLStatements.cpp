// The one table from a command's first words to its statement class. A
// statement not built yet returns null, and the processor reports it as not
// supported.
#include "engine/sql/QuandraSQLProcessor.h"
#include "engine/sql/QuandraSQLSelect.h"

std::unique_ptr<TQuandraSQLCommand> QuandraCreateStatement(TQuandraStatementKind kind, TQuandraLexer& lexer,
                                                           TQuandraSQLProcessor& processor) {
  using K = TQuandraStatementKind;
  switch (kind) {
    case K::Query: return std::make_unique<TQuandraSQLUnion>(lexer, processor);
    case K::AlterTable: return nullptr;
    case K::CreateTable: return nullptr;
    case K::CreateIndex: return nullptr;
    case K::DropTable: return nullptr;
    case K::DropIndex: return nullptr;
    case K::RenameTable: return nullptr;
    case K::StartTransaction: return nullptr;
    case K::Commit: return nullptr;
    case K::Rollback: return nullptr;
    case K::Insert: return nullptr;
    case K::Update: return nullptr;
    case K::Delete: return nullptr;
  }
  return nullptr;
}
