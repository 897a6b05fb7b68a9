/*
 * Implements optional text attributes, where a reserved value in each field means "not given", and
 * the script object that exposes them. Script input arrives either as constructor arguments on the
 * interpreter stack or through member writes; both convert it and store it in the object's record.
 * Member reads turn a reserved value back into undefined. Merge relies on the same reserved values
 * to lay one record over another, so the defaults, the merge tests and the getters have to agree
 * on them.
 */
#include "vyt/text_format.h"

#include <cstring>

#include "vyt/class_cache.h"
#include "vyt/interpreter.h"

namespace {

// Codes start at 1 because SetNativeMember takes a 0 from the lookup as "no such name".
enum Code {
  kAlign = 1, kBlockIndent, kBold, kBullet, kColor, kFont, kIndent, kItalic, kLeading, kLeftMargin, kRightMargin,
  kTabStops, kTarget, kSize, kUnderline, kUrl,
};
const VytClassCache::Name kNames[] = {
    {"align", kAlign},   {"blockIndent", kBlockIndent}, {"bold", kBold},           {"bullet", kBullet},
    {"color", kColor},   {"font", kFont},               {"indent", kIndent},       {"italic", kItalic},
    {"leading", kLeading}, {"leftMargin", kLeftMargin}, {"rightMargin", kRightMargin}, {"tabStops", kTabStops},
    {"target", kTarget}, {"size", kSize},               {"underline", kUnderline}, {"url", kUrl}};

VytValue* undef() { return VytUndefinedValue(); }

VytValue* styleBit(uint32_t style, uint32_t bit, uint32_t given) {
  return style != VytTextFormatRecord::kNoStyle && (style & given) ? VytBoolean::Create(style & bit) : undef();
}
// A stored -1 reads back as undefined, so a script that writes -1 to a margin or indent in effect
// unsets it.
VytValue* optionalInt(int32_t v) { return v == -1 ? undef() : VytInteger::Create(v); }

// "true" and "false" set the flag; any other word leaves bold alone, but makes italic and underline
// given and flips them.
void writeStyle(uint32_t& style, const QVStringC& word, uint32_t bit, uint32_t given, bool otherFlips) {
  if (word == "true") {
    style |= bit | given;
  } else if (word == "false") {
    style = (style | given) & ~bit;
  } else if (otherFlips) {
    // Marking it given first makes the flip visible to the getter. For italic on an unset record,
    // 0x2 becomes 0x100012 (on), and a second such word gives 0x100002 (off).
    style = (style | given) ^ bit;
  }
}

int32_t alignOf(const QVStringC& word, int32_t unchanged) {
  if (word == "left" || word == "true") return VytTextFormatRecord::kAlignLeft;
  if (word == "right") return VytTextFormatRecord::kAlignRight;
  if (word == "center") return VytTextFormatRecord::kAlignCenter;
  if (word == "false" || word == "none") return VytTextFormatRecord::kAlignNone;
  return unchanged;
}

}  // namespace

// A source can't clear a field, since its unset values are skipped. Style moves as one word: a
// source giving only bold also replaces the target's italic and underline state.
void VytTextFormatRecord::Merge(const VytTextFormatRecord& s) {
  if (s.align != kAlignNone) align = s.align;
  if (s.color != -1) color = s.color;
  if (s.font.Size() > 0) font = s.font;
  if (s.size != -1.0f) size = s.size;
  if (s.style != kNoStyle) style = s.style;
  if (s.indent != -1) indent = s.indent;
  if (s.leftMargin != -1) leftMargin = s.leftMargin;
  if (s.rightMargin != -1) rightMargin = s.rightMargin;
}

VytTextFormat* VytTextFormat::Create(const VytTextFormatRecord& record) {
  VytTextFormat* f = VytNewCollectable<VytTextFormat>();
  if (f) f->record.Merge(record);
  return f;
}

