#include "vyt/classes.h"

#include <cmath>

#include "vyt/array.h"
#include "vyt/colour_sound.h"
#include "vyt/date.h"
#include "vyt/interpreter.h"
#include "vyt/text_format.h"
#include "vyt/xml.h"

namespace {

VytValue* argument(int32_t i, int32_t argc) {
  VytActionInterpreter& in = VytInterpreter();
  return i < argc && i < in.depth ? in.At(i) : nullptr;
}

}  // namespace

VytObject* VytNewArrayFromArguments(int32_t argc) {
  VytArray* a = VytArray::Create();
  if (!a) return nullptr;
  VytValue* first = argument(0, argc);
  bool lengthOnly = argc == 1 && ((isInteger(first) && c_integer(first)->value >= 0) ||
                                  (isFloat(first) && c_float(first)->value >= 0.0f &&
                                   std::floor(c_float(first)->value) == c_float(first)->value));
  if (lengthOnly) {
    int32_t n = ToInteger(first);
    if (n > 0) a->SetElement(n - 1, VytUndefinedValue());
    return a;
  }
  for (int32_t i = 0; i < argc; ++i) a->Push(argument(i, argc));
  return a;
}

VytValue* VytArrayFunction(VytValue* thisValue, int argc) {
  if (isArray(thisValue) && (c_object(thisValue)->options & 0x200u)) return VytUndefinedValue();
  VytObject* a = VytNewArrayFromArguments(argc);
  return a ? static_cast<VytValue*>(a) : VytUndefinedValue();
}

namespace {

VytObject* newDate(int32_t argc) {
  int32_t fields[7];
  int n = 0;
  for (; n < 7 && n < argc; ++n) fields[n] = ToInteger(argument(n, argc));
  return VytDate::Create(fields, n);
}

}  // namespace

VytObject* VytConstructClass(const QVStringC& name, VytValue* base, int32_t argc, VytValue* colourTarget) {
  if (name.CompareNoCase("Array") == 0) return VytNewArrayFromArguments(argc);
  if (name.CompareNoCase("Date") == 0) return newDate(argc);
  if (name.CompareNoCase("TextFormat") == 0) return VytTextFormat::CreateFromArguments(argc);
  if (name.CompareNoCase("Color") == 0) return VytScriptColour::Create(colourTarget);
  if (name.CompareNoCase("Sound") == 0) return VytSound::Create(base);
  if (name.CompareNoCase("XML") == 0) return VytXml::Create(argc == 1 ? argument(0, argc) : nullptr);
  return nullptr;
}
