/*
 * Parses the DDL and transaction statements into plain definition records and hands each one to a
 * services object that does the work. Each Parse walks the tokens with ReadNextToken,
 * ExpectNextToken and TokenIs, keeps Token on the first token not yet consumed, and raises a coded
 * error at the token where the grammar fails. The shared table parser fills Definition with
 * fields, primary key, unique columns and foreign keys, and also fills Alter for ALTER and RENAME;
 * the index statements fill Index instead. Execute sets RowsAffected to 0 and passes the parsed
 * record, with a table context made InMemory for MEMORY tables, to the services installed by
 * SetQuandraSQLDDLServices. Parse must therefore run before Execute, and services must be
 * installed before any statement executes.
 */
#include "engine/sql/statements/QuandraSQLDDL.h"

#include <charconv>

#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"

namespace {

// The services every statement's Execute reaches through Services(): one process-wide pointer,
// stored as given by SetQuandraSQLDDLServices and null until then; nothing here frees it.
TQuandraSQLDDLServices* gDDLServices = nullptr;

// TTokenKinds is a bit set with bit N for token kind N; e.g. a set built from kinds 2 and 5 is
// 0b100100, and a token of kind 5 tests true.
bool InKinds(TTokenKinds kinds, const TToken& token) { return (kinds & (1u << token.Kind)) != 0; }

// Case-insensitive equality that folds only ASCII a to z, so every other byte must match exactly;
// names of different lengths fail before any byte is looked at. E.g. "varchar" and "VARCHAR"
// match.
bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The advanced type of the first row of the SQL type-name table named WORD.
TQuandraFieldType FieldTypeBySQLName(std::string_view word) {
  // Linear scan of SQLFieldTypes: a name listed twice resolves to its first row, and an unknown
  // name yields Unknown, which every caller raises on.
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (SameWord(row.SQLName, word)) return row.FieldType;
  return TQuandraFieldType::Unknown;
}

// The auto-increment type a type name inside AUTOINC (...) asks for;
// Unknown when it names no integer type.
TQuandraFieldType AutoIncTypeFor(TQuandraFieldType type) {
  using FT = TQuandraFieldType;
  // A plain integer type maps to its auto-increment counterpart, e.g. SmallInt gives
  // AutoIncSmallInt, while Integer maps to AutoInc itself rather than AutoIncInteger. A type that
  // is already auto-increment is kept as it is.
  switch (type) {
    case FT::ShortInt: return FT::AutoIncShortInt;
    case FT::SmallInt: return FT::AutoIncSmallInt;
    case FT::Integer: return FT::AutoInc;
    case FT::LargeInt: return FT::AutoIncLargeInt;
    case FT::Byte: return FT::AutoIncByte;
    case FT::Word: return FT::AutoIncWord;
    case FT::Cardinal: return FT::AutoIncCardinal;
    default: return IsAutoIncFieldType(type) ? type : FT::Unknown;
  }
}

// Type names may arrive as plain words, bracketed names or reserved words, so all three token
// kinds are accepted where a column type is expected.
constexpr TTokenKinds kTypeNameTokens = TokenKindSet({tktString, tktBracketedString, tktReservedWord});

}  // namespace

// Replaces the shared pointer; every statement executed afterwards uses the new services, and
// passing null makes Services() raise DDLNoServices.
void SetQuandraSQLDDLServices(TQuandraSQLDDLServices* services) { gDDLServices = services; }

// ---------------------------------------------------------------------------
// Shared table parser

TQuandraSQLTableContext TQuandraDDLTableManipulation::TableContext() const {
  // A MEMORY prefix parsed into Memory overrides the base context; without it InMemory keeps the
  // context's own value.
  TQuandraSQLTableContext context = Context();
  if (Memory) context.InMemory = true;
  return context;
}

TQuandraSQLDDLServices& TQuandraDDLTableManipulation::Services() const {
  // Raising here, rather than dereferencing null, makes a statement executed before services are
  // installed fail with a coded error.
  if (!gDDLServices) QuandraRaise(QuandraErr::DDLNoServices, QuandraMsg::SNoDDLServices);
  return *gDDLServices;
}

namespace {

// Reports the expected text together with the token actually found and its line and column.
[[noreturn]] void RaiseExpected(int32_t code, std::string_view expected, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SDDLTokenExpected, {std::string(expected), token.Text, token.Line, token.Column});
}

// Used when the tokens run out where more was required; only the position of the last token is
// reported.
[[noreturn]] void RaiseEnd(int32_t code, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SUnexpectedEndOfCommand, {token.Line, token.Column});
}

}  // namespace

void TQuandraDDLTableManipulation::ParseTableName(int32_t nameCode, int32_t memoryNameCode) {
  // MEMORY is recorded both on the statement, for TableContext, and in Definition, and the name
  // must be the token after it; otherwise the current token itself must be a name or reserved
  // word. Either way Token is left on the token after the name.
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    Definition.Memory = true;
    ExpectNextToken(kNameOrReservedTokens, memoryNameCode, QuandraMsg::SDDLTableNameExpected);
  } else if (AtEnd() || !InKinds(kNameOrReservedTokens, Token)) {
    RaiseAtToken(nameCode, QuandraMsg::SDDLTableNameExpected);
  }
  Definition.TableName = Token.Text;
  ReadNextToken();
}