VytTextFormat* VytTextFormat::CreateFromArguments(int argc) {
  VytTextFormat* f = VytNewCollectable<VytTextFormat>();
  if (!f) return nullptr;
  VytActionInterpreter& in = VytInterpreter();
  // Gives null for an argument that is absent, beyond the stack's depth or undefined, so each such
  // field keeps its unset default.
  auto given = [&](int i) -> VytValue* {
    if (i >= argc || i >= in.depth) return nullptr;
    VytValue* v = in.At(i);
    return isUndefined(v) ? nullptr : v;
  };
  VytTextFormatRecord& r = f->record;
  if (VytValue* v = given(0)) ToText(v, r.font);
  if (VytValue* v = given(1)) r.size = ToNumber(v);
  if (VytValue* v = given(2)) {
    int32_t c = ToInteger(v);
    // Forces the alpha byte to opaque: 0x00FF00 is stored as 0xFF00FF00.
    r.color = c == -1 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(c) | 0xFF000000u);
  }
  using R = VytTextFormatRecord;
  static const uint32_t kBits[3][2] = {
      {R::kBold, R::kBoldGiven}, {R::kItalic, R::kItalicGiven}, {R::kUnderline, R::kUnderlineGiven}};
  // Arguments 3 to 5 are bold, italic and underline, in the order of kBits. Only 0 and 1 count; a
  // 2 leaves the attribute not given. Bold 1 then italic 0 takes the style from 0x2 to 0x10003,
  // then 0x110003: italic is given, but off.
  for (int k = 0; k < 3; ++k) {
    VytValue* v = given(3 + k);
    if (!v) continue;
    int32_t b = ToInteger(v);
    if (b == 0 || b == 1) r.style = (r.style | kBits[k][1]) | (b ? kBits[k][0] : 0);
  }
  if (VytValue* v = given(8)) {
    QVStringC word;
    ToText(v, word);
    r.align = word == "left" || word == "true" ? R::kAlignLeft
              : word == "center"                ? R::kAlignCenter
              : word == "right"                 ? R::kAlignRight
                                                : R::kAlignNone;
  }
  if (VytValue* v = given(9)) r.leftMargin = ToInteger(v);
  if (VytValue* v = given(10)) r.rightMargin = ToInteger(v);
  if (VytValue* v = given(11)) r.indent = ToInteger(v);
  return f;
}

// Null means the name isn't answered here, while undefined means a known attribute is not given.
// The 16, 3 and 11 match the table's entry count and its shortest and longest names, so a change
// to kNames must be carried into both lookups.
VytValue* VytTextFormat::GetNativeMember(const QVStringC& name) {
  const VytTextFormatRecord& r = record;
  switch (VytClassCache::Find(kNames, 16, name.c_str(), 3, 11)) {
    case kAlign: {
      static const char* const kWords[3] = {"left", "right", "center"};
      // Keeps kAlignNone (3) from indexing past kWords, whose order follows the align values 0 to
      // 2.
      if (r.align < 0 || r.align > 2) return undef();
      VytString* s = VytString::Create(kWords[r.align]);
      return s ? s : undef();
    }
    case kBold: return styleBit(r.style, VytTextFormatRecord::kBold, VytTextFormatRecord::kBoldGiven);
    case kItalic: return styleBit(r.style, VytTextFormatRecord::kItalic, VytTextFormatRecord::kItalicGiven);
    case kUnderline:
      return styleBit(r.style, VytTextFormatRecord::kUnderline, VytTextFormatRecord::kUnderlineGiven);
    // Drops the alpha byte added on storing, so scripts see plain RGB.
    case kColor: return r.color == -1 ? undef() : VytInteger::Create(r.color & 0xFFFFFF);
    case kFont: {
      if (r.font.Size() == 0) return undef();
      VytString* s = VytString::Create();
      if (!s) return undef();
      s->Text() = r.font;
      return s;
    }
    case kIndent: return optionalInt(r.indent);
    case kLeftMargin: return optionalInt(r.leftMargin);
    case kRightMargin: return optionalInt(r.rightMargin);
    case kSize: return r.size == -1.0f ? undef() : VytFloat::Create(r.size);
    default: return nullptr;  // the other names are ordinary members when read
  }
}

bool VytTextFormat::SetNativeMember(const QVStringC& name, VytValue* value) {
  VytTextFormatRecord& r = record;
  int code = VytClassCache::Find(kNames, 16, name.c_str(), 3, 11);
  if (!code) return false;
  QVStringC word;
  switch (code) {
    // Passing the current align as the fallback means an unknown word changes nothing, whereas the
    // constructor turns one into kAlignNone.
    case kAlign: r.align = alignOf(ToText(value, word), r.align); break;
    case kBold: case kBlockIndent:
      writeStyle(r.style, ToText(value, word), VytTextFormatRecord::kBold, VytTextFormatRecord::kBoldGiven, false);
      break;
    case kItalic:
      writeStyle(r.style, ToText(value, word), VytTextFormatRecord::kItalic, VytTextFormatRecord::kItalicGiven, true);
      break;
    case kUnderline: case kTabStops: case kTarget:
      writeStyle(r.style, ToText(value, word), VytTextFormatRecord::kUnderline,
                 VytTextFormatRecord::kUnderlineGiven, true);
      break;
    case kColor: r.color = static_cast<int32_t>(static_cast<uint32_t>(ToInteger(value)) | 0xFF000000u); break;
    // Storing an empty text makes the font not given again, as Merge and the getter test its size.
    case kFont: ToText(value, r.font); break;
    case kIndent: case kBullet: r.indent = ToInteger(value); break;
    case kLeftMargin: case kLeading: r.leftMargin = ToInteger(value); break;
    case kRightMargin: r.rightMargin = ToInteger(value); break;
    case kSize: r.size = ToNumber(value); break;
    default: break;  // url: accepted and dropped
  }
  return true;
}
