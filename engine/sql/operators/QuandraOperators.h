// Every relational operator, for the planner that builds a tree of them.
#pragma once

#include "engine/sql/operators/QuandraAO.h"
#include "engine/sql/operators/QuandraAOGroupBy.h"
#include "engine/sql/operators/QuandraAOJoin.h"
#include "engine/sql/operators/QuandraAOSetOperations.h"
#include "engine/sql/operators/QuandraAOTable.h"
#include "engine/sql/operators/QuandraAOTopSortDistinct.h"