void TQuandraDDLTableManipulation::CheckTrailing() {
  // Every Parse ends here, so a token left over after a complete statement raises instead of being
  // ignored.
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraDDLTableManipulation::ParseColumnList() {
  // Token must be the opening parenthesis on entry. Each pass reads past that parenthesis or the
  // previous comma, dispatches on the entry's first word, and requires the entry to stop on a
  // comma or closing parenthesis; the loop leaves Token on the closing one, which callers read
  // past. An empty "()" raises, because the token after "(" must be a name.
  if (AtEnd() || Token.Kind != tktLeftParenthesis) RaiseExpected(QuandraErr::DDLColumnListParenExpected, "(", Token);
  while (!AtEnd() && Token.Kind != tktRightParenthesis) {
    ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLColumnNameExpected, QuandraMsg::SDDLFieldNameExpected);
    // PRIMARY and FOREIGN as an entry's first word start table-level constraints, so neither can
    // be used as a column name in this list.
    if (TokenIs(rwPRIMARY))
      ParsePrimaryKeyConstraint();
    else if (TokenIs(rwFOREIGN))
      ParseForeignKeyConstraint();
    else
      ParseColumn();
    // Running out of tokens inside the list raises, since its closing parenthesis is still owed.
    if (AtEnd()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
    if (Token.Kind != tktComma && Token.Kind != tktRightParenthesis)
      RaiseAtToken(QuandraErr::DDLColumnUnexpectedToken, QuandraMsg::SDDLRightParenthesisOrCommaExpected);
  }
}

void TQuandraDDLTableManipulation::ParseColumn() {
  // The new field is appended to Definition and named from the current token before its type is
  // read.
  TSQLFieldDef& field = Definition.Fields.Add();
  field.Name = Token.Text;
  ExpectNextToken(kTypeNameTokens, QuandraErr::DDLColumnTypeExpected, QuandraMsg::SDDLFieldTypeExpected);
  field.FieldType = FieldTypeBySQLName(Token.Text);
  if (field.FieldType == TQuandraFieldType::Unknown)
    RaiseAtToken(QuandraErr::DDLColumnTypeUnknown, QuandraMsg::SDDLUnknownFieldType);
  field.FieldTypeGiven = true;
  ReadNextToken();
  // String and bytes types require an explicit size in parentheses, e.g. a size token "40" sets
  // Size 40 and SizeGiven; other types skip this block.
  if (IsStringFieldType(field.FieldType) || IsBytesFieldType(field.FieldType)) {
    if (AtEnd() || Token.Kind != tktLeftParenthesis)
      RaiseAtToken(QuandraErr::DDLColumnSizeLeftParenExpected, QuandraMsg::SDDLLeftParenthesisExpected);
    ExpectNextToken(kIntegerTokens, QuandraErr::DDLColumnSizeExpected, QuandraMsg::SDDLDecimalExpected);
    int32_t size = 0;
    // The whole token must parse as an int32: "40" gives 40, while "3000000000" fails with
    // result_out_of_range and raises the same error as a non-number.
    const auto [end, error] = std::from_chars(Token.Text.data(), Token.Text.data() + Token.Text.size(), size);
    if (error != std::errc() || end != Token.Text.data() + Token.Text.size())
      RaiseAtToken(QuandraErr::DDLColumnSizeExpected, QuandraMsg::SDDLDecimalExpected);
    field.Size = size;
    field.SizeGiven = true;
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLColumnSizeRightParenExpected, Token);
    if (Token.Kind != tktRightParenthesis) RaiseExpected(QuandraErr::DDLColumnSizeRightParenExpected, ")", Token);
    ReadNextToken();
  } else if (IsAutoIncFieldType(field.FieldType) && !AtEnd() && Token.Kind == tktLeftParenthesis) {
    ParseAutoIncOptions(field);
    ReadNextToken();
  }
  // Options follow the type in any order until a comma or closing parenthesis.
  ParseColumnOptions(field);
}

int64_t TQuandraDDLTableManipulation::ParseSignedInteger(int32_t endCode, int32_t notIntegerCode, int32_t rangeCode) {
  // The sign arrives as its own string token, so "- 5" and "-5" both yield -5, and a "+" is
  // dropped. Token is left on the integer itself, which the caller must read past.
  if (!ReadNextToken()) RaiseEnd(endCode, Token);
  std::string text;
  if (Token.Kind == tktString && (Token.Text == "-" || Token.Text == "+")) {
    if (Token.Text == "-") text = "-";
    if (!ReadNextToken()) RaiseEnd(endCode, Token);
  }
  if (Token.Kind != tktInt) RaiseAtToken(notIntegerCode, QuandraMsg::SDDLIntegerExpected);
  text += Token.Text;
  int64_t value = 0;
  // Sign and digits are joined before converting so the full int64 range is reachable, e.g.
  // "-9223372036854775808"; a value outside int64 raises rangeCode.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    RaiseAtToken(rangeCode, QuandraMsg::SDDLIntegerExpected);
  return value;
}

void TQuandraDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef& field) {
  // Only the plain AutoInc type may be retyped by a type name inside the parentheses.
  const bool plain = field.FieldType == TQuandraFieldType::AutoInc;
  for (;;) {
    // Each pass reads the next token; commas between options are optional and simply skipped, and
    // the loop ends with Token on the closing parenthesis.
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLAutoIncUnexpectedEnd, Token);
    if (Token.Kind == tktRightParenthesis) return;
    if (Token.Kind == tktComma) continue;
    // Tokens that are not reserved words take the default path, where they may only be a type
    // name.
    switch (Token.Kind == tktReservedWord ? Token.ReservedWordId : kNoReservedWord) {
      case rwINCREMENT:
        field.Increment = ParseSignedInteger(QuandraErr::DDLAutoIncUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                             QuandraErr::DDLIntegerOutOfRange);
        field.IncrementGiven = true;
        continue;
      case rwINITIALVALUE:
        field.InitialValue = ParseSignedInteger(QuandraErr::DDLAutoIncUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                                QuandraErr::DDLIntegerOutOfRange);
        field.InitialValueGiven = true;
        continue;
      case rwMINVALUE:
        field.MinSequenceValue = ParseSignedInteger(QuandraErr::DDLAutoIncUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                                    QuandraErr::DDLIntegerOutOfRange);
        field.MinSequenceValueGiven = true;
        continue;
      case rwMAXVALUE:
        field.MaxSequenceValue = ParseSignedInteger(QuandraErr::DDLAutoIncUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                                    QuandraErr::DDLIntegerOutOfRange);
        field.MaxSequenceValueGiven = true;
        continue;
      case rwNOMINVALUE:
        // NOMINVALUE records 0 as the lower bound and NOMAXVALUE records INT64_MAX, both marked as
        // given.
        field.MinSequenceValue = 0;
        field.MinSequenceValueGiven = true;
        continue;
      case rwNOMAXVALUE:
        field.MaxSequenceValue = INT64_MAX;
        field.MaxSequenceValueGiven = true;
        continue;
      case rwCYCLED:
      case rwNOCYCLED:
        // CYCLED and NOCYCLED share a case; the token itself tells which value the flag gets.
        field.Cycled = TokenIs(rwCYCLED);
        field.CycledGiven = true;
        continue;
      default:
        break;
    }
    // Any other token is read as a type name, e.g. one whose row's type is SmallInt turns a plain
    // AutoInc column into AutoIncSmallInt; on any other auto-increment column it raises.
    if (!plain) RaiseAtToken(QuandraErr::DDLAutoIncUnexpectedToken, QuandraMsg::SUnexpectedToken);
    const TQuandraFieldType type = AutoIncTypeFor(FieldTypeBySQLName(Token.Text));
    if (type == TQuandraFieldType::Unknown)
      RaiseAtToken(QuandraErr::DDLAutoIncTypeUnsupported, QuandraMsg::SDDLUnsupportedAutoIncType);
    field.FieldType = type;
  }
}

void TQuandraDDLTableManipulation::ParseColumnValue(const TSQLFieldDef& field, TQuandraVariant& value) {
  // The value is parsed as an expression from the lexer, so defaults and bounds may be constant
  // expressions rather than single literals; ReadCurrentToken is called before Token is looked at
  // again.
  std::unique_ptr<TQuandraExpression> expression = NewExpression();
  expression->ParseValue(Lexer());
  ReadCurrentToken();
  TQuandraVariant* result = expression->Evaluate(true);
  // A missing or NULL result becomes a NULL typed as the column's data type; otherwise the value
  // is copied and converted to that type before it is stored.
  if (!result || result->IsNull()) {
    value.Clear(FieldTypeToDataType(field.FieldType));
    return;
  }
  value.Assign(*result, true);
  value.ConvertTo(FieldTypeToDataType(field.FieldType));
}

