/*
 * Gives text field clips their text, layout and script members. A field's state lives in a
 * VytEditTextInstance hung on its movie instance, made either when a character is placed or by the
 * script method createTextField. Writes change the record and set dirty bits; no layout is made
 * until something asks for it. VytTextFieldUpdateLayout then pulls the bound variable, gives the
 * old handle back to the host and requests a new one, and drawing uses whatever handle is there.
 * VytInstallTextFields puts these functions into the hooks.
 */
#include "vyt/text_field.h"

#include <cmath>
#include <cstring>
#include <new>

#include "vyt/class_cache.h"
#include "vyt/display.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/runtime.h"
#include "vyt/text_hooks.h"
#include "vyt/user_functions.h"

namespace {

// A field's text is bounded so that no script can make the host lay out megabytes.
constexpr int kMaxTextBytes = 1 << 16;

VytValue* undef() { return VytUndefinedValue(); }
// Index 0 is the first argument of the running call, so createTextField finds its name there.
VytValue* arg(int i) { return VytInterpreter().At(i); }
const VytUserFunctions* host() { return VytGetUserFunctions(); }

void bounded(QVStringC& t) {
  if (t.Size() > kMaxTextBytes) t = t.Mid(0, kMaxTextBytes);
}

// The nearest movie clip or level root above the field (or the topmost ancestor): where its variable
// lives.
VytCIH* variableHome(VytCIH* field) {
  // The search begins above the field, so a field is only its own home when it has no parent. The
  // guard ends the walk after 4096 steps even if the parent links form a loop.
  VytCIH* h = field->parent;
  VytCIH* last = field;
  int guard = 0;
  for (; h && guard < 4096; h = h->parent, ++guard) {
    uint32_t c = h->getVtblIndex();
    if (c == kVytCIHSprite || c == kVytCIHMovie) return h;
    last = h;
  }
  return last;
}

VytValue* readVariable(VytCIH* field, const QVStringC& name) {
  VytValue* object = nullptr;
  QVStringC variable;
  // The name may be a path, so it is split into the object that holds the variable and the last
  // part of the name. A path that leads nowhere leaves object null.
  VytInterpreter().SplitTargetPath(variableHome(field), nullptr, name, &object, &variable);
  if (!object) return nullptr;
  VytValue* v = GetMember(object, variable);
  // An undefined variable counts as missing, so callers fall back to the initial text instead of
  // showing a word for it.
  return v && !isUndefined(v) ? v : nullptr;
}

void writeVariable(VytCIH* field, const QVStringC& name, const QVStringC& text) {
  VytString* s = VytString::Create();
  if (!s) return;
  s->Text() = text;
  // A new value has no references. This one keeps the string alive during the store, and the
  // release afterwards leaves it to whoever kept it.
  s->AddRef();
  SetVariableByName(variableHome(field), nullptr, name, s, true, false, false);
  s->Release();
}

void refresh(VytCIH* field, VytEditTextInstance* t) {
  // Without a variable the record's text is the only source, and a "$" name is itself the text; in
  // both cases there is nothing to fetch.
  if (t->variable.Size() == 0 || t->variable[0] == '$') return;
  QVStringC fresh;
  if (VytValue* v = readVariable(field, t->variable))
    ToText(v, fresh);
  else
    fresh = t->def.initialText;
  bounded(fresh);
  // The sizes are compared first, so memcmp stays inside both texts. "Kim" against "Ali" passes
  // the size test and then differs in its bytes.
  if (fresh.Size() != t->text.Size() || std::memcmp(fresh.c_str(), t->text.c_str(), fresh.Size()) != 0) {
    t->text = fresh;
    // Changes not yet laid out keep their bits; only the laid-out bit goes, which makes the next
    // layout call do its work.
    t->dirty = (t->dirty & ~kTextLaidOut) | kTextFromVariable;
  }
}

// Joins a field to its variable. An existing value replaces the field's text; a missing variable
// is created with the initial text. The dirty word is left alone, so callers have to set it.
void bind(VytCIH* field, VytEditTextInstance* t) {
  if (t->variable.Size() == 0) return;
  if (t->variable[0] == '$') {
    t->text = t->variable;
    return;
  }
  if (VytValue* v = readVariable(field, t->variable)) {
    ToText(v, t->text);
    bounded(t->text);
  } else {
    t->text = t->def.initialText;
    writeVariable(field, t->variable, t->text);
  }
}

// The name of the font character at the index of the field's movie, or none.
const char* fontName(VytCIH* field, int32_t index) {
  VytMovieImage* m = VytImageOf(field);
  // The index comes from image data or a default of -1, so it is checked against the character
  // count before use.
  if (!m || index < 0 || static_cast<uint32_t>(index) >= m->charCount || !m->chars) return nullptr;
  const VytCharRef& c = m->chars[index];
  // The reference may point at any kind of character, so its first word has to say that it is a
  // font before the word at offset 8 is read as the name's offset.
  if (!c.owner || c.owner->Word(c.offset) != vytimg::kKind3) return nullptr;
  return c.owner->Text(c.owner->Word(c.offset + 8));
}

// Makes the format on first use, so a null format means that nothing was ever set or asked.
// Answers null when memory runs out, which callers must check.
VytTextFormatRecord* ownFormat(VytEditTextInstance* t) {
  if (!t->format) {
    void* block = VytAlloc(sizeof(VytTextFormatRecord));
    if (!block) return nullptr;
    t->format = new (block) VytTextFormatRecord();
  }
  return t->format;
}

void releaseHandle(VytEditTextInstance* t, uint32_t flags) {
  // The empty handle is an address of this module and not one of the host's, so it is not passed
  // on.
  if (t->handle && t->handle != VytEditTextInstance::EmptyHandle() && host() && host()->textRelease)
    host()->textRelease(t->handle, flags);
  // Clearing the handle makes a second call harmless and lets drawField skip the field until the
  // next layout.
  t->handle = nullptr;
}

// Destroys the record and its format, but not the host's handle: a caller whose field may have
// been laid out has to call releaseHandle first. The sizes must match those given to VytAlloc.
void freeRecord(VytEditTextInstance* t) {
  if (t->format) {
    t->format->~VytTextFormatRecord();
    VytFree(t->format, sizeof(VytTextFormatRecord));
  }
  t->~VytEditTextInstance();
  VytFree(t, sizeof(VytEditTextInstance));
}

VytEditTextInstance* newRecord() {
  void* block = VytAlloc(sizeof(VytEditTextInstance));
  if (!block) return nullptr;
  auto* t = new (block) VytEditTextInstance();
  if (VytParams().textFieldsListen) t->flags |= 0x8;
  return t;
}

void joinInputSets(VytCIH* field) {
  VytAnimationPoolData& pool = VytPool();
  // Fields may join more than once, for example through repeated writes of mouseWheelEnabled, so
  // each set is checked before adding.
  if (!pool.mouseListeners.Contains(field)) pool.mouseListeners.Add(field);
  if (!pool.clipListeners.Contains(field)) pool.clipListeners.Add(field);
}

// Codes start at 1 because 0 is how the look-up says that a name is not in the table.
enum Member {
  kAutoSize = 1, kBackground, kBackgroundColor, kBorder, kBorderColor, kHscroll, kLength, kMaxChars, kMaxscroll,
  kMultiline, kScroll, kText, kTextColorM, kTextHeightM, kTextWidthM, kType, kVariable, kWordWrap, kHeight, kWidth,
  kMouseWheel,
};
// Both look-ups pass 21 for the number of entries, and 4 and 17 equal the lengths of the shortest
// name ("text") and the longest ("mouseWheelEnabled"). A new entry means checking these numbers in
// both places.
const VytClassCache::Name kMembers[] = {
    {"autoSize", kAutoSize},       {"background", kBackground}, {"backgroundColor", kBackgroundColor},
    {"border", kBorder},           {"borderColor", kBorderColor}, {"hscroll", kHscroll},
    {"length", kLength},           {"maxChars", kMaxChars},     {"maxscroll", kMaxscroll},
    {"multiline", kMultiline},     {"scroll", kScroll},         {"text", kText},
    {"textColor", kTextColorM},    {"textHeight", kTextHeightM}, {"textWidth", kTextWidthM},
    {"type", kType},               {"variable", kVariable},     {"wordWrap", kWordWrap},
    {"_height", kHeight},          {"_width", kWidth},          {"mouseWheelEnabled", kMouseWheel}};

VytValue* newText(const char* s) {
  VytString* v = VytString::Create(s);
  // Null would tell the caller that the member is not handled here, so a failed allocation answers
  // undefined.
  return v ? v : undef();
}

// Adds change bits and drops the laid-out bit. Bits of earlier writes stay, so several writes
// before one layout reach the host together.
void dirty(VytEditTextInstance* t, uint32_t bits) { t->dirty = (t->dirty & ~kTextLaidOut) | bits; }

// ---- the text-field methods of clips ----------------------------------------------------------------

VytEditTextInstance* fieldOf(VytValue* v) {
  return vytIs(v, kVytCIHText) ? VytTextFieldOf(static_cast<VytCIH*>(v)) : nullptr;
}

// Script method taking name, depth, x, y, width and height. It answers undefined on success as
// well as on failure, so a script finds the field by its name.
VytValue* createTextField(VytValue* self, int argc) {
  if (argc != 6 || !isCIH(self)) return undef();
  auto* h = static_cast<VytCIH*>(self);
  VytItemList* list = VytChildList(h);
  if (!list || !h->instance) return undef();
  QVStringC name;
  ToText(arg(0), name);
  // Script depths are moved up by a fixed base, so depth 3 becomes 3 + kVytScriptDepthBase.
  int32_t depth = ToInteger(arg(1)) + kVytScriptDepthBase;
  float x = ToNumber(arg(2)), y = ToNumber(arg(3)), w = ToNumber(arg(4)), ht = ToNumber(arg(5));
  VytMovieImage* image = VytImageOf(h);
  if (!image) return undef();
  // The record is made before the clip at this depth is removed, so a failure here leaves the
  // display list as it was.
  VytEditTextInstance* t = newRecord();
  if (!t) return undef();
  t->flags = 0x1;
  t->def.bounds[2] = w;
  t->def.bounds[3] = ht;
  // A script gives no font, so the first font character of the movie is used; without one, the
  // record keeps its default index.
  for (uint32_t i = 0; i < image->charCount && image->chars; ++i) {
    const VytCharRef& c = image->chars[i];
    if (c.owner && c.owner->Word(c.offset) == vytimg::kKind3) {
      t->def.fontIndex = static_cast<int32_t>(i);
      break;
    }
  }
  t->box[2] = w;
  t->box[3] = ht;
  t->fontIndex = t->def.fontIndex;
  t->dirty = 0x6;
  if (VytCIH* old = VytDisplayList::Find(list, depth, nullptr, nullptr)) VytDisplayList::RemoveInstance(old);
  void* block = VytAlloc(sizeof(VytMovieInstance));
  if (!block) {
    freeRecord(t);
    return undef();
  }
  auto* d = new (block) VytMovieInstance();
  // Offset 0 means that there is no character record behind this field; its box and font were
  // filled in above.
  d->character = VytCharRef{image, 0, 0};
  d->creationFrame = h->instance->currentFrame;
  // With the record already attached, VytTextFieldPlaced returns at once for this clip and does
  // not replace it.
  d->text = t;
  VytCIH* c = VytDisplayList::CreateAt(list, depth, kVytCIHText, d, h);
  if (!c) {
    // No clip took the instance, so it is still owned here. The pointer is cleared first so that
    // the instance does not keep the address of a freed record.
    d->text = nullptr;
    freeRecord(t);
    d->~VytMovieInstance();
    VytFree(d, sizeof(VytMovieInstance));
    return undef();
  }
  c->name = name;
  // An empty name is not stored, so a nameless field is only reachable through the display list.
  if (name.Size()) h->instance->members.Set(name, c);
  VytSetProperty(c, 0, x, false);
  VytSetProperty(c, 1, y, false);
  if (VytParams().textFieldsListen) joinInputSets(c);
  return undef();
}

// Lays a format over the field's own. One to three arguments are accepted, but only the first is
// read and it must be the format. Parts the format does not give (-1, an empty font, no alignment)
// leave the field as it is.
VytValue* setTextFormat(VytValue* self, int argc) {
  VytEditTextInstance* t = fieldOf(self);
  if (!t || argc > 3 || argc < 1 || !isTextFormat(arg(0))) return undef();
  const VytTextFormatRecord& src = static_cast<VytTextFormat*>(arg(0))->record;
  if (!t->format) {
    if (!ownFormat(t)) return undef();
    *t->format = VytTextFormatRecord::Copy(src);
  } else {
    // The old style is saved before the merge because it is joined back in below: a format with
    // bold false does not undo an earlier bold.
    uint32_t old = t->format->style;
    t->format->Merge(src);
    // Style bits once set stay set.
    if (src.style != VytTextFormatRecord::kNoStyle) t->format->style = src.style | old;
  }
  if (src.font.Size()) t->format->font = src.font;
  if (src.color != -1) dirty(t, 0x10400);
  if (src.size != -1.0f) {
    t->size = src.size;
    // Sizes below 1 are raised: 0.5 becomes 1, while 20 stays 20.
    if (std::floor(t->size) < 1.0f) t->size = 1.0f;
    dirty(t, 0x10004);
  }
  if (src.align != VytTextFormatRecord::kAlignNone) {
    t->align = src.align;
    dirty(t, 0x20004);
  }
  if (src.color != -1) t->dirty |= kTextColor;
  return undef();
}

// Builds the answer of both format getters. With fresh set, the field's format is copied, so
// styles nobody gave read undefined; otherwise it is laid over constructor defaults and the styles
// read as booleans. Font, alignment and size come from the field itself in both cases.
VytValue* textFormatOf(VytValue* self, int argc, bool fresh) {
  VytEditTextInstance* t = fieldOf(self);
  // The field gets a format here even if it had none, so the code below can rely on t->format.
  if (!t || argc > (fresh ? 0 : 2) || !ownFormat(t)) return undef();
  VytTextFormatRecord r;
  if (fresh) {
    r = VytTextFormatRecord::Copy(*t->format);
    if (r.color == -1) r.color = static_cast<int32_t>(t->textColor);
  } else {
    // As the constructor makes it: size 0, no colour, bold, italic and underline false, align left,
    // margins and indent 0; then the field's format over it, and the three styles always given.
    r.size = 0.0f;
    r.style = VytTextFormatRecord::kNoStyle | VytTextFormatRecord::kBoldGiven | VytTextFormatRecord::kItalicGiven |
              VytTextFormatRecord::kUnderlineGiven;
    r.align = VytTextFormatRecord::kAlignLeft;
    r.leftMargin = r.rightMargin = r.indent = 0;
    r.Merge(*t->format);
    // The three bits are joined in again after the merge, so the styles read as booleans whatever
    // the field's format gave.
    r.style |= VytTextFormatRecord::kBoldGiven | VytTextFormatRecord::kItalicGiven |
               VytTextFormatRecord::kUnderlineGiven;
    if (r.color == -1) r.color = static_cast<int32_t>(t->textColor | 0xFF000000u);
  }
  const char* font = fontName(static_cast<VytCIH*>(self), t->def.fontIndex);
  r.font = font ? font : "";
  r.align = t->align;
  r.size = t->size;
  VytTextFormat* f = VytNewCollectable<VytTextFormat>();
  if (!f) return undef();
  f->record = r;
  return f;
}
VytValue* getTextFormat(VytValue* self, int argc) { return textFormatOf(self, argc, false); }
VytValue* getNewTextFormat(VytValue* self, int argc) { return textFormatOf(self, argc, true); }

VytNativeFn textMethod(int code) {
  switch (code) {
    case 114: return createTextField;
    case 123: return getNewTextFormat;
    case 124: return getTextFormat;
    case 125: return setTextFormat;
    default: return nullptr;
  }
}

void drawField(VytCIH* field, int mode) {
  VytEditTextInstance* t = VytTextFieldOf(field);
  // Drawing does not lay out. A field whose handle was dropped, or whose text is empty, draws
  // nothing.
  if (!t || !t->handle || t->handle == VytEditTextInstance::EmptyHandle() || !host() || !host()->textDraw) return;
  host()->textDraw(t->handle, reinterpret_cast<void*>(static_cast<intptr_t>(mode)));
}

bool fieldRect(VytCIH* field, float* rect) {
  VytEditTextInstance* t = VytTextFieldOf(field);
  if (!t) return false;
  // Copies the box as it stands, so rect needs room for four floats, and a caller wanting an
  // up-to-date box has to lay the field out first.
  std::memcpy(rect, t->box, sizeof t->box);
  return true;
}

}  // namespace

