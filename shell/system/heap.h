// The heaps are platform/memory's: include "platform/memory/mem.h" directly. This header only forwards
// for the files that still name it, and goes once they include the heaps themselves.
#pragma once

#include "platform/memory/mem.h"
