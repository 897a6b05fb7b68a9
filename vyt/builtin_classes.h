// The built-in classes whose members are answered natively: LoadVars (variables exchanged with the
// game through the host), Error (a message and a name for script exceptions), and the Key and Mouse
// methods.
#pragma once

#include <cstdint>

#include "vyt/interpreter.h"
#include "vyt/value.h"

// A LoadVars object: its variables are its members; the flag says whether the last load finished.
struct VytLoadVars final : VytObject {
  VytLoadVars() : VytObject(8, kVytLoadVars) {}
  static VytLoadVars* Create();
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
  uint32_t loaded = 0;
};

// An error object: the message and the name are kept outside the member table.
struct VytErrorObject final : VytObject {
  VytErrorObject() : VytObject(8, kVytErrorObject) {}
  // Message "Error" unless given; the name is always "Error".
  static VytErrorObject* Create(const QVStringC* message);
  VytValue* GetNativeMember(const QVStringC& name) override;
  bool SetNativeMember(const QVStringC& name, VytValue* v) override;
  void Free() override { VytDeleteCollectable(this); }
  QVStringC message;
  QVStringC name;
};

// Makes the object of a built-in class named by `name` (any case) for ConstructObject, taking its
// arguments from the top of the stack (they stay there). Answers none when the name is not one of
// the classes made here, and sets `failed` when it is one but no memory could be had.
VytObject* VytMakeBuiltinClassObject(const QVStringC& name, int32_t argc, bool* failed);

// The method values of the classes, cached by the object model (code: the keyword table's code).
VytNativeFn VytLoadVarsMethod(int code);  // 1 to 7
VytNativeFn VytErrorToStringMethod();
VytNativeFn VytKeyMethod(int code);       // 100 to 107
VytNativeFn VytMouseMethod(int code);     // 0 addListener, 1 removeListener
VytValue* VytCachedLoadVarsMethod(int code);
VytValue* VytCachedErrorMethod();
