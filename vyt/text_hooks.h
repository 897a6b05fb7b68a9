// What the display list asks of the text-field code: its instance record is made when a text field
// is placed, laid out before drawing, drawn, measured and destroyed through these entries. Each may
// be left empty (text fields then draw nothing and have no extent).
#pragma once

#include "vyt/qvstring.h"

struct VytCIH;
struct VytValue;

struct VytTextHooks {
  void (*placed)(VytCIH* field);                 // fill the field's record from its character
  void (*layout)(VytCIH* field);                 // before it is drawn
  void (*draw)(VytCIH* field, int mode);
  bool (*rect)(VytCIH* field, float* rect);      // xMin, yMin, xMax, yMax of the text box
  void (*destroy)(VytCIH* field);                // free the field's record (instance->text)
  // The field's own members, asked before the general members of instances: none / false sends the
  // name on to them.
  VytValue* (*getMember)(VytCIH* field, const QVStringC& name);
  bool (*setMember)(VytCIH* field, const QVStringC& name, VytValue* value);
};
extern VytTextHooks g_vytTextHooks;
