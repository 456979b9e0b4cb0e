#include "engine/sql/statements/QuandraSQLDDL.h"

#include <charconv>

#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraException.h"
#include "engine/sql/expressions/QuandraExpressions.h"

namespace {

TQuandraSQLDDLServices* gDDLServices = nullptr;

bool InKinds(TTokenKinds kinds, const TToken& token) { return (kinds & (1u << token.Kind)) != 0; }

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
  for (const TSQLFieldType& row : SQLFieldTypes)
    if (SameWord(row.SQLName, word)) return row.FieldType;
  return TQuandraFieldType::Unknown;
}

// The auto-increment type a type name inside AUTOINC (...) asks for;
// Unknown when it names no integer type.
TQuandraFieldType AutoIncTypeFor(TQuandraFieldType type) {
  using FT = TQuandraFieldType;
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

constexpr TTokenKinds kTypeNameTokens = TokenKindSet({tktString, tktBracketedString, tktReservedWord});

}  // namespace

void SetQuandraSQLDDLServices(TQuandraSQLDDLServices* services) { gDDLServices = services; }
TQuandraSQLDDLServices* QuandraSQLDDLServices() { return gDDLServices; }

// ---------------------------------------------------------------------------
// Shared table parser

TQuandraSQLTableContext TQuandraDDLTableManipulation::TableContext() const {
  TQuandraSQLTableContext context = Context();
  if (Memory) context.InMemory = true;
  return context;
}

TQuandraSQLDDLServices& TQuandraDDLTableManipulation::Services() const {
  if (!gDDLServices) QuandraRaise(30395, QuandraMsg::SNoDDLServices);
  return *gDDLServices;
}

namespace {

[[noreturn]] void RaiseExpected(int32_t code, std::string_view expected, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SDDLTokenExpected, {std::string(expected), token.Text, token.Line, token.Column});
}

[[noreturn]] void RaiseEnd(int32_t code, const TToken& token) {
  QuandraRaiseFmt(code, QuandraMsg::SUnexpectedEndOfCommand, {token.Line, token.Column});
}

}  // namespace

