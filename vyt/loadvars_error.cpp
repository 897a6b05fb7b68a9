// LoadVars and Error objects. Every LoadVars transfer goes through the host's callbacks, which answer
// at once: a load is over when the call that started it returns.
#include <cstring>

#include "vyt/builtin_classes.h"
#include "vyt/user_functions.h"

namespace {

VytActionInterpreter& in() { return VytInterpreter(); }
VytValue* argument(int i) { return in().At(i); }

QVStringC textOf(VytValue* v) {
  QVStringC t;
  ToText(v, t);
  return t;
}

// Null when the string object cannot be created. The callers in this file return that null
// unchanged as their own result.
VytValue* newString(const QVStringC& t) {
  VytString* s = VytString::Create();
  if (!s) return nullptr;
  s->Text() = t;
  return s;
}

constexpr const char* kContentType = "application/x-www-form-urlencoded";

struct Word {
  const char* name;
  int code;
};
const Word kLoadVarsWords[] = {{"load", 1},           {"send", 2},     {"sendAndLoad", 3}, {"getBytesTotal", 4},
                               {"getBytesLoaded", 5}, {"loaded", 6},   {"toString", 7},    {"contentType", 8}};

// Matches the exact spelling, case included, and answers 0 for a name that is not in the table.
// The length test turns most other names away before any comparison: the shortest word, "load",
// has 4 characters and the longest, "getBytesLoaded", has 14. A longer word added to the table
// needs a wider range here.
int loadVarsCode(const QVStringC& name) {
  int n = name.Size();
  if (n < 4 || n > 14) return 0;
  for (const Word& w : kLoadVarsWords)
    if (std::strcmp(w.name, name.c_str()) == 0) return w.code;
  return 0;
}

VytLoadVars* asLoadVars(VytValue* v) { return isLoadVars(v) ? static_cast<VytLoadVars*>(v) : nullptr; }

// Empties the variables of a load's destination; the two special names live outside the items.
void clearVariables(VytObject* o) { o->members.Clear(); }

// Clears the loaded flag before it looks at the argument count, so a call with two arguments
// fails, leaves the variables alone and still makes loaded read false.
VytValue* loadMethod(VytValue* self, int argc) {
  VytLoadVars* lv = asLoadVars(self);
  if (!lv) return VytBoolean::Create(false);
  lv->loaded = 0;
  if (argc != 1) return VytBoolean::Create(false);
  // Taken before the variables are cleared, so the address is already a text of its own when the
  // object is emptied.
  QVStringC url = textOf(argument(0));
  clearVariables(lv);
  in().LoadVariablesFromHost(lv, nullptr, &url, true);
  lv->loaded = 1;
  return VytBoolean::Create(true);
}

// Takes address, target window and method in that order; those left out go to the host as empty
// texts. True tells only that the argument count was accepted, as the host's callback is optional
// and gives nothing back here.
VytValue* sendMethod(VytValue* self, int argc) {
  if (argc < 1 || argc > 3) return VytBoolean::Create(false);
  QVStringC url = textOf(argument(0));
  QVStringC target = argc >= 2 ? textOf(argument(1)) : QVStringC();
  QVStringC method = argc >= 3 ? textOf(argument(2)) : QVStringC();
  QVStringC body = MemberListText(self);
  const VytUserFunctions* host = VytGetUserFunctions();
  if (host && host->loadVarsTransfer) host->loadVarsTransfer(url.c_str(), target.c_str(), method.c_str(), body.c_str(), 0);
  return VytBoolean::Create(true);
}

VytValue* sendAndLoadMethod(VytValue* self, int argc) {
  VytLoadVars* lv = asLoadVars(self);
  if (lv) lv->loaded = 0;
  if (argc < 1 || argc > 3) return VytBoolean::Create(false);
  QVStringC url = textOf(argument(0));
  // Without a target object the answer's variables come back into this object.
  VytValue* target = argc >= 2 ? argument(1) : self;
  QVStringC method = argc >= 3 ? textOf(argument(2)) : QVStringC();
  // Collected and handed to the host before the member hash is cleared below; after that there
  // would be nothing left to send.
  QVStringC body = MemberListText(self);
  const VytUserFunctions* host = VytGetUserFunctions();
  // This reference keeps the target alive through the host call and the load, and is given back on
  // the single path out below.
  target->AddRef();
  if (host && host->loadVarsTransfer) host->loadVarsTransfer(url.c_str(), "", method.c_str(), body.c_str(), 1);
  bool ok = self->HasMemberHash();
  if (ok) {
    self->GetMemberHash()->Clear();
    in().LoadVariablesFromHost(target, nullptr, nullptr, true);
    if (lv) lv->loaded = 1;
  }
  target->Release();
  return VytBoolean::Create(ok);
}

// The template flag yields two plain functions, one for each callback, so both fit the method
// table. A host without the callback gives 0. The result is a float, which holds whole counts
// exactly up to 16777216.
template <bool Total>
VytValue* byteCountMethod(VytValue*, int) {
  const VytUserFunctions* host = VytGetUserFunctions();
  int32_t n = 0;
  if (host && (Total ? host->bytesTotal : host->bytesLoaded))
    n = Total ? host->bytesTotal(nullptr, 3) : host->bytesLoaded(nullptr, 3);
  return VytFloat::Create(static_cast<float>(n));
}

VytValue* memberListMethod(VytValue* self, int) { return newString(MemberListText(self)); }

}  // namespace

