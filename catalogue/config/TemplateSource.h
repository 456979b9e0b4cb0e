// The readable source form of a template, from which the template tool
// builds ".tab" files and into which it turns them back. Sections and keys:
//
//   [field N]              N = 1..50: name, type, and the choice tree as one
//                          "choice" line per tree line (a tree that is not
//                          plain CR LF lines is kept whole as "choicedata")
//   [features]             N = feature name, N = 1..100
//   [checkboxes]           caption, and N = 1..3
//   [grid G]               G = 1..2: columns = number of data columns (0..10)
//   [grid G column K]      K = 1..10: name, datatype, updatefield, updatetype
//   [attribute N]          N = 1..100: key, value
//
// A line is "key = value"; blank lines and lines starting with "#" are
// skipped. Values escape "\" as "\\", tab as "\t", CR as "\r", LF as "\n",
// other control bytes and a leading or trailing space as "\xHH". Formatting
// writes only what is set, in the order above, so that a source in that form
// survives source -> file -> source unchanged.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/config/TemplateState.h"
#include "classlib/SysUtils.h"

class ETemplateSourceError : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
};

// Raises ETemplateSourceError naming the line of the first fault.
TTemplateState ParseTemplateSource(std::string_view text);
std::string FormatTemplateSource(const TTemplateState& state);

std::string EscapeTemplateValue(std::string_view value);
// Raises ETemplateSourceError on a malformed escape.
std::string UnescapeTemplateValue(std::string_view text);