void TQuandraDDLTableManipulation::ParseTableName(int32_t nameCode, int32_t memoryNameCode) {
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
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraDDLTableManipulation::ParseColumnList() {
  if (AtEnd() || Token.Kind != tktLeftParenthesis) RaiseExpected(30226, "(", Token);
  while (!AtEnd() && Token.Kind != tktRightParenthesis) {
    ExpectNextToken(kNameOrReservedTokens, 30227, QuandraMsg::SDDLFieldNameExpected);
    if (TokenIs(rwPRIMARY))
      ParsePrimaryKeyConstraint();
    else if (TokenIs(rwFOREIGN))
      ParseForeignKeyConstraint();
    else
      ParseColumn();
    if (AtEnd()) RaiseEnd(30161, Token);
    if (Token.Kind != tktComma && Token.Kind != tktRightParenthesis)
      RaiseAtToken(30229, QuandraMsg::SDDLRightParenthesisOrCommaExpected);
  }
}

void TQuandraDDLTableManipulation::ParseColumn() {
  TSQLFieldDef& field = Definition.Fields.Add();
  field.Name = Token.Text;
  ExpectNextToken(kTypeNameTokens, 30228, QuandraMsg::SDDLFieldTypeExpected);
  field.FieldType = FieldTypeBySQLName(Token.Text);
  if (field.FieldType == TQuandraFieldType::Unknown) RaiseAtToken(30232, QuandraMsg::SDDLUnknownFieldType);
  field.FieldTypeGiven = true;
  ReadNextToken();
  if (IsStringFieldType(field.FieldType) || IsBytesFieldType(field.FieldType)) {
    if (AtEnd() || Token.Kind != tktLeftParenthesis) RaiseAtToken(30233, QuandraMsg::SDDLLeftParenthesisExpected);
    ExpectNextToken(kIntegerTokens, 30235, QuandraMsg::SDDLDecimalExpected);
    int32_t size = 0;
    const auto [end, error] = std::from_chars(Token.Text.data(), Token.Text.data() + Token.Text.size(), size);
    if (error != std::errc() || end != Token.Text.data() + Token.Text.size())
      RaiseAtToken(30235, QuandraMsg::SDDLDecimalExpected);
    field.Size = size;
    field.SizeGiven = true;
    if (!ReadNextToken()) RaiseEnd(30236, Token);
    if (Token.Kind != tktRightParenthesis) RaiseExpected(30236, ")", Token);
    ReadNextToken();
  } else if (IsAutoIncFieldType(field.FieldType) && !AtEnd() && Token.Kind == tktLeftParenthesis) {
    ParseAutoIncOptions(field);
    ReadNextToken();
  }
  ParseColumnOptions(field);
}

int64_t TQuandraDDLTableManipulation::ParseSignedInteger(int32_t endCode, int32_t notIntegerCode, int32_t rangeCode) {
  if (!ReadNextToken()) RaiseEnd(endCode, Token);
  std::string text;
  if (Token.Kind == tktString && (Token.Text == "-" || Token.Text == "+")) {
    if (Token.Text == "-") text = "-";
    if (!ReadNextToken()) RaiseEnd(endCode, Token);
  }
  if (Token.Kind != tktInt) RaiseAtToken(notIntegerCode, QuandraMsg::SDDLIntegerExpected);
  text += Token.Text;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    RaiseAtToken(rangeCode, QuandraMsg::SDDLIntegerExpected);
  return value;
}

void TQuandraDDLTableManipulation::ParseAutoIncOptions(TSQLFieldDef& field) {
  const bool plain = field.FieldType == TQuandraFieldType::AutoInc;
  for (;;) {
    if (!ReadNextToken()) RaiseEnd(30290, Token);
    if (Token.Kind == tktRightParenthesis) return;
    if (Token.Kind == tktComma) continue;
    switch (Token.Kind == tktReservedWord ? Token.ReservedWordId : kNoReservedWord) {
      case rwINCREMENT:
        field.Increment = ParseSignedInteger(30290, 30292, 30291);
        field.IncrementGiven = true;
        continue;
      case rwINITIALVALUE:
        field.InitialValue = ParseSignedInteger(30290, 30292, 30291);
        field.InitialValueGiven = true;
        continue;
      case rwMINVALUE:
        field.MinSequenceValue = ParseSignedInteger(30290, 30292, 30291);
        field.MinSequenceValueGiven = true;
        continue;
      case rwMAXVALUE:
        field.MaxSequenceValue = ParseSignedInteger(30290, 30292, 30291);
        field.MaxSequenceValueGiven = true;
        continue;
      case rwNOMINVALUE:
        field.MinSequenceValue = 0;
        field.MinSequenceValueGiven = true;
        continue;
      case rwNOMAXVALUE:
        field.MaxSequenceValue = INT64_MAX;
        field.MaxSequenceValueGiven = true;
        continue;
      case rwCYCLED:
      case rwNOCYCLED:
        field.Cycled = TokenIs(rwCYCLED);
        field.CycledGiven = true;
        continue;
      default:
        break;
    }
    if (!plain) RaiseAtToken(30294, QuandraMsg::SUnexpectedToken);
    const TQuandraFieldType type = AutoIncTypeFor(FieldTypeBySQLName(Token.Text));
    if (type == TQuandraFieldType::Unknown) RaiseAtToken(30295, QuandraMsg::SDDLUnsupportedAutoIncType);
    field.FieldType = type;
  }
}

void TQuandraDDLTableManipulation::ParseColumnValue(const TSQLFieldDef& field, TQuandraVariant& value) {
  std::unique_ptr<TQuandraExpression> expression = NewExpression();
  expression->ParseValue(Lexer());
  ReadCurrentToken();
  TQuandraVariant* result = expression->Evaluate(true);
  if (!result || result->IsNull()) {
    value.Clear(FieldTypeToDataType(field.FieldType));
    return;
  }
  value.Assign(*result, true);
  value.ConvertTo(FieldTypeToDataType(field.FieldType));
}

void TQuandraDDLTableManipulation::ParseKeyMarks(TSQLIndexField& field, int32_t code) {
  for (;;) {
    if (AtEnd()) RaiseEnd(30333, Token);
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
    if (AtEnd()) RaiseEnd(30161, Token);
    if (Token.Kind == tktComma || Token.Kind == tktRightParenthesis) return;
    // A word the grammar does not know would otherwise vanish (UNIQE,
    // REFERENCES, DECS).
    if (Token.Kind != tktReservedWord) RaiseAtToken(30229, QuandraMsg::SUnexpectedToken);
    switch (Token.ReservedWordId) {
      case rwNOT:
        if (!ReadNextToken()) RaiseEnd(30237, Token);
        if (!TokenIs(rwNULL)) RaiseAtToken(2011, QuandraMsg::SDDLNullExpected);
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
        const int64_t size = ParseSignedInteger(30161, 30292, 30291);
        if (size <= 0 || size > INT32_MAX) RaiseAtToken(30291, QuandraMsg::SDDLIntegerExpected);
        field.BlobBlockSize = static_cast<int32_t>(size);
        field.BlobBlockSizeGiven = true;
        ReadNextToken();
        break;
      }
      case rwBLOBCOMPRESSIONMODE: {
        const int64_t mode = ParseSignedInteger(30161, 30292, 30291);
        if (mode < 0 || mode > 9) RaiseAtToken(30291, QuandraMsg::SDDLIntegerExpected);
        field.BlobCompressionMode = static_cast<uint8_t>(mode);
        field.BlobCompressionModeGiven = true;
        ReadNextToken();
        break;
      }
      case rwBLOBCOMPRESSIONALGORITHM:
        ExpectNextToken(kNameOrReservedTokens, 30229, QuandraMsg::SUnexpectedToken);
        field.BlobCompressionAlgorithm = static_cast<uint8_t>(CompressionAlgorithmByName(Token.Text));
        field.BlobCompressionAlgorithmGiven = true;
        ReadNextToken();
        break;
      case rwDEFAULT:
        if (field.DefaultValueGiven) QuandraRaiseFmt(30299, QuandraMsg::SDDLDefaultTwice, {field.Name});
        if (!ReadNextToken()) RaiseEnd(30297, Token);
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
        if (!ReadNextToken()) RaiseEnd(30300, Token);
        ParseColumnValue(field, minimum ? field.MinValue : field.MaxValue);
        (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
        break;
      }
      case rwNOMINVALUE:
      case rwNOMAXVALUE: {
        const bool minimum = TokenIs(rwNOMINVALUE);
        TQuandraVariant& bound = minimum ? field.MinValue : field.MaxValue;
        bound.Clear(FieldTypeToDataType(field.FieldType));
        (minimum ? field.MinValueGiven : field.MaxValueGiven) = true;
        ReadNextToken();
        break;
      }
      case rwPRIMARY: {
        if (!ReadNextToken()) RaiseEnd(30333, Token);
        if (TokenIs(rwKEY) && !ReadNextToken()) RaiseEnd(30333, Token);
        TSQLIndexField key{field.Name};
        ParseKeyMarks(key, 0);
        field.PrimaryKey = true;
        Definition.PrimaryKey.push_back(key);
        break;
      }
      case rwUNIQUE:
        field.Unique = true;
        Definition.UniqueColumns.push_back(field.Name);
        ReadNextToken();
        break;
      default:
        RaiseAtToken(30229, QuandraMsg::SUnexpectedToken);
    }
  }
}