void TQuandraDDLTableManipulation::ParseKeyMarks(TSQLIndexField& field, int32_t code) {
  for (;;) {
    // Consumes any run of ASC, DESC, CASE and NOCASE, where the last of each pair wins, so "DESC
    // ASC" ends ascending; CASE clears CaseInsensitive and NOCASE sets it. With code 0 any other
    // token ends the run so column options may follow; with a nonzero code only a comma or closing
    // parenthesis may end it, else that code is raised.
    if (AtEnd()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
    if (TokenIs(rwASC))
      field.Descending = false;
    else if (TokenIs(rwDESC))
      field.Descending = true;
    else if (TokenIs(rwCASE))
      field.CaseInsensitive = false;
    else if (TokenIs(rwNOCASE))
      field.CaseInsensitive = true;
    else if (code != 0 && Token.Kind != tktComma && Token.Kind != tktRightParenthesis)
      RaiseAtToken(code, QuandraMsg::SDDLRightParenthesisOrCommaExpected);
    else
      return;
    ReadNextToken();
  }
}

void TQuandraDDLTableManipulation::ParseColumnOptions(TSQLFieldDef& field) {
  for (;;) {
    // Tokens running out inside a column definition raise, since the list's closing parenthesis is
    // still owed.
    if (AtEnd()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
    if (Token.Kind == tktComma || Token.Kind == tktRightParenthesis) return;
    // A word the grammar does not know would otherwise vanish (UNIQE,
    // REFERENCES, DECS).
    if (Token.Kind != tktReservedWord) RaiseAtToken(QuandraErr::DDLColumnUnexpectedToken, QuandraMsg::SUnexpectedToken);
    switch (Token.ReservedWordId) {
      case rwNOT:
        // NOT must be followed by NULL. NOT NULL sets Required, a bare NULL clears it, and both
        // mark it given, so the later of the two wins.
        if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLColumnNotNullUnexpectedEnd, Token);
        if (!TokenIs(rwNULL)) RaiseAtToken(QuandraErr::DDLColumnNullExpected, QuandraMsg::SDDLNullExpected);
        field.Required = true;
        field.RequiredGiven = true;
        ReadNextToken();
        break;
      case rwNULL:
        field.Required = false;
        field.RequiredGiven = true;
        ReadNextToken();
        break;
      case rwBLOBBLOCKSIZE: {
        const int64_t size = ParseSignedInteger(QuandraErr::ProcUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                                QuandraErr::DDLIntegerOutOfRange);
        // The block size must lie in 1..INT32_MAX; e.g. 0 or 3000000000 raises out of range.
        if (size <= 0 || size > INT32_MAX)
          RaiseAtToken(QuandraErr::DDLIntegerOutOfRange, QuandraMsg::SDDLIntegerExpected);
        field.BlobBlockSize = static_cast<int32_t>(size);
        field.BlobBlockSizeGiven = true;
        ReadNextToken();
        break;
      }
      case rwBLOBCOMPRESSIONMODE: {
        const int64_t mode = ParseSignedInteger(QuandraErr::ProcUnexpectedEnd, QuandraErr::DDLIntegerExpected,
                                                QuandraErr::DDLIntegerOutOfRange);
        // The compression mode is limited to 0..9 before it is narrowed to a byte.
        if (mode < 0 || mode > 9) RaiseAtToken(QuandraErr::DDLIntegerOutOfRange, QuandraMsg::SDDLIntegerExpected);
        field.BlobCompressionMode = static_cast<uint8_t>(mode);
        field.BlobCompressionModeGiven = true;
        ReadNextToken();
        break;
      }
      case rwBLOBCOMPRESSIONALGORITHM:
        ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLColumnUnexpectedToken, QuandraMsg::SUnexpectedToken);
        // The algorithm is looked up by name and stored as a byte; what an unknown name maps to is
        // decided by CompressionAlgorithmByName.
        field.BlobCompressionAlgorithm = static_cast<uint8_t>(CompressionAlgorithmByName(Token.Text));
        field.BlobCompressionAlgorithmGiven = true;
        ReadNextToken();
        break;
      case rwDEFAULT:
        // A second DEFAULT on the same column raises with the column's name. DEFAULT NULL stores a
        // NULL typed to the column; any other value goes through ParseColumnValue.
        if (field.DefaultValueGiven)
          QuandraRaiseFmt(QuandraErr::DDLDefaultTwice, QuandraMsg::SDDLDefaultTwice, {field.Name});
        if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDefaultValueMissing, Token);
        if (TokenIs(rwNULL)) {
          field.DefaultValue.Clear(FieldTypeToDataType(field.FieldType));
          ReadNextToken();
        } else {
          ParseColumnValue(field, field.DefaultValue);
        }
        field.DefaultValueGiven = true;
        break;
      case rwMINVALUE:
      case rwMAXVALUE: {
        const bool minimum = TokenIs(rwMINVALUE);
        // MINVALUE and MAXVALUE read their value the same way; the keyword decides which bound and
        // which flag receive it.
        if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLBoundValueMissing, Token);
        ParseColumnValue(field, minimum ? field.MinValue : field.MaxValue);
        (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
        break;
      }
      case rwNOMINVALUE:
      case rwNOMAXVALUE: {
        // NOMINVALUE and NOMAXVALUE store a NULL bound typed to the column but still mark it as
        // given, which differs from omitting the option.
        const bool minimum = TokenIs(rwNOMINVALUE);
        TQuandraVariant& bound = minimum ? field.MinValue : field.MaxValue;
        bound.Clear(FieldTypeToDataType(field.FieldType));
        (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
        ReadNextToken();
        break;
      }
      case rwPRIMARY: {
        // Column-level PRIMARY [KEY] adds this column, with any ASC, DESC, CASE or NOCASE marks,
        // to the same PrimaryKey list the table-level constraint fills. Code 0 lets other column
        // options follow the marks.
        if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
        if (TokenIs(rwKEY) && !ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
        TSQLIndexField key{field.Name};
        ParseKeyMarks(key, 0);
        field.PrimaryKey = true;
        Definition.PrimaryKey.push_back(key);
        break;
      }
      case rwUNIQUE:
        // Each UNIQUE appends the column name to UniqueColumns again.
        field.Unique = true;
        Definition.UniqueColumns.push_back(field.Name);
        ReadNextToken();
        break;
      default:
        RaiseAtToken(QuandraErr::DDLColumnUnexpectedToken, QuandraMsg::SUnexpectedToken);
    }
  }
}

void TQuandraDDLTableManipulation::ParsePrimaryKeyConstraint() {
  // Grammar: PRIMARY [KEY] [name] ( column [marks], ... ). When no left parenthesis follows, the
  // token is taken as the constraint name, which must itself be followed by "(".
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
  if (TokenIs(rwKEY) && !ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
  if (Token.Kind != tktLeftParenthesis) {
    if (!InKinds(kNameOrReservedTokens, Token))
      RaiseAtToken(QuandraErr::DDLPrimaryKeyLeftParenExpected, QuandraMsg::SDDLLeftParenthesisExpected);
    Definition.PrimaryKeyName = Token.Text;
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
    if (Token.Kind != tktLeftParenthesis)
      RaiseAtToken(QuandraErr::DDLPrimaryKeyLeftParenExpected, QuandraMsg::SDDLLeftParenthesisExpected);
  }
  for (;;) {
    // Each pass reads past "(" or the previous comma, takes one column and its marks, and stops
    // once the marks end on ")"; the final read leaves Token on what follows, which
    // ParseColumnList requires to be a comma or ")".
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
    if (!InKinds(kNameOrReservedTokens, Token))
      RaiseAtToken(QuandraErr::DDLPrimaryKeyColumnExpected, QuandraMsg::SDDLFieldNameExpected);
    TSQLIndexField key{std::string(Token.Text)};
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLPrimaryKeyUnexpectedEnd, Token);
    ParseKeyMarks(key, QuandraErr::DDLPrimaryKeySeparatorExpected);
    Definition.PrimaryKey.push_back(key);
    if (Token.Kind == tktRightParenthesis) break;
  }
  ReadNextToken();
}

void TQuandraDDLTableManipulation::ParseForeignKeyConstraint() {
  // Grammar: FOREIGN KEY [name] ( columns ) REFERENCES table [MATCH FULL|PARTIAL], then up to two
  // ON UPDATE or ON DELETE rules.
  if (!ReadNextToken() || !TokenIs(rwKEY)) RaiseExpected(QuandraErr::DDLForeignKeyKeyExpected, "KEY", Token);
  TSQLForeignKeyDef key;
  if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
  if (Token.Kind != tktLeftParenthesis) {
    if (!InKinds(kNameOrReservedTokens, Token))
      RaiseAtToken(QuandraErr::DDLForeignKeyLeftParenExpected, QuandraMsg::SDDLLeftParenthesisExpected);
    key.Name = Token.Text;
    if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
    if (Token.Kind != tktLeftParenthesis)
      RaiseAtToken(QuandraErr::DDLForeignKeyLeftParenExpected, QuandraMsg::SDDLLeftParenthesisExpected);
  }
  for (;;) {
    ExpectNextToken(kNameTokens, QuandraErr::DDLForeignKeyColumnExpected, QuandraMsg::SDDLFieldNameExpected);
    // Columns are kept as one string joined by ";", e.g. "(a, b)" gives "a;b". Only plain names
    // are accepted here, not reserved words.
    if (!key.Columns.empty()) key.Columns += ";";
    key.Columns += Token.Text;
    ExpectNextToken(kRightParenthesisOrCommaTokens, QuandraErr::DDLForeignKeySeparatorExpected,
                    QuandraMsg::SDDLRightParenthesisOrCommaExpected);
    if (Token.Kind == tktRightParenthesis) break;
  }
  if (!ReadNextToken() || !TokenIs(rwREFERENCES))
    RaiseExpected(QuandraErr::DDLForeignKeyReferencesExpected, "REFERENCES", Token);
  ExpectNextToken(kNameTokens, QuandraErr::DDLForeignKeyTableExpected, QuandraMsg::SDDLTableNameExpected);
  key.ReferenceTableName = Token.Text;
  ReadNextToken();
  // MatchType stays 0 when MATCH is absent; FULL gives 1 and PARTIAL gives 2.
  if (TokenIs(rwMATCH)) {
    ReadNextToken();
    if (TokenIs(rwFULL))
      key.MatchType = 1;
    else if (TokenIs(rwPARTIAL))
      key.MatchType = 2;
    else
      RaiseExpected(QuandraErr::DDLForeignKeyMatchTypeExpected, "FULL or PARTIAL", Token);
    ReadNextToken();
  }
  // At most two rules are read, each naming UPDATE or DELETE; a second rule of the same kind
  // overwrites the first. Actions are coded 1 CASCADE, 2 SET NULL, 3 SET DEFAULT, 4 NO ACTION, and
  // 0 means no rule was given.
  for (int clause = 0; clause < 2 && TokenIs(rwON); ++clause) {
    ReadNextToken();
    const bool update = TokenIs(rwUPDATE);
    if (!update && !TokenIs(rwDELETE))
      RaiseExpected(
          clause == 0 ? QuandraErr::DDLForeignKeyFirstRuleExpected : QuandraErr::DDLForeignKeySecondRuleExpected,
          "UPDATE or DELETE", Token);
    ReadNextToken();
    uint8_t action = 0;
    if (TokenIs(rwCASCADE)) {
      action = 1;
    } else if (TokenIs(rwSET)) {
      ReadNextToken();
      if (TokenIs(rwNULL))
        action = 2;
      else if (TokenIs(rwDEFAULT))
        action = 3;
      else
        RaiseExpected(QuandraErr::DDLForeignKeySetActionExpected, "NULL or DEFAULT", Token);
    } else if (TokenIs(rwNO)) {
      ReadNextToken();
      if (!TokenIs(rwACTION)) RaiseExpected(QuandraErr::DDLForeignKeyNoActionExpected, "ACTION", Token);
      action = 4;
    } else {
      RaiseExpected(QuandraErr::DDLForeignKeyActionExpected, "CASCADE or SET or NO", Token);
    }
    (update ? key.UpdateAction : key.DeleteAction) = action;
    ReadNextToken();
  }
  // Token is left on the first token after the constraint, as ParseColumnList expects.
  Definition.ForeignKeys.push_back(std::move(key));
}

// ---------------------------------------------------------------------------
// CREATE, DROP, ALTER and RENAME TABLE

void TQuandraDDLCreateTable::Parse() {
  // The statement must continue past its opening token, or it is raised as blank SQL. After the
  // column list Token is on its closing parenthesis, so one more read comes before CheckTrailing.
  if (!ReadNextToken()) QuandraRaise(QuandraErr::DDLCreateTableBlank, QuandraMsg::SBlankSQL);
  ParseTableName(QuandraErr::DDLTableNameExpected, QuandraErr::DDLMemoryTableNameExpected);
  ParseColumnList();
  ReadNextToken();
  CheckTrailing();
}

void TQuandraDDLCreateTable::Execute(bool, bool&, bool) {
  // DDL reports no affected rows; the services object does the work from the parsed Definition.
  RowsAffected = 0;
  Services().CreateTable(TableContext(), Definition);
}

void TQuandraDDLDropTable::Parse() {
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDropTableUnexpectedEnd, Token);
  ParseTableName(QuandraErr::DDLTableNameExpected, QuandraErr::DDLMemoryTableNameExpected);
  // CASCADE is recorded; RESTRICT is accepted and consumed but leaves Cascade at its default.
  if (TokenIs(rwCASCADE)) {
    Cascade = true;
    ReadNextToken();
  } else if (TokenIs(rwRESTRICT)) {
    ReadNextToken();
  }
  CheckTrailing();
}