void* VytEditTextInstance::EmptyHandle() {
  // Only the address matters: it differs from null and from the host's handles, and so marks a
  // field that was laid out with no text.
  static char sentinel;
  return &sentinel;
}

VytEditTextInstance* VytTextFieldOf(VytCIH* field) {
  // Also answers null for a text clip whose record could not be allocated, so callers need just
  // the one test.
  if (!field || field->getVtblIndex() != kVytCIHText || !field->instance) return nullptr;
  return static_cast<VytEditTextInstance*>(field->instance->text);
}

void VytTextFieldPlaced(VytCIH* field) {
  // A field that already has a record keeps it, which makes a repeated call do nothing.
  if (!field || field->getVtblIndex() != kVytCIHText || !field->instance || field->instance->text) return;
  VytEditTextInstance* t = newRecord();
  if (!t) return;
  // The character record: bounds at words 2-5, font index 6, align 7, size 8, multiline 9, word wrap
  // 10, initial text 13 and variable name 14 (image offsets, 0: none).
  const VytCharRef& c = field->instance->character;
  if (c.owner && c.offset) {
    auto word = [&](uint32_t n) { return c.owner->Word(c.offset + 4 * n); };
    auto real = [&](uint32_t n) {
      uint32_t w = word(n);
      float f;
      std::memcpy(&f, &w, 4);
      // Infinity and NaN become 0, so damaged image data cannot spread into the box and the widths
      // computed from it.
      return std::isfinite(f) ? f : 0.0f;
    };
    for (int k = 0; k < 4; ++k) t->def.bounds[k] = real(2 + k);
    t->def.fontIndex = static_cast<int32_t>(word(6));
    t->def.align = static_cast<int32_t>(word(7));
    t->def.size = real(8);
    t->def.multiline = word(9);
    t->def.wordWrap = word(10);
    if (const char* s = c.owner->Text(word(13))) t->def.initialText = s;
    if (const char* s = c.owner->Text(word(14))) t->def.variableName = s;
    bounded(t->def.initialText);
  }
  // The box starts as a copy because layouts and width writes change it, while def keeps the
  // bounds from the image.
  std::memcpy(t->box, t->def.bounds, sizeof t->box);
  t->size = t->def.size;
  t->align = t->def.align;
  t->fontIndex = t->def.fontIndex;
  t->text = t->def.initialText;
  t->variable = t->def.variableName;
  field->instance->text = t;
  // Needs the variable name and initial text copied above: with "hello" and a missing "score",
  // this creates score as "hello".
  bind(field, t);
  t->dirty = 0x6;
}

