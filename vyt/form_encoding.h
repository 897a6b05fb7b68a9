// Texts exchanged with the host as name=value pairs joined by "&", bytes other than letters and
// digits written as "%" and two hexadecimal digits, "+" standing for a space.
#pragma once

#include "vyt/qvstring.h"

// Replaces the text by its escaped form: letters and digits stay, every other byte becomes %XX.
void EscapeText(QVStringC& text);
// Replaces the text by its decoded form. Malformed escapes decode as far as they go; nothing fails.
void UnescapeText(QVStringC& text);
// Reads the pair starting at `at` into name and value (both decoded). Answers where the next pair
// starts (the terminating zero when the text ended), or none when `at` is none or the pair has no "=".
const char* ReadNextPair(const char* at, QVStringC& name, QVStringC& value);