void TQuandraDDLDropTable::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().DropTable(TableContext(), Definition, Cascade);
}

void TQuandraDDLAlterTable::Parse() {
  if (!ReadNextToken()) QuandraRaise(QuandraErr::DDLAlterTableBlank, QuandraMsg::SBlankSQL);
  ParseTableName(QuandraErr::DDLTableNameExpected, QuandraErr::DDLMemoryTableNameExpected);
  if (AtEnd()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
  if (Token.Kind != tktReservedWord)
    RaiseAtToken(QuandraErr::DDLAlterActionExpected, QuandraMsg::SDDLAlterActionExpected);
  using A = TSQLAlterAction;
  // One action per statement: ADD [COLUMN] adds a primary key, a foreign key or a parenthesised
  // column list; DROP removes a constraint or columns; ALTER or MODIFY changes columns; RENAME
  // renames the table or a column.
  switch (Token.ReservedWordId) {
    case rwADD:
      if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      if (TokenIs(rwPRIMARY)) {
        Alter.Action = A::AddPrimaryKey;
        ParsePrimaryKeyConstraint();
      } else if (TokenIs(rwFOREIGN)) {
        Alter.Action = A::AddForeignKey;
        ParseForeignKeyConstraint();
      } else {
        Alter.Action = A::AddColumns;
        ParseColumnList();
        ReadNextToken();
      }
      break;
    case rwDROP:
      if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      if (TokenIs(rwCONSTRAINT)) {
        Alter.Action = A::DropConstraint;
        ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLAlterConstraintNameExpected,
                        QuandraMsg::SDDLConstraintNameExpected);
        Alter.ConstraintName = Token.Text;
        // The drop behaviour is optional, so the statement may end right after the constraint
        // name.
        if (ReadNextToken()) {
          if (TokenIs(rwCASCADE))
            Alter.ConstraintCascade = true;
          else if (!TokenIs(rwRESTRICT))
            RaiseExpected(QuandraErr::DDLAlterDropBehaviourExpected, "CASCADE or RESTRICT", Token);
          ReadNextToken();
        }
        break;
      }
      Alter.Action = A::DropColumns;
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      // Columns to drop may be listed bare or inside parentheses; ParseNameList fills DropColumns
      // either way.
      if (Token.Kind == tktLeftParenthesis) {
        ReadNextToken();
        ParseNameList(Alter.DropColumns);
        if (AtEnd() || Token.Kind != tktRightParenthesis)
          RaiseExpected(QuandraErr::DDLColumnListParenExpected, ")", Token);
        ReadNextToken();
      } else {
        ParseNameList(Alter.DropColumns);
      }
      break;
    case rwALTER:
    case rwMODIFY:
      // ALTER and MODIFY are the same action and both take a parenthesised column list parsed as
      // in CREATE TABLE.
      Alter.Action = A::ChangeColumns;
      if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      ParseColumnList();
      ReadNextToken();
      break;
    case rwRENAME:
      if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      // RENAME TO renames the table; anything else is read as [COLUMN] old TO new.
      if (TokenIs(rwTO)) {
        Alter.Action = A::RenameTable;
        ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLTableNameExpected, QuandraMsg::SDDLTableNameExpected);
        Alter.NewTableName = Token.Text;
        ReadNextToken();
        break;
      }
      Alter.Action = A::RenameColumn;
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
      if (!InKinds(kNameOrReservedTokens, Token))
        RaiseAtToken(QuandraErr::DDLColumnNameExpected, QuandraMsg::SDDLFieldNameExpected);
      Alter.OldColumnName = Token.Text;
      if (!ReadNextToken() || !TokenIs(rwTO)) RaiseExpected(QuandraErr::DDLAlterRenameToExpected, "TO", Token);
      ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLColumnNameExpected, QuandraMsg::SDDLFieldNameExpected);
      Alter.NewColumnName = Token.Text;
      ReadNextToken();
      break;
    default: RaiseAtToken(QuandraErr::DDLAlterUnknownAction, QuandraMsg::SDDLAlterActionExpected);
  }
  CheckTrailing();
}

