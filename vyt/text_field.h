// Text fields: the instance data of a placed edit text (class 15), its script members, the binding of
// its text to a script variable, and the layout contract with the host. The runtime never draws
// glyphs: when a field is dirty and its layout is needed, it hands one request to the host's
// create-text slot, which lays the text out (through FontRenderer) and answers a handle and the
// measured sizes.
#pragma once

#include <cstdint>

#include "vyt/qvstring.h"
#include "vyt/text_format.h"
#include "vyt/value.h"

struct VytCIH;

// The character definition of an edit text (a copy per field; a script-made field's is its own).
struct VytEditTextDef {
  float bounds[4] = {0, 0, 0, 0};  // xmin, ymin, xmax, ymax
  int32_t fontIndex = -1;          // in the movie's character table
  int32_t align = 0;
  float size = 12.0f;
  uint32_t multiline = 0;
  uint32_t wordWrap = 0;
  QVStringC initialText;
  QVStringC variableName;
};

// What the host's create-text slot receives and fills (in: from the runtime; out: from the host).
struct VytTextRenderRequest {
  const char* fontName;                 // in, or none
  float xmin, ymin, xmax, ymax;         // in and out
  int32_t align;                        // in
  int32_t autoSize;                     // in
  int32_t maxscroll;                    // out
  uint32_t hostWord;                    // out; kept, never read
  uint32_t multiline, wordWrap;         // in
  uint32_t textColor;                   // in
  uint32_t backgroundColor, borderColor;  // in
  uint32_t background, border;          // in, 0 or 1
  float textWidth, textHeight;          // out
  float size;                           // in
  int32_t scroll;                       // in
  uint32_t reserved;
  const char* text;                     // in, UTF-8
  uint32_t dirty;                       // in
  void* previousHandle;                 // in
  uint32_t style;                       // in: the own format's style flags, or 0
  int32_t indent, leftMargin, rightMargin;  // in: the own format's, or -1
};

// Dirty bits.
enum : uint32_t {
  kTextLaidOut = 0x1,
  kTextFromVariable = 0x2,
  kTextNeedsLayout = 0x4,
  kTextAutoSizeFromNone = 0x8,
  kTextAutoSizeChanged = 0x10,
  kTextBackground = 0x20,
  kTextBackgroundColor = 0x40,
  kTextBorder = 0x80,
  kTextBorderColor = 0x100,
  kTextText = 0x200,
  kTextColor = 0x400,
  kTextWordWrap = 0x1000,
  kTextHeight = 0x2000,
  kTextWidth = 0x4000,
  kTextFormatSizeOrColour = 0x10000,
  kTextFormatAlign = 0x20000,
};

struct VytEditTextInstance {
  VytEditTextDef def;
  QVStringC text;
  QVStringC variable;
  void* handle = nullptr;  // from the host; EmptyHandle() when laid out without text
  uint32_t textColor = 0;
  int32_t maxscroll = 1;
  int32_t scroll = 1;
  uint32_t backgroundColor = 0xFFFFFFFFu;
  uint32_t borderColor = 0xFF000000u;
  int32_t autoSize = 3;  // 0 left, 1 right, 2 center, 3 none
  int32_t align = 0;
  float textWidth = 0, textHeight = 0;
  uint32_t hostWord = 0;
  float box[4] = {0, 0, 0, 0};
  float size = 12.0f;
  int32_t fontIndex = -1;
  VytTextFormatRecord* format = nullptr;  // the field's own format, made on first use
  uint32_t dirty = 0;
  uint32_t flags = 0;  // bit 0 script-made, 1 border, 2 background, 3 mouse-wheel input

  static void* EmptyHandle();
};

// The field's record, or none for a holder that is not a text field.
VytEditTextInstance* VytTextFieldOf(VytCIH* field);
// Makes the record of a placed field from its character, binds the variable, marks it for layout.
void VytTextFieldPlaced(VytCIH* field);
// The layout update: refresh from the variable, then ask the host when something changed.
void VytTextFieldUpdateLayout(VytCIH* field);
void VytTextFieldDestroy(VytCIH* field);
// Script members: none / false when the name is not the field's to answer.
VytValue* VytTextFieldGetMember(VytCIH* field, const QVStringC& name);
bool VytTextFieldSetMember(VytCIH* field, const QVStringC& name, VytValue* value);
// Every text field drops its laid-out text (after a change of language), so that it is laid out
// again when next needed.
void VytFlushTextCaches();
// Installs the text-field entries into the display list's hooks.
void VytInstallTextFields();