// Brings the field's layout up to date, or returns at once if nothing changed since the last one.
// The host reads the request and writes the new box, text size and scroll limit back into it.
void VytTextFieldUpdateLayout(VytCIH* field) {
  VytEditTextInstance* t = VytTextFieldOf(field);
  if (!t) return;
  // Comes before the test of the laid-out bit, since a changed variable is what may clear that
  // bit.
  refresh(field, t);
  if (t->dirty & kTextLaidOut) return;
  // The dirty bits go along so that the host learns what changed; they must be passed before the
  // layout resets them.
  releaseHandle(t, t->dirty);
  if (t->text.Size() == 0) {
    t->handle = VytEditTextInstance::EmptyHandle();
    // With auto-size on, an empty field shrinks to 4 by 4 at its top left corner; with "none" (3)
    // it keeps its box.
    if (t->autoSize != 3) {
      t->box[2] = t->box[0] + 4.0f;
      t->box[3] = t->box[1] + 4.0f;
    }
    t->textWidth = t->textHeight = 0;
    t->dirty = kTextLaidOut;
    return;
  }
  VytTextRenderRequest r{};
  const char* font = t->format && t->format->font.Size() ? t->format->font.c_str() : nullptr;
  // The format's font goes first; the movie's font is only looked up when the format names none.
  if (!font && t->def.fontIndex >= 0) font = fontName(field, t->fontIndex);
  r.fontName = font;
  r.xmin = t->box[0];
  r.ymin = t->box[1];
  r.xmax = t->box[2];
  r.ymax = t->box[3];
  r.align = t->align;
  r.autoSize = t->autoSize;
  r.maxscroll = t->maxscroll;
  r.multiline = t->def.multiline;
  r.wordWrap = t->def.wordWrap;
  // A colour in the format wins over the field's own, so code that changes textColor has to change
  // the format too.
  r.textColor = t->format && t->format->color != -1 ? static_cast<uint32_t>(t->format->color) : t->textColor;
  r.backgroundColor = t->backgroundColor;
  r.borderColor = t->borderColor;
  r.background = (t->flags >> 2) & 1;
  r.border = (t->flags >> 1) & 1;
  r.size = t->size;
  r.scroll = t->scroll;
  // The host gets a pointer into the field's text, which stays unchanged for the length of the
  // call.
  r.text = t->text.c_str();
  r.dirty = t->dirty;
  r.previousHandle = t->handle;
  r.style = t->format ? t->format->style : 0;
  r.indent = t->format ? t->format->indent : -1;
  r.leftMargin = t->format ? t->format->leftMargin : -1;
  r.rightMargin = t->format ? t->format->rightMargin : -1;
  // The old width is taken before the host answers, because the shift below needs both and the box
  // is then overwritten.
  float w0 = t->box[2] - t->box[0];
  // Without a layout callback the handle stays null and the request keeps its values, so the box
  // does not move and nothing is drawn.
  t->handle = host() && host()->textLayout ? host()->textLayout(&r) : nullptr;
  if (t->autoSize == 1 || t->autoSize == 2) {
    float w1 = r.xmax - r.xmin;
    // Growing from 100 to 140, a centred field moves left by 20 and a right-aligned one by the
    // full 40, which keeps its middle or its right edge in place.
    field->matrix[4] += t->autoSize == 2 ? -(w1 - w0) * 0.5f : w0 - w1;
    field->state |= kStateScripted;
  }
  t->box[0] = r.xmin;
  t->box[1] = r.ymin;
  t->box[2] = r.xmax;
  t->box[3] = r.ymax;
  t->maxscroll = r.maxscroll;
  // Shorter text can lower the limit below the current position: scroll 5 with a new limit of 3
  // becomes 3.
  if (t->scroll > t->maxscroll) t->scroll = t->maxscroll;
  t->textWidth = r.textWidth;
  t->textHeight = r.textHeight;
  t->hostWord = r.hostWord;
  t->dirty = kTextLaidOut;
}

