// Bodies of the String methods that strings, string objects and the String class answer.
#pragma once

#include "vyt/value.h"

// Native entry for a String method code (2 charAt ... 13 toUpperCase); none for other codes.
VytNativeFn VytStringMethod(int code);
