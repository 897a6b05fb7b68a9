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

// A new array from `argumentCount` arguments on the interpreter stack (the first on top; they stay
// there): one whole, non-negative number gives an array of that length, anything else the arguments as
// its elements. None when memory runs out.
VytObject* VytNewArrayFromArguments(int32_t argumentCount);

// The Array class called as a plain function: the array the same arguments give to `new`. Under `new`
// the object is already built, so the call answers the undefined value there.
VytValue* VytArrayFunction(VytValue* thisValue, int argumentCount);
