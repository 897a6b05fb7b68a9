/*
 * Cuts a text into named statements with argument lists in one pass over a private copy. Parse
 * sizes three blocks from a count of separators, then fills them, and Free returns them by the
 * same sizes. Names and argument pointers die with the next Parse or Free.
 */
#include "qvgl/render/statements.h"

#include <cstring>

#include "qvgl/render/hooks.h"

bool TextStatement::Is(const char* statementName, uint32_t count) const {
  return name && statementName && argumentCount == count && std::strcmp(name, statementName) == 0;
}

bool StatementList::Parse(const char* text) {
  // The old blocks go first, so text must not point into this list's own copy.
  Free();
  if (!text) return false;
  mLength = std::strlen(text);
  size_t semicolons = 0, commas = 0;
  for (size_t i = 0; i < mLength; ++i) {
    semicolons += text[i] == ';';
    commas += text[i] == ',';
  }
  // Each statement closes at a ';' or the end; its arguments are at most its commas plus one, and each
  // statement's list ends with a null.
  mStatementCapacity = static_cast<uint32_t>(semicolons + 1);
  // "A=1,2;B=3" has one comma and room for two statements: 1 + 2 * 2 = 5 entries, namely 1, 2,
  // null, 3, null.
  mArgumentCapacity = commas + 2 * mStatementCapacity;
  mText = static_cast<char*>(QVGL::Alloc(mLength + 1, "StatementList text"));
  mStatements = static_cast<TextStatement*>(QVGL::Alloc(sizeof(TextStatement) * mStatementCapacity, "StatementList"));
  mArguments = static_cast<const char**>(QVGL::Alloc(sizeof(const char*) * mArgumentCapacity, "StatementList arguments"));
  if (!mText || !mStatements || !mArguments) {
    Free();
    return false;
  }
  std::memcpy(mText, text, mLength + 1);

  char* p = mText;
  char* end = mText + mLength;
  while (p < end && (*p == ',' || *p == ';' || *p == '=')) ++p;
  bool inStatement = false;
  size_t argument = 0;
  TextStatement* current = nullptr;
  // The round at p == end closes a last statement without ';', so "A=" gets one empty argument.
  while (p <= end) {
    char* piece = p;
    while (p < end && *p != ',' && *p != ';' && *p != '=') ++p;
    const char separator = p < end ? *p : 0;
    *p = 0;
    ++p;
    if (separator == '=') {
      if (!inStatement) {
        current = &mStatements[mCount];
        current->name = piece;
        current->argumentCount = 0;
        current->arguments = mArguments + argument;
        inStatement = true;
      }
      continue;
    }
    if (!inStatement) continue;
    mArguments[argument++] = piece;
    ++current->argumentCount;
    if (separator == ',') continue;
    mArguments[argument++] = nullptr;
    // Counted only once closed; empty text still succeeds, with zero statements.
    ++mCount;
    inStatement = false;
  }
  return true;
}

void StatementList::Free() {
  // Parse sets the sizes before allocating, so they also hold after a partial failure.
  if (mText) QVGL::Free(mText, mLength + 1);
  if (mStatements) QVGL::Free(mStatements, sizeof(TextStatement) * mStatementCapacity);
  if (mArguments) QVGL::Free(mArguments, sizeof(const char*) * mArgumentCapacity);
  mText = nullptr;
  mStatements = nullptr;
  mArguments = nullptr;
  mCount = mStatementCapacity = 0;
  mArgumentCapacity = mLength = 0;
}