void VytTextFieldDestroy(VytCIH* field) {
  if (!field || !field->instance || !field->instance->text) return;
  auto* t = static_cast<VytEditTextInstance*>(field->instance->text);
  // Detached before it is freed, so a second call finds no record and returns.
  field->instance->text = nullptr;
  // The handle goes back first, since freeRecord does not release it.
  releaseHandle(t, 2);
  freeRecord(t);
}

// Answers a text member. Null means that the name is left to the general members, while a member
// without a value answers undefined. Members that depend on the layout bring it up to date first,
// so a plain read can call the host.
VytValue* VytTextFieldGetMember(VytCIH* field, const QVStringC& name) {
  VytEditTextInstance* t = VytTextFieldOf(field);
  if (!t) return nullptr;
  switch (VytClassCache::Find(kMembers, 21, name.c_str(), 4, 17)) {
    case kAutoSize: {
      static const char* const kWords[4] = {"left", "right", "center", "none"};
      // The words are in the order of the stored values 0 to 3; anything outside that range reads
      // as "none".
      return newText(kWords[t->autoSize >= 0 && t->autoSize < 4 ? t->autoSize : 3]);
    }
    case kBackground: return VytBoolean::Create(t->flags & 0x4);
    // The alpha byte is stored but not shown to scripts: 0xFF112233 reads as 0x112233.
    case kBackgroundColor: return VytInteger::Create(static_cast<int32_t>(t->backgroundColor & 0xFFFFFF));
    case kBorder: return VytBoolean::Create(t->flags & 0x2);
    case kBorderColor: return VytInteger::Create(static_cast<int32_t>(t->borderColor & 0xFFFFFF));
    case kLength:
      // Length needs the variable's current text but no layout, so the host is not asked.
      refresh(field, t);
      return VytInteger::Create(t->text.Size());
    case kMaxChars: return undef();
    case kMaxscroll:
      VytTextFieldUpdateLayout(field);
      return VytInteger::Create(t->maxscroll);
    case kMultiline: return VytBoolean::Create(t->def.multiline != 0);
    case kScroll:
      VytTextFieldUpdateLayout(field);
      return VytInteger::Create(t->scroll);
    case kText: {
      refresh(field, t);
      VytString* s = VytString::Create();
      if (!s) return undef();
      s->Text() = t->text;
      return s;
    }
    case kTextColorM: return VytInteger::Create(static_cast<int32_t>(t->textColor & 0xFFFFFF));
    case kTextHeightM:
      VytTextFieldUpdateLayout(field);
      return VytFloat::Create(t->textHeight);
    case kTextWidthM:
      VytTextFieldUpdateLayout(field);
      return VytFloat::Create(t->textWidth);
    case kType: return newText("dynamic");
    case kVariable: {
      if (t->variable.Size() == 0) return undef();
      VytString* s = VytString::Create();
      if (!s) return undef();
      s->Text() = t->variable;
      return s;
    }
    case kWordWrap: return VytBoolean::Create(t->def.wordWrap != 0);
    case kHeight:
    case kWidth: {
      // Auto-size may change the box, so the layout has to be current before the bounds are
      // measured.
      VytTextFieldUpdateLayout(field);
      float r[4];
      VytGetBounds(field, r);
      float v = name == "_width" ? r[2] - r[0] : r[3] - r[1];
      return VytFloat::Create(v < 0 ? 0 : v);
    }
    case kMouseWheel: return VytBoolean::Create(t->flags & 0x8);
    default: return nullptr;  // hscroll and other names: the general members of instances
  }
}