VytLoadVars* VytLoadVars::Create() { return VytNewCollectable<VytLoadVars>(); }

// Words 6 and 8 are plain values made afresh at each read, the other codes are methods fetched
// from a cache by code, and code 0 leaves the name to VytObject. "load" gives code 1 and so the
// cached method 1.
VytValue* VytLoadVars::GetNativeMember(const QVStringC& name) {
  switch (int code = loadVarsCode(name)) {
    case 0: return VytObject::GetNativeMember(name);
    case 6: return VytBoolean::Create(loaded != 0);
    case 8: return newString(kContentType);
    default: return VytCachedLoadVarsMethod(code);
  }
}

// A null message gives the text "Error", while an empty message that was passed in stays empty.
VytErrorObject* VytErrorObject::Create(const QVStringC* message) {
  VytErrorObject* e = VytNewCollectable<VytErrorObject>();
  if (!e) return nullptr;
  e->message = message ? *message : QVStringC("Error");
  e->name = "Error";
  return e;
}

VytValue* VytErrorObject::GetNativeMember(const QVStringC& n) {
  if (n.Size() == 7 && std::strcmp(n.c_str(), "message") == 0) return newString(message);
  if (n.Size() == 4 && std::strcmp(n.c_str(), "name") == 0) return newString(name);
  if (n.Size() == 8 && std::strcmp(n.c_str(), "toString") == 0) return VytCachedErrorMethod();
  return VytObject::GetNativeMember(n);
}

// False means the name is neither of the two text fields and nothing was stored.
bool VytErrorObject::SetNativeMember(const QVStringC& n, VytValue* v) {
  QVStringC* field = nullptr;
  if (n.Size() == 7 && std::strcmp(n.c_str(), "message") == 0) field = &message;
  if (n.Size() == 4 && std::strcmp(n.c_str(), "name") == 0) field = &name;
  if (!field) return false;
  // A removal (no value) stores the empty text, as the undefined value would.
  QVStringC t;
  if (v) ToText(v, t);
  *field = t;
  return true;
}

VytNativeFn VytLoadVarsMethod(int code) {
  switch (code) {
    case 1: return loadMethod;
    case 2: return sendMethod;
    case 3: return sendAndLoadMethod;
    case 4: return byteCountMethod<true>;
    case 5: return byteCountMethod<false>;
    // Serves code 7, toString. Codes 6 and 8 are answered as values in GetNativeMember and do not
    // ask for a method there.
    default: return memberListMethod;
  }
}

VytNativeFn VytErrorToStringMethod() { return memberListMethod; }

// Null has two meanings: an unknown class name leaves *failed untouched, while a failed creation
// sets it. Class names match in any case, unlike the member names above.
VytObject* VytMakeBuiltinClassObject(const QVStringC& name, int32_t argc, bool* failed) {
  VytObject* o = nullptr;
  if (name.EqualNoCase("LoadVars")) {
    o = VytLoadVars::Create();
  } else if (name.EqualNoCase("Error")) {
    QVStringC message;
    if (argc >= 1) ToText(argument(0), message);
    o = VytErrorObject::Create(argc >= 1 ? &message : nullptr);
  } else {
    return nullptr;
  }
  if (!o) *failed = true;
  return o;
}
