// Text formats: a record of eight optional text attributes, each of which may be left not given, and
// the script class "TextFormat" (class 36) that carries one. Text fields keep a record of their own
// and merge formats into it.
#pragma once

#include <cstdint>

#include "vyt/value.h"

struct VytTextFormatRecord {
  enum : uint32_t {
    kBold = 1u << 0,
    kItalic = 1u << 4,
    kUnderline = 1u << 8,
    kBoldGiven = 1u << 16,
    kItalicGiven = 1u << 20,
    kUnderlineGiven = 1u << 24,
    kNoStyle = 2u,  // exactly this value: no style given
  };
  enum : int32_t { kAlignLeft = 0, kAlignRight = 1, kAlignCenter = 2, kAlignNone = 3 };

  QVStringC font;          // empty: not given
  float size = -1.0f;      // -1: not given
  int32_t color = -1;      // ARGB with alpha 0xFF; -1: not given
  int32_t align = kAlignNone;
  uint32_t style = kNoStyle;
  int32_t indent = -1;
  int32_t leftMargin = -1;
  int32_t rightMargin = -1;

  // Copies each field that the source gives; the others keep their values.
  void Merge(const VytTextFormatRecord& source);
  static VytTextFormatRecord Copy(const VytTextFormatRecord& source) {
    VytTextFormatRecord r;
    r.Merge(source);
    return r;
  }
};

struct VytTextFormat final : VytObject {
  VytTextFormat() : VytObject(8, kVytTextFormat) {}
  // A new format whose record is an unset record merged with the given one.
  static VytTextFormat* Create(const VytTextFormatRecord& record);
  // The TextFormat constructor's arguments from the interpreter stack (font, size, color, bold, italic,
  // underline, url, target, align, leftMargin, rightMargin, indent, leading; the first on top).
  static VytTextFormat* CreateFromArguments(int argumentCount);

  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* value) override;
  void Free() override { VytDeleteCollectable(this); }

  VytTextFormatRecord record;
};