void TQuandraDDLTableManipulation::ParsePrimaryKeyConstraint() {
  if (!ReadNextToken()) RaiseEnd(30333, Token);
  if (TokenIs(rwKEY) && !ReadNextToken()) RaiseEnd(30333, Token);
  if (Token.Kind != tktLeftParenthesis) {
    if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(30327, QuandraMsg::SDDLLeftParenthesisExpected);
    Definition.PrimaryKeyName = Token.Text;
    if (!ReadNextToken()) RaiseEnd(30333, Token);
    if (Token.Kind != tktLeftParenthesis) RaiseAtToken(30327, QuandraMsg::SDDLLeftParenthesisExpected);
  }
  for (;;) {
    if (!ReadNextToken()) RaiseEnd(30333, Token);
    if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(30244, QuandraMsg::SDDLFieldNameExpected);
    TSQLIndexField key{std::string(Token.Text)};
    if (!ReadNextToken()) RaiseEnd(30333, Token);
    ParseKeyMarks(key, 30245);
    Definition.PrimaryKey.push_back(key);
    if (Token.Kind == tktRightParenthesis) break;
  }
  ReadNextToken();
}

void TQuandraDDLTableManipulation::ParseForeignKeyConstraint() {
  if (!ReadNextToken() || !TokenIs(rwKEY)) RaiseExpected(11467, "KEY", Token);
  TSQLForeignKeyDef key;
  if (!ReadNextToken()) RaiseEnd(30161, Token);
  if (Token.Kind != tktLeftParenthesis) {
    if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(11468, QuandraMsg::SDDLLeftParenthesisExpected);
    key.Name = Token.Text;
    if (!ReadNextToken()) RaiseEnd(30161, Token);
    if (Token.Kind != tktLeftParenthesis) RaiseAtToken(11468, QuandraMsg::SDDLLeftParenthesisExpected);
  }
  for (;;) {
    ExpectNextToken(kNameTokens, 11469, QuandraMsg::SDDLFieldNameExpected);
    if (!key.Columns.empty()) key.Columns += ";";
    key.Columns += Token.Text;
    ExpectNextToken(kRightParenthesisOrCommaTokens, 11470, QuandraMsg::SDDLRightParenthesisOrCommaExpected);
    if (Token.Kind == tktRightParenthesis) break;
  }
  if (!ReadNextToken() || !TokenIs(rwREFERENCES)) RaiseExpected(11477, "REFERENCES", Token);
  ExpectNextToken(kNameTokens, 11478, QuandraMsg::SDDLTableNameExpected);
  key.ReferenceTableName = Token.Text;
  ReadNextToken();
  if (TokenIs(rwMATCH)) {
    ReadNextToken();
    if (TokenIs(rwFULL))
      key.MatchType = 1;
    else if (TokenIs(rwPARTIAL))
      key.MatchType = 2;
    else
      RaiseExpected(11471, "FULL or PARTIAL", Token);
    ReadNextToken();
  }
  for (int clause = 0; clause < 2 && TokenIs(rwON); ++clause) {
    ReadNextToken();
    const bool update = TokenIs(rwUPDATE);
    if (!update && !TokenIs(rwDELETE)) RaiseExpected(clause == 0 ? 11472 : 11473, "UPDATE or DELETE", Token);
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
        RaiseExpected(11474, "NULL or DEFAULT", Token);
    } else if (TokenIs(rwNO)) {
      ReadNextToken();
      if (!TokenIs(rwACTION)) RaiseExpected(11475, "ACTION", Token);
      action = 4;
    } else {
      RaiseExpected(11476, "CASCADE or SET or NO", Token);
    }
    (update ? key.UpdateAction : key.DeleteAction) = action;
    ReadNextToken();
  }
  Definition.ForeignKeys.push_back(std::move(key));
}