void TQuandraDDLAlterTable::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().AlterTable(TableContext(), Definition, Alter);
}

void TQuandraDDLRenameTable::Parse() {
  // Unlike CREATE TABLE, the table name is taken from the current token rather than the next one.
  if (AtEnd()) QuandraRaise(QuandraErr::DDLRenameTableBlank, QuandraMsg::SBlankSQL);
  ParseTableName(QuandraErr::DDLTableNameExpected, QuandraErr::DDLMemoryTableNameExpected);
  // After ParseTableName, Token is on the word after the name, which must be TO.
  if (!TokenIs(rwTO)) RaiseExpected(QuandraErr::DDLRenameTableToExpected, "TO", Token);
  ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLTableNameExpected, QuandraMsg::SDDLTableNameExpected);
  Alter.Action = TSQLAlterAction::RenameTable;
  Alter.NewTableName = Token.Text;
  ReadNextToken();
  CheckTrailing();
}

// ---------------------------------------------------------------------------
// CREATE and DROP INDEX

void TQuandraDDLCreateIndex::Parse() {
  // Parsing starts on the current token: an optional UNIQUE must be followed by INDEX; in both
  // cases the read that follows moves past the current token.
  if (AtEnd()) QuandraRaise(QuandraErr::DDLCreateIndexBlank, QuandraMsg::SBlankSQL);
  if (TokenIs(rwUNIQUE)) {
    Index.Unique = true;
    ExpectNextToken(kReservedTokens, QuandraErr::DDLCreateIndexKeywordMissing, QuandraMsg::SDDLIndexKeywordExpected);
    if (!TokenIs(rwINDEX))
      RaiseAtToken(QuandraErr::DDLCreateIndexKeywordExpected, QuandraMsg::SDDLIndexKeywordExpected);
  }
  if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
  // IF NOT EXISTS is checked one word at a time and sets IfNotExists.
  if (TokenIs(rwIF)) {
    ExpectNextToken(kReservedTokens, QuandraErr::DDLCreateIndexNotMissing, QuandraMsg::SDDLNotKeywordExpected);
    if (!TokenIs(rwNOT)) RaiseAtToken(QuandraErr::DDLCreateIndexNotExpected, QuandraMsg::SDDLNotKeywordExpected);
    ExpectNextToken(kReservedTokens, QuandraErr::DDLCreateIndexExistsMissing, QuandraMsg::SDDLExistsKeywordExpected);
    if (!TokenIs(rwEXISTS))
      RaiseAtToken(QuandraErr::DDLCreateIndexExistsExpected, QuandraMsg::SDDLExistsKeywordExpected);
    Index.IfNotExists = true;
    if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
  }
  if (!InKinds(kNameOrReservedTokens, Token))
    RaiseAtToken(QuandraErr::DDLCreateIndexNameExpected, QuandraMsg::SDDLIndexNameExpected);
  Index.IndexName = Token.Text;
  ExpectNextToken(kReservedTokens, QuandraErr::DDLCreateIndexOnMissing, QuandraMsg::SDDLOnKeywordExpected);
  if (!TokenIs(rwON)) RaiseAtToken(QuandraErr::DDLCreateIndexOnExpected, QuandraMsg::SDDLOnKeywordExpected);
  if (!ReadNextToken()) RaiseEnd(QuandraErr::ProcUnexpectedEnd, Token);
  // After the index name comes ON [MEMORY] table ( column [marks], ... ); MEMORY is copied into
  // Index as well as kept for TableContext.
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLCreateIndexMemoryTableExpected,
                    QuandraMsg::SDDLTableNameExpected);
  } else if (!InKinds(kNameOrReservedTokens, Token)) {
    RaiseAtToken(QuandraErr::DDLCreateIndexTableExpected, QuandraMsg::SDDLTableNameExpected);
  }
  Index.Memory = Memory;
  Index.TableName = Token.Text;
  ExpectNextToken(kLeftParenthesisTokens, QuandraErr::DDLCreateIndexLeftParenExpected,
                  QuandraMsg::SDDLLeftParenthesisExpected);
  for (;;) {
    ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLCreateIndexColumnExpected, QuandraMsg::SDDLFieldNameExpected);
    // A PASSWORD entry takes a quoted token and then a separator, and adds nothing to
    // Index.Fields.
    if (TokenIs(rwPASSWORD)) {
      ExpectNextToken(kQuotedTokens, QuandraErr::DDLCreateIndexPasswordExpected,
                      QuandraMsg::SDDLQuotedPasswordExpected);
      ExpectNextToken(kRightParenthesisOrCommaTokens, QuandraErr::DDLCreateIndexSeparatorExpected,
                      QuandraMsg::SDDLRightParenthesisOrCommaExpected);
    } else {
      TSQLIndexField field{std::string(Token.Text)};
      // The same marks as ParseKeyMarks, but read before each test and raising
      // DDLCreateIndexSeparatorExpected on any other token; the last of ASC or DESC and of CASE or
      // NOCASE wins.
      for (;;) {
        if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLCreateIndexUnexpectedEnd, Token);
        if (TokenIs(rwASC))
          field.Descending = false;
        else if (TokenIs(rwDESC))
          field.Descending = true;
        else if (TokenIs(rwCASE))
          field.CaseInsensitive = false;
        else if (TokenIs(rwNOCASE))
          field.CaseInsensitive = true;
        else if (Token.Kind == tktComma || Token.Kind == tktRightParenthesis)
          break;
        else
          RaiseAtToken(QuandraErr::DDLCreateIndexSeparatorExpected, QuandraMsg::SUnexpectedToken);
      }
      Index.Fields.push_back(field);
    }
    if (Token.Kind == tktRightParenthesis) break;
  }
  ReadNextToken();
  CheckTrailing();
}