// Stores a text member. True means that the write is finished; false lets the caller go on with
// the name as an ordinary member, which scroll uses to be kept in both places.
bool VytTextFieldSetMember(VytCIH* field, const QVStringC& name, VytValue* v) {
  VytEditTextInstance* t = VytTextFieldOf(field);
  if (!t) return false;
  int code = VytClassCache::Find(kMembers, 21, name.c_str(), 4, 17);
  if (!code) return false;
  QVStringC s;
  switch (code) {
    case kAutoSize: {
      ToText(v, s);
      s.MakeLower();
      // Decided from the old setting, so it must come before the new word is applied. An unknown
      // word changes no setting but still asks for a layout.
      t->dirty |= t->autoSize == 3 ? kTextAutoSizeFromNone : kTextAutoSizeChanged;
      if (s == "left" || s == "true") t->autoSize = 0;
      else if (s == "right") t->autoSize = 1;
      else if (s == "center") t->autoSize = 2;
      else if (s == "false" || s == "none") t->autoSize = 3;
      dirty(t, kTextNeedsLayout);
      return true;
    }
    case kBackground:
      // Only the lowest bit counts, so 1 and 3 switch the background on, while 0 and 2 switch it
      // off.
      t->flags = (ToInteger(v) & 1) ? (t->flags | 0x4) : (t->flags & ~0x4u);
      dirty(t, kTextBackground);
      return true;
    case kBackgroundColor:
      // The alpha byte is forced to FF, so a script's 0x112233 is stored opaque as 0xFF112233.
      t->backgroundColor = static_cast<uint32_t>(ToInteger(v)) | 0xFF000000u;
      dirty(t, kTextBackgroundColor);
      return true;
    case kBorder:
      t->flags = (ToInteger(v) & 1) ? (t->flags | 0x2) : (t->flags & ~0x2u);
      dirty(t, kTextBorder);
      return true;
    case kBorderColor:
      t->borderColor = static_cast<uint32_t>(ToInteger(v)) | 0xFF000000u;
      dirty(t, kTextBorderColor);
      return true;
    // These writes are accepted and dropped, so they do not become ordinary members either.
    case kHscroll: case kMaxChars: case kType: return true;
    case kLength: case kMaxscroll: case kTextHeightM: case kTextWidthM: return false;
    case kMultiline:
      t->def.multiline = static_cast<uint32_t>(ToInteger(v));
      return false;
    case kScroll: {
      int32_t want = ToInteger(v);
      // The scroll limit comes from the host, so a pending layout is made first, or the value
      // would be held to an outdated limit.
      if (t->dirty & kTextNeedsLayout) VytTextFieldUpdateLayout(field);
      int32_t s2 = want < t->maxscroll ? want : t->maxscroll;
      // The lower bound is applied last, so a limit of 0 still gives 1. With a limit of 3, 9
      // becomes 3 and 0 becomes 1.
      if (s2 < 1) s2 = 1;
      if (s2 != t->scroll) {
        t->scroll = s2;
        t->dirty = kTextText | kTextNeedsLayout;
      }
      return false;
    }
    case kText: {
      ToText(v, s);
      bounded(s);
      // Writing the same text costs nothing: no new layout and no write to the variable.
      if (s == t->text && s.Size() == t->text.Size()) return true;
      t->text = s;
      // The variable has to follow the text, because the next refresh would otherwise bring the
      // old value back.
      if (t->variable.Size() && t->variable[0] != '$') writeVariable(field, t->variable, t->text);
      t->dirty = kTextText | kTextNeedsLayout;
      return true;
    }
    case kTextColorM:
      t->textColor = static_cast<uint32_t>(ToInteger(v)) | 0xFF000000u;
      dirty(t, kTextColor);
      // The layout prefers the format's colour, so it is kept equal or this write would have no
      // visible effect.
      if (t->format) t->format->color = static_cast<int32_t>(t->textColor);
      return true;
    case kVariable:
      ToText(v, s);
      if (!(s == t->variable)) {
        t->variable = s;
        // The new variable's value becomes the text at once, or the variable is created with the
        // initial text.
        bind(field, t);
        t->dirty |= kTextText | kTextNeedsLayout;
      }
      return true;
    case kWordWrap:
      t->def.wordWrap = static_cast<uint32_t>(ToInteger(v));
      dirty(t, kTextWordWrap | kTextNeedsLayout);
      return true;
    case kHeight:
    case kWidth: {
      if (!v || isUndefined(v)) return false;
      float n = ToNumber(v);
      // A negative size is taken as handled but changes nothing.
      if (n < 0) return true;
      if (code == kWidth) {
        // Only the right edge moves; with a left edge at 0, a width of 80 puts it at 80.
        t->box[2] = t->box[0] + n;
        dirty(t, kTextWidth | kTextNeedsLayout);
      } else {
        t->box[3] = t->box[1] + n;
        dirty(t, kTextHeight | kTextNeedsLayout);
      }
      return true;
    }
    case kMouseWheel: {
      int32_t n = ToInteger(v);
      t->flags = (n & 1) ? (t->flags | 0x8) : (t->flags & ~0x8u);
      // Only the exact value 1 joins the input sets, and clearing the flag does not take the field
      // out of them.
      if (n == 1 && !VytPool().mouseListeners.Contains(field)) joinInputSets(field);
      return false;
    }
    default: return false;
  }
}