// ---------------------------------------------------------------------------
// CREATE, DROP, ALTER and RENAME TABLE

void TQuandraDDLCreateTable::Parse() {
  if (!ReadNextToken()) QuandraRaise(30249, QuandraMsg::SBlankSQL);
  ParseTableName(30230, 30231);
  ParseColumnList();
  ReadNextToken();
  CheckTrailing();
}

void TQuandraDDLCreateTable::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().CreateTable(TableContext(), Definition);
}

void TQuandraDDLDropTable::Parse() {
  if (!ReadNextToken()) RaiseEnd(30251, Token);
  ParseTableName(30230, 30231);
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
  if (!ReadNextToken()) QuandraRaise(30261, QuandraMsg::SBlankSQL);
  ParseTableName(30230, 30231);
  if (AtEnd()) RaiseEnd(30161, Token);
  if (Token.Kind != tktReservedWord) RaiseAtToken(30253, QuandraMsg::SDDLAlterActionExpected);
  using A = TSQLAlterAction;
  switch (Token.ReservedWordId) {
    case rwADD:
      if (!ReadNextToken()) RaiseEnd(30161, Token);
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(30161, Token);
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
      if (!ReadNextToken()) RaiseEnd(30161, Token);
      if (TokenIs(rwCONSTRAINT)) {
        Alter.Action = A::DropConstraint;
        ExpectNextToken(kNameOrReservedTokens, 11495, QuandraMsg::SDDLConstraintNameExpected);
        Alter.ConstraintName = Token.Text;
        if (ReadNextToken()) {
          if (TokenIs(rwCASCADE))
            Alter.ConstraintCascade = true;
          else if (!TokenIs(rwRESTRICT))
            RaiseExpected(11496, "CASCADE or RESTRICT", Token);
          ReadNextToken();
        }
        break;
      }
      Alter.Action = A::DropColumns;
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(30161, Token);
      if (Token.Kind == tktLeftParenthesis) {
        ReadNextToken();
        ParseNameList(Alter.DropColumns);
        if (AtEnd() || Token.Kind != tktRightParenthesis) RaiseExpected(30226, ")", Token);
        ReadNextToken();
      } else {
        ParseNameList(Alter.DropColumns);
      }
      break;
    case rwALTER:
    case rwMODIFY:
      Alter.Action = A::ChangeColumns;
      if (!ReadNextToken()) RaiseEnd(30161, Token);
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(30161, Token);
      ParseColumnList();
      ReadNextToken();
      break;
    case rwRENAME:
      if (!ReadNextToken()) RaiseEnd(30161, Token);
      if (TokenIs(rwTO)) {
        Alter.Action = A::RenameTable;
        ExpectNextToken(kNameOrReservedTokens, 30230, QuandraMsg::SDDLTableNameExpected);
        Alter.NewTableName = Token.Text;
        ReadNextToken();
        break;
      }
      Alter.Action = A::RenameColumn;
      if (TokenIs(rwCOLUMN) && !ReadNextToken()) RaiseEnd(30161, Token);
      if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(30227, QuandraMsg::SDDLFieldNameExpected);
      Alter.OldColumnName = Token.Text;
      if (!ReadNextToken() || !TokenIs(rwTO)) RaiseExpected(30352, "TO", Token);
      ExpectNextToken(kNameOrReservedTokens, 30227, QuandraMsg::SDDLFieldNameExpected);
      Alter.NewColumnName = Token.Text;
      ReadNextToken();
      break;
    default:
      RaiseAtToken(30252, QuandraMsg::SDDLAlterActionExpected);
  }
  CheckTrailing();
}

