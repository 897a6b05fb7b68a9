// Statement texts of loaded objects ("SetCullEnable=true;PCEXTOBJ_SetAlphaBlend=QVGL::PCBF_ONE,..."),
// cut into statements {name, arguments}: statements end at ';' or the end, the name at '=', arguments
// at ','. Leading separators are skipped; text not preceded by a name and '=' within its statement is
// dropped, as is a piece ended by a second '='. There is no white-space handling.
//
// The list keeps a private copy of the text whose separators are overwritten with zeros, so names and
// arguments point into it. Its memory grows with the text's length only.
#pragma once

#include <cstddef>
#include <cstdint>

struct TextStatement {
  const char* name;
  uint32_t argumentCount;
  const char* const* arguments;  // argumentCount entries, then null

  // The name and the argument count both match.
  bool Is(const char* statementName, uint32_t count) const;
};

class StatementList {
 public:
  StatementList() = default;
  ~StatementList() { Free(); }
  StatementList(const StatementList&) = delete;
  StatementList& operator=(const StatementList&) = delete;

  // False (and no statements) when there is no text or no memory.
  bool Parse(const char* text);
  void Free();

  uint32_t Count() const { return mCount; }
  const TextStatement& At(uint32_t i) const { return mStatements[i]; }

 private:
  uint32_t mCount = 0;
  TextStatement* mStatements = nullptr;
  uint32_t mStatementCapacity = 0;
  const char** mArguments = nullptr;
  size_t mArgumentCapacity = 0;
  size_t mLength = 0;
  char* mText = nullptr;
};
