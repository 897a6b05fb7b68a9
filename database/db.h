// Every part of the database at once, for code that has not yet moved to the header it needs.
// Product code includes the narrower headers below.
#pragma once

#include "database/engine.h"
#include "database/query.h"
#include "database/rows.h"
#include "database/source.h"
#include "database/store.h"
#include "database/types.h"