void TQuandraDDLAlterTable::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  Services().AlterTable(TableContext(), Definition, Alter);
}

void TQuandraDDLRenameTable::Parse() {
  if (AtEnd()) QuandraRaise(30354, QuandraMsg::SBlankSQL);
  ParseTableName(30230, 30231);
  if (!TokenIs(rwTO)) RaiseExpected(30355, "TO", Token);
  ExpectNextToken(kNameOrReservedTokens, 30230, QuandraMsg::SDDLTableNameExpected);
  Alter.Action = TSQLAlterAction::RenameTable;
  Alter.NewTableName = Token.Text;
  ReadNextToken();
  CheckTrailing();
}

// ---------------------------------------------------------------------------
// CREATE and DROP INDEX

void TQuandraDDLCreateIndex::Parse() {
  if (AtEnd()) QuandraRaise(30266, QuandraMsg::SBlankSQL);
  if (TokenIs(rwUNIQUE)) {
    Index.Unique = true;
    ExpectNextToken(kReservedTokens, 30267, QuandraMsg::SDDLIndexKeywordExpected);
    if (!TokenIs(rwINDEX)) RaiseAtToken(30268, QuandraMsg::SDDLIndexKeywordExpected);
  }
  if (!ReadNextToken()) RaiseEnd(30161, Token);
  if (TokenIs(rwIF)) {
    ExpectNextToken(kReservedTokens, 11236, QuandraMsg::SDDLNotKeywordExpected);
    if (!TokenIs(rwNOT)) RaiseAtToken(11237, QuandraMsg::SDDLNotKeywordExpected);
    ExpectNextToken(kReservedTokens, 11238, QuandraMsg::SDDLExistsKeywordExpected);
    if (!TokenIs(rwEXISTS)) RaiseAtToken(11239, QuandraMsg::SDDLExistsKeywordExpected);
    Index.IfNotExists = true;
    if (!ReadNextToken()) RaiseEnd(30161, Token);
  }
  if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(30269, QuandraMsg::SDDLIndexNameExpected);
  Index.IndexName = Token.Text;
  ExpectNextToken(kReservedTokens, 30270, QuandraMsg::SDDLOnKeywordExpected);
  if (!TokenIs(rwON)) RaiseAtToken(30271, QuandraMsg::SDDLOnKeywordExpected);
  if (!ReadNextToken()) RaiseEnd(30161, Token);
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ExpectNextToken(kNameOrReservedTokens, 11301, QuandraMsg::SDDLTableNameExpected);
  } else if (!InKinds(kNameOrReservedTokens, Token)) {
    RaiseAtToken(30272, QuandraMsg::SDDLTableNameExpected);
  }
  Index.Memory = Memory;
  Index.TableName = Token.Text;
  ExpectNextToken(kLeftParenthesisTokens, 30273, QuandraMsg::SDDLLeftParenthesisExpected);
  for (;;) {
    ExpectNextToken(kNameOrReservedTokens, 30274, QuandraMsg::SDDLFieldNameExpected);
    if (TokenIs(rwPASSWORD)) {
      ExpectNextToken(kQuotedTokens, 30275, QuandraMsg::SDDLQuotedPasswordExpected);
      ExpectNextToken(kRightParenthesisOrCommaTokens, 30276, QuandraMsg::SDDLRightParenthesisOrCommaExpected);
    } else {
      TSQLIndexField field{std::string(Token.Text)};
      for (;;) {
        if (!ReadNextToken()) RaiseEnd(30277, Token);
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
          RaiseAtToken(30276, QuandraMsg::SUnexpectedToken);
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
  if (!ReadNextToken()) RaiseEnd(30278, Token);
  if (TokenIs(rwIF)) {
    ExpectNextToken(kReservedTokens, 11241, QuandraMsg::SDDLExistsKeywordExpected);
    if (!TokenIs(rwEXISTS)) RaiseAtToken(11242, QuandraMsg::SDDLExistsKeywordExpected);
    Index.IfExists = true;
    if (!ReadNextToken()) RaiseEnd(11243, Token);
  }
  if (TokenIs(rwMEMORY)) {
    Memory = true;
    ExpectNextToken(kNameOrReservedTokens, 11302, QuandraMsg::SDDLTableNameExpected);
  } else if (!InKinds(kNameOrReservedTokens, Token)) {
    RaiseAtToken(30230, QuandraMsg::SDDLTableNameExpected);
  }
  Index.Memory = Memory;
  Index.TableName = Token.Text;
  if (!ReadNextToken()) RaiseEnd(30279, Token);
  if (Token.Kind != tktDot) RaiseExpected(30280, ".", Token);
  if (!ReadNextToken()) RaiseEnd(30281, Token);
  if (!InKinds(kNameOrReservedTokens, Token)) RaiseAtToken(30281, QuandraMsg::SDDLIndexNameExpected);
  Index.IndexName = Token.Text;
  ReadNextToken();
  if (TokenIs(rwPASSWORD)) {
    ExpectNextToken(kQuotedTokens, 30282, QuandraMsg::SDDLQuotedPasswordExpected);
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
  if (!ReadNextToken()) RaiseEnd(10845, Token);
  if (!TokenIs(rwTRANSACTION)) RaiseAtToken(10846, QuandraMsg::SSQLTokenExpected);
  if (ReadNextToken()) RaiseUnexpectedToken();
}

void TQuandraCommit::Parse() {
  if (ReadNextToken() && TokenIs(rwNOFLUSH)) {
    Flush = false;
    ReadNextToken();
  }
  if (!AtEnd()) RaiseUnexpectedToken();
}

void TQuandraRollback::Parse() {
  if (ReadNextToken()) RaiseUnexpectedToken();
}

void TQuandraRollback::Execute(bool, bool&, bool) {
  RowsAffected = 0;
  QuandraRaise(30390, QuandraMsg::SRollbackNotSupported);
}
