// All of the class library's data access in one include, for users that take
// most of it. Code that uses one part includes that part's header:
//   DBTypes.h      messages, option sets, enumerations, event types
//   DBFieldDefs.h  field and index definitions
//   DBFields.h     fields and the field list
//   DBDataSet.h    the dataset base
//   DBDataLinks.h  data sources and data links
//   DBParams.h     parameters
#pragma once

#include "classlib/DBDataLinks.h"
#include "classlib/DBDataSet.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/DBParams.h"
#include "classlib/DBTypes.h"