void TQuandraDDLCreateIndex::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().CreateIndex(TableContext(), Index);
}

void TQuandraDDLDropIndex::Parse() {
  // Grammar: [IF EXISTS] [MEMORY] table . index [PASSWORD quoted], with the index named through
  // its table.
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDropIndexUnexpectedEnd, Token);
  if (TokenIs(rwIF)) {
    ExpectNextToken(kReservedTokens, QuandraErr::DDLDropIndexExistsMissing, QuandraMsg::SDDLExistsKeywordExpected);
    if (!TokenIs(rwEXISTS)) RaiseAtToken(QuandraErr::DDLDropIndexExistsExpected, QuandraMsg::SDDLExistsKeywordExpected);
    Index.IfExists = true;
    if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDropIndexIfExistsUnexpectedEnd, Token);
  }
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ExpectNextToken(kNameOrReservedTokens, QuandraErr::DDLDropIndexMemoryTableExpected,
                    QuandraMsg::SDDLTableNameExpected);
  } else if (!InKinds(kNameOrReservedTokens, Token)) {
    RaiseAtToken(QuandraErr::DDLTableNameExpected, QuandraMsg::SDDLTableNameExpected);
  }
  Index.Memory = Memory;
  Index.TableName = Token.Text;
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDropIndexDotMissing, Token);
  if (Token.Kind != tktDot) RaiseExpected(QuandraErr::DDLDropIndexDotExpected, ".", Token);
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLDropIndexNameExpected, Token);
  if (!InKinds(kNameOrReservedTokens, Token))
    RaiseAtToken(QuandraErr::DDLDropIndexNameExpected, QuandraMsg::SDDLIndexNameExpected);
  Index.IndexName = Token.Text;
  ReadNextToken();
  // A trailing PASSWORD and its quoted value are consumed and not stored.
  if (TokenIs(rwPASSWORD)) {
    ExpectNextToken(kQuotedTokens, QuandraErr::DDLDropIndexPasswordExpected, QuandraMsg::SDDLQuotedPasswordExpected);
    ReadNextToken();
  }
  CheckTrailing();
}

void TQuandraDDLDropIndex::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().DropIndex(TableContext(), Index);
}

// ---------------------------------------------------------------------------
// Transaction statements

void TQuandraStartTransaction::Parse() {
  // Only START TRANSACTION with nothing after it is accepted.
  if (!ReadNextToken()) RaiseEnd(QuandraErr::DDLStartTransactionUnexpectedEnd, Token);
  if (!TokenIs(rwTRANSACTION)) RaiseAtToken(QuandraErr::DDLStartTransactionExpected, QuandraMsg::SSQLTokenExpected);
  if (ReadNextToken()) RaiseUnexpectedToken();
}

void TQuandraCommit::Parse() {
  // NOFLUSH clears Flush; a bare COMMIT keeps Flush's default.
  if (ReadNextToken() && TokenIs(rwNOFLUSH)) {
    Flush = false;
    ReadNextToken();
  }
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraRollback::Parse() {
  // ROLLBACK takes no further words.
  if (ReadNextToken()) RaiseUnexpectedToken();
}

void TQuandraRollback::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  // The statement parses, but executing it sets RowsAffected to 0 and then raises every time.
  QuandraRaise(QuandraErr::DDLRollbackNotSupported, QuandraMsg::SRollbackNotSupported);
}