namespace {
void flushUnder(VytCIH* h, int depth) {
  if (VytEditTextInstance* t = VytTextFieldOf(h)) {
    // The host gets the pending bits with the handle; only then is the field marked for a new
    // layout, which waits for the next request.
    releaseHandle(t, t->dirty);
    dirty(t, kTextNeedsLayout);
  }
  // Depth 256 ends the descent, which bounds the recursion on very deep clip trees.
  VytItemList* list = depth < 256 ? VytChildList(h) : nullptr;
  for (VytCIH* c = list ? list->first : nullptr; c; c = c->next) flushUnder(c, depth + 1);
}
}  // namespace

void VytFlushTextCaches() {
  for (VytCIH* level = VytFirstLevel(); level; level = level->next) flushUnder(level, 0);
}

// Connects the display code to this module through function pointers. Until it has run, calls made
// through these hooks do not reach the functions here.
void VytInstallTextFields() {
  g_vytTextHooks.placed = VytTextFieldPlaced;
  g_vytTextHooks.layout = VytTextFieldUpdateLayout;
  g_vytTextHooks.draw = drawField;
  g_vytTextHooks.rect = fieldRect;
  g_vytTextHooks.destroy = VytTextFieldDestroy;
  g_vytTextHooks.getMember = VytTextFieldGetMember;
  g_vytTextHooks.setMember = VytTextFieldSetMember;
  VytTextMethodHook = textMethod;
}
