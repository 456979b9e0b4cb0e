// The CSV that the import benches read: a collector's list, a name and 26
// values per line, some quoted.
#pragma once

#include <string>

#include "catalogue/records/RecordTable.h"

// A quoted name holding a comma, then short codes, a category path and a
// value with doubled quotes.
inline std::string ImportText(int lines) {
  std::string out;
  for (int i = 0; i < lines; ++i) {
    out += "\"Coin " + std::to_string(i) + ", struck\"";
    for (int f = 1; f <= TRecordTable::kFieldCount; ++f) {
      out += ',';
      if (f == 3) out += "Europe : Coins : " + std::to_string(i % 40);
      else if (f == 7) out += "\"said \"\"fine\"\"\"";
      else out += "v" + std::to_string(f) + "-" + std::to_string((i * 31 + f) % 997);
    }
    out += "\r\n";
  }
  return out;
}
