// Construction of the built-in classes that `new` makes by name: Array, Date, TextFormat, Color,
// Sound and XML.
#pragma once

#include <cstdint>

#include "vyt/qvstring.h"
#include "vyt/value.h"

// The new object for the class name (compared ignoring case) with `argumentCount` arguments on the
// interpreter stack (the first on top; they stay there for the constructor call), `base` the clip the
// construction runs in and `colourTarget` the Color's target already resolved. None for names that are
// not these classes, or when memory runs out.
VytObject* VytConstructClass(const QVStringC& name, VytValue* base, int32_t argumentCount,
                             VytValue* colourTarget);
