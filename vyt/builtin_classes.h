// The built-in singletons and the extern value, and the built-in classes whose members are answered
// natively: LoadVars (variables exchanged with the game through the host), Error (a message and a name
// for script exceptions), and the Key and Mouse methods.
#pragma once

#include <cstdint>

#include "vyt/interpreter.h"
#include "vyt/value.h"

// The built-in singletons Math, Key, Mouse, the global object, the global extension object and Stage:
// one each per runtime, counted once and for all (count 4095, root count 1) so that counting never
// frees them; the final collection at shutdown does. Only Math, Key, Mouse and Stage answer native
// members.
struct VytSingleton : VytObject {
  VytSingleton(uint32_t classIndex, uint32_t tableSize);
  void AddRef() override {}
  void Release() override {}
  VytValue* GetNativeMember(const QVStringC&) override { return nullptr; }
};
struct VytMathObj final : VytSingleton {
  VytMathObj() : VytSingleton(kVytMathObj, 8) {}
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
};
struct VytKey final : VytSingleton {
  VytKey() : VytSingleton(kVytKey, 8) {}
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
};
struct VytMouse final : VytSingleton {
  VytMouse() : VytSingleton(kVytMouse, 8) {}
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
};
// The global object ("_global"): the last table name resolution searches.
struct VytGlobal final : VytSingleton {
  VytGlobal() : VytSingleton(kVytGlobal, 11) {}
  // Names the extension object defines cannot be overwritten through the global object.
  bool SetNativeMember(const QVStringC& name, VytValue* v) override;
  void Free() override { VytDeleteCollectable(this); }
};
// Searched just before the global object.
struct VytGlobalExtensionObject final : VytSingleton {
  VytGlobalExtensionObject() : VytSingleton(kVytGlobalExtensionObject, 8) {}
  void Free() override { VytDeleteCollectable(this); }
};
struct VytStage final : VytSingleton {
  VytStage() : VytSingleton(kVytStage, 8) {}
  VytValue* GetNativeMember(const QVStringC& name) override;
  void Free() override { VytDeleteCollectable(this); }
};

// The extern value ("extern"): a bare header, pinned like the singletons, not collectable. Writing a
// member of it hands the name and the value's text to the host (SendMemberToHost) instead of storing.
struct VytExtern final : VytValue {
  VytExtern();
  void AddRef() override {}
  void Release() override {}
  bool SetNativeMember(const QVStringC& name, VytValue* v) override;
  void Free() override { VytDeletePlain(this); }
};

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
