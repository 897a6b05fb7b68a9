/*
 * Runs a tree of menus and text items on a virtual 1000 by 800 screen, steered by a cursor and its
 * buttons. Input goes from the system through the shown bar slots into Route and HandleInput, and
 * the first element to return non-null ends the walk. The tree shares one focus pointer: SetFocus
 * opens whatever receives it, and a menu's Open places and shows its children.
 * TweakerCursor::Update has to run before the input walk, because handlers act on the button edges
 * it computes. Write and ReadLine carry item values to and from quoted text lines.
 */
#include "platform/window/tweaker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/sys.h"

namespace {

constexpr int kScreenW = 1000, kScreenH = 800;
constexpr int kBarHeight = 60;
constexpr int kMenuW = 200, kMenuH = 40;
constexpr int kInset = 6;
constexpr int kChildOffset = 9;
constexpr int kBottom = kScreenH - kBarHeight / 2;  // 770
constexpr int kBarY = 20;
constexpr int kPathMax = 159;

constexpr uint32_t kScheme[TweakerSystem::kSchemeSize] = {
    0xFFFFFFFF, 0xFFFFFFFF, 0xFF122D2D, 0xFFFFFFFF, 0xFFB4B4B4, 0x50000000, 0xFF481375, 0xFF000000, 0xFF464B4B,
    0xFF122D2D, 0xFFAAAAAA, 0xFF000000, 0xFF000000, 0xFFAAAAAA, 0xFF777777, 0xFF444444, 0xFF000000, 0xFF94BFE5};

// Counts the menu itself as its own descendant, so ~TweakerMenu also catches the case where the
// dying menu holds the focus.
bool is_descendant(TweakerElement* e, TweakerMenu* menu) {
  for (; e; e = e->parent)
    if (e == menu) return true;
  return false;
}

// Registered by Get. Clearing the pointer turns later TWEAKER_message calls into no-ops.
void tweaker_destroy() {
  delete g_tweaker;
  g_tweaker = nullptr;
}

}  // namespace

// Builds the system during static initialization. If another initializer called Get first, this
// stores the same pointer again.
TweakerSystem* g_tweaker = TweakerSystem::Get();

// ---------------------------------------------------------------------------------------------------
// Canvas and cursor

int TweakerCanvas::MapX(int x) { return static_cast<int>(static_cast<int64_t>(x) * Width() / kScreenW) + OriginX(); }
// The 64-bit product keeps large coordinates from overflowing before the division: y 400 on a
// 600-pixel canvas is 400 * 600 / 800 = 300, plus the origin.
int TweakerCanvas::MapY(int y) { return static_cast<int>(static_cast<int64_t>(y) * Height() / kScreenH) + OriginY(); }
void TweakerCanvas::Line(int x0, int y0, int x1, int y1, uint32_t colour) {
  DrawLine(MapX(x0), MapY(y0), MapX(x1), MapY(y1), colour);
}
void TweakerCanvas::Rect(int x, int y, int w, int h, uint32_t colour) {
  // Both edges are mapped and then subtracted, so neighbours meet without gaps. On a 333-pixel
  // canvas, x 200 to 400 maps to 66 to 133, a width of 67; scaling the width alone would give 66
  // and leave a column open.
  const int x0 = MapX(x), y0 = MapY(y);
  FillRect(x0, y0, MapX(x + w) - x0, MapY(y + h) - y0, colour);
}
void TweakerCanvas::Text(int x, int y, const char* text, uint32_t colour) { DrawText(MapX(x), MapY(y), text, colour); }

void TweakerCursor::Update() {
  if (!device) return;
  device->Poll();
  const uint32_t now = device->Buttons();
  dx = device->Dx();
  dy = device->Dy();
  // Compares with the buttons of the previous update, so this and the two edge masks must come
  // before buttons is overwritten. With old 0x01 and new 0x02, pressed is 0x02 and released is
  // 0x01.
  changed = (now != buttons || dx != 0 || dy != 0) ? 1 : 0;
  x = std::clamp(x + dx, 0, kScreenW - 1);
  y = std::clamp(y + dy, 0, kScreenH - 1);
  pressed = now & ~buttons;
  released = buttons & ~now;
  buttons = now;
}

// ---------------------------------------------------------------------------------------------------
// Elements

TweakerElement::TweakerElement(const char* n, TweakerSystem* s) : system(s) {
  std::memset(name, 0, sizeof(name));
  // Names are stored in lower case and cut to 15 characters. FindMenu and FindItem compare
  // exactly, so a lookup must use that stored form.
  for (int i = 0; n && n[i] && i < 15; ++i) name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(n[i])));
}

TweakerElement::~TweakerElement() {
  if (system) system->Forget(this);
}

// The right and bottom edges are exclusive: an element at x 200 with width 200 covers 200 to 399,
// so a point on a shared edge belongs to one neighbour only.
bool TweakerElement::Inside(const TweakerCursor* c) {
  return c->x >= x && c->x < x + Width() && c->y >= y && c->y < y + Height();
}

TweakerElement* TweakerElement::Route(TweakerCursor* c) {
  if (!visible) return nullptr;
  const bool inside = Inside(c);
  // Bit 6 or 7, held or just released, takes the focus away from an element the cursor is not
  // over.
  if (((c->buttons & 0xFF) >= 64 || (c->released & 0xC0)) && system->focus == this && !inside) {
    system->SetFocus(nullptr);
    return nullptr;
  }
  // Focus follows the cursor only when it moved, so a resting cursor does not undo focus changes
  // made with buttons. A focused element that still contains the cursor keeps the focus even where
  // another overlaps it.
  if (c->Moved()) {
    TweakerElement* f = system->focus;
    if (inside && (f == nullptr || !f->Inside(c)))
      system->SetFocus(this);
    else if (!inside && f == this)
      system->SetFocus(nullptr);
  }
  return HandleInput(c);
}

TweakerElement* TweakerElement::NextSibling() {
  if (!parent || parent->ChildCount() == 0) return nullptr;
  const int i = parent->IndexOf(this);
  TweakerElement* e = parent->Child((i + 1) % parent->ChildCount());
  system->SetFocus(e);
  return e;
}

TweakerElement* TweakerElement::PrevSibling() {
  if (!parent || parent->ChildCount() == 0) return nullptr;
  const int n = parent->ChildCount();
  const int i = parent->IndexOf(this);
  // Adding n keeps the operand from going negative at the first child: with 3 children, index 0
  // gives (0 + 3 - 1) % 3 = 2.
  TweakerElement* e = parent->Child((i + n - 1) % n);
  system->SetFocus(e);
  return e;
}

// ---------------------------------------------------------------------------------------------------
// Menus

TweakerMenu::TweakerMenu(const char* n, TweakerSystem* s, TweakerMenu* p) : TweakerElement(n, s) { parent = p; }

TweakerMenu::~TweakerMenu() {
  if (system) {
    for (TweakerSlot& slot : system->slots)
      if (slot.menu == this) slot = {slot.x, nullptr, 0, 0, 0};
    // Must happen while the children still exist, since the test walks up their parent pointers
    // and SetFocus calls FocusLost on the old element. A menu without a parent simply clears the
    // focus.
    if (system->focus && is_descendant(system->focus, this)) system->SetFocus(parent);
  }
  if (parent && parent->openMenu == this) parent->openMenu = nullptr;
  // The menu owns what was added to it and deletes it here.
  for (int i = menuCount - 1; i >= 0; --i) delete menus[i];
  menuCount = 0;
  for (int i = itemCount - 1; i >= 0; --i) delete items[i];
  itemCount = 0;
}

// On success the menu takes ownership. On false, for null or a full list, the caller still owns
// the object. Submenus and items are limited separately.
bool TweakerMenu::AddMenu(TweakerMenu* menu) {
  if (!menu || menuCount >= kMaxChildren) return false;
  menu->parent = this;
  menus[menuCount++] = menu;
  return true;
}

bool TweakerMenu::AddItem(TweakerElement* item) {
  if (!item || itemCount >= kMaxChildren) return false;
  item->parent = this;
  items[itemCount++] = item;
  return true;
}

TweakerMenu* TweakerMenu::FindMenu(const char* n) {
  for (int i = 0; i < menuCount; ++i)
    if (std::strcmp(menus[i]->name, n) == 0) return menus[i];
  return nullptr;
}

TweakerElement* TweakerMenu::FindItem(const char* n) {
  for (int i = 0; i < itemCount; ++i)
    if (std::strcmp(items[i]->name, n) == 0) return items[i];
  return nullptr;
}

// Submenus and items share one index range, submenus first: with 2 submenus and 3 items, index 3
// is items[1]. IndexOf and sibling stepping rely on this order.
TweakerElement* TweakerMenu::Child(int i) {
  if (i < 0) return nullptr;
  if (i < menuCount) return menus[i];
  i -= menuCount;
  return i < itemCount ? items[i] : nullptr;
}

int TweakerMenu::IndexOf(TweakerElement* child) {
  for (int i = 0; i < ChildCount(); ++i)
    if (Child(i) == child) return i;
  return -1;
}

// Closes the whole subtree below this menu but leaves the menu itself visible.
void TweakerMenu::HideChildren() {
  for (int i = 0; i < menuCount; ++i) {
    menus[i]->visible = false;
    menus[i]->HideChildren();
  }
  for (int i = 0; i < itemCount; ++i) items[i]->visible = false;
  openMenu = nullptr;
}

TweakerElement* TweakerMenu::FocusFirstChild() {
  // An empty menu focuses itself, and HandleInput checks for that result.
  TweakerElement* first = ChildCount() > 0 ? Child(0) : this;
  system->SetFocus(first);
  return first;
}

// Places the children beside this menu, or below it when it sits in the bar. A chain runs right
// until x passes 600, then turns back left and stays leftward while x is at least 200: submenus at
// x 9, 200, 391, 582 and 773 are followed by one at 773 + 18 - 200 = 591, then 409.
void TweakerMenu::Open() {
  const bool inBar = y < kBarHeight;
  bool left;
  if (parent)
    left = parent->x >= x ? x >= kMenuW : x > 600;
  else if (!inBar)
    left = (x >= 200 && x < 500) || x > 600;
  else
    left = x >= 500;
  int cx, cy;
  if (left) {
    cx = inBar ? x - kChildOffset : x + 2 * kChildOffset - kMenuW;
    cy = inBar ? y + kMenuH : y + kChildOffset;
  } else {
    cx = inBar ? x + kChildOffset : x + kMenuW - kChildOffset;
    cy = inBar ? y + kMenuH : y + kChildOffset;
  }
  int total = 0;
  for (int i = 0; i < ChildCount(); ++i) total += Child(i)->Height();
  // Children that would pass 770 are shifted up to end there, though never above the bar: 400
  // units starting at 500 begin at 370 instead.
  if (cy + total > kBottom) cy = std::max(kBottom - total, kBarHeight);
  for (int i = 0; i < menuCount; ++i) {
    menus[i]->x = cx;
    menus[i]->y = cy;
    menus[i]->visible = true;
    menus[i]->HideChildren();
    cy += menus[i]->Height();
  }
  for (int i = 0; i < itemCount; ++i) {
    items[i]->x = cx;
    items[i]->y = cy;
    items[i]->visible = true;
    cy += items[i]->Height();
  }
  // Only one submenu per parent is expanded, so the sibling that was open before loses its
  // children.
  if (parent) {
    TweakerMenu* before = parent->openMenu;
    parent->openMenu = this;
    if (before && before != this) before->HideChildren();
  }
}

void TweakerMenu::Draw(TweakerCanvas* canvas, int argument) {
  if (!visible) return;
  const uint32_t* s = system->scheme;
  TweakerElement* f = system->focus;
  uint32_t background;
  // In the bar the focused and background colours trade places compared with menus lower down.
  if (y < kBarHeight)
    background = f == this ? s[TweakerSystem::COLOUR_BACKGROUND] : s[TweakerSystem::COLOUR_FOCUSED];
  else if (f == this)
    background = s[TweakerSystem::COLOUR_FOCUSED];
  else if (f && f->parent == parent)
    background = s[TweakerSystem::COLOUR_SIBLING];
  else
    background = s[TweakerSystem::COLOUR_BACKGROUND];
  canvas->Rect(x, y, kMenuW, kMenuH, background);
  canvas->Text(x + kInset, y + kInset, name, s[TweakerSystem::COLOUR_TEXT]);
  const uint32_t frame = s[TweakerSystem::COLOUR_FRAME];
  canvas->Line(x, y, x + kMenuW, y, frame);
  canvas->Line(x + kMenuW, y, x + kMenuW, y + kMenuH, frame);
  canvas->Line(x + kMenuW, y + kMenuH, x, y + kMenuH, frame);
  canvas->Line(x, y + kMenuH, x, y, frame);
  // The open submenu is drawn last because its children overlap neighbouring rows and must end up
  // on top.
  for (int i = 0; i < menuCount; ++i)
    if (menus[i] != openMenu) menus[i]->Draw(canvas, argument);
  for (int i = 0; i < itemCount; ++i)
    if (items[i]->visible) items[i]->Draw(canvas, argument);
  if (openMenu) openMenu->Draw(canvas, argument);
}

TweakerElement* TweakerMenu::HandleInput(TweakerCursor* c) {
  if (!visible) return nullptr;
  TweakerElement* r = nullptr;
  // Descendants get the input before this menu, starting with the open submenu. A non-null result
  // means the input was used up.
  if (openMenu && (r = openMenu->Route(c))) return r;
  for (int i = 0; i < menuCount; ++i)
    if (menus[i] != openMenu && (r = menus[i]->Route(c))) return r;
  for (int i = 0; i < itemCount; ++i)
    if ((r = items[i]->Route(c))) return r;
  if (system->focus != this) return nullptr;
  const uint32_t R = c->released;
  if (y < kBarHeight) {
    if (R & (1u << 0 | 1u << 13)) return FocusFirstChild();
    if (R & (1u << 12)) {
      TweakerElement* first = FocusFirstChild();
      // Stepping back from the first child wraps to the last one. Without the check, an empty menu
      // would step among its own siblings instead.
      return first == this ? this : first->PrevSibling();
    }
    if (R & (1u << 10 | 1u << 11)) {
      if (R & (1u << 10)) system->PrevSlot();
      if (R & (1u << 11)) system->NextSlot();
      // Non-null although the focus has moved on: otherwise the system would go on to the newly
      // focused slot, which would act on the same release again.
      return this;
    }
    return nullptr;
  }
  // Does not return, so navigation bits released in the same update still apply. When called
  // through Route, this bit arrives only with the cursor over the menu.
  if (R & (1u << 6)) system->Pin(this);
  if (R & (1u << 0 | 1u << 11)) return FocusFirstChild();
  if ((R & (1u << 1 | 1u << 10)) && parent) {
    system->SetFocus(parent);
    return parent;
  }
  if (R & (1u << 13)) return NextSibling();
  if (R & (1u << 12)) return PrevSibling();
  return nullptr;
}

// Extends the path by this menu's name and lets the children append their lines until the room
// runs out. Written from the root, an item "gamma" in submenu "video" gets the path
// "/start/video".
int TweakerMenu::Write(const char* prefix, char* buffer, int room) {
  char path[kPathMax + 1];
  std::snprintf(path, sizeof(path), "%s/%s", prefix ? prefix : "", name);
  int total = 0;
  for (int i = 0; i < ChildCount() && room - total > 0; ++i) {
    const int n = Child(i)->Write(path, buffer + total, room - total);
    if (n > 0) total += std::min(n, room - total);
  }
  return total;
}

// Takes one path component per level and passes on the rest, requoted. From "video/sound" "volume"
// "7", the submenu video gets "sound" "volume" "7", and sound gets "" "volume" "7", whose empty
// path makes it look up the item volume and hand it "7". Unknown names and malformed lines are
// ignored.
void TweakerMenu::ReadLine(const char* text) {
  if (!text || text[0] != '"') return;
  const size_t len = std::strlen(text);
  if (text[1] == '"') {
    // No path left: the line names an item of this menu.
    if (len < 4 || text[3] != '"') return;
    const char* start = text + 4;
    const char* end = std::strchr(start, '"');
    if (!end) return;
    const std::string item(start, static_cast<size_t>(end - start));
    // Checks that a character exists two past the closing quote before reading it, as the line may
    // end right after the name.
    if (static_cast<size_t>(end - text) + 2 >= len || end[2] != '"') return;
    if (TweakerElement* e = FindItem(item.c_str())) e->ReadLine(end + 2);
    return;
  }
  const char* start = text + 1;
  const char* end = start;
  while (*end && *end != '/' && *end != '\\' && *end != '"') ++end;
  if (!*end) return;  // an unterminated path
  const std::string component(start, static_cast<size_t>(end - start));
  TweakerMenu* sub = FindMenu(component.c_str());
  if (!sub) return;
  std::string rest = *end == '"' ? std::string("\"\"") + (end + 1) : std::string("\"") + (end + 1);
  sub->ReadLine(rest.c_str());
}

// ---------------------------------------------------------------------------------------------------
// System

TweakerSystem* TweakerSystem::Get() {
  static TweakerSystem* instance = nullptr;
  if (!instance) {
    instance = new TweakerSystem;
    // Set here as well as by the global's initializer, so it is usable as soon as the first Get
    // returns.
    g_tweaker = instance;
    SYS_atexit(tweaker_destroy);
  }
  return instance;
}

TweakerSystem::TweakerSystem() : root("start", this, nullptr) {
  for (int i = 0; i < kSlots; ++i) slots[i] = {i * kMenuW, nullptr, 0, 0, 0};
  std::memcpy(scheme, kScheme, sizeof(scheme));
  std::snprintf(message, sizeof(message), "Welcome to the tweaker system");
  TWEAKER_colourtofloats(0xFFFFFFFF, messageColour);
  slots[0].menu = &root;
  // Pin skips pinned slots, so the root menu keeps slot 0.
  slots[0].pinned = 1;
  root.x = slots[0].x;
  root.y = kBarY;
  root.visible = true;
  slots[0].shown = 1;
  // Assigned directly, so Open does not run and children added later wait for a focus change to be
  // laid out.
  focus = &root;
}

TweakerSystem::~TweakerSystem() {
  ready = 0;
  // The root member is destroyed after this body, and its destructor would call SetFocus if the
  // focus were still inside the tree.
  focus = nullptr;
}

void TweakerSystem::Forget(TweakerElement* e) {
  // Bypasses SetFocus because the element is being destroyed and must not receive FocusLost.
  if (focus == e) focus = nullptr;
}

void TweakerSystem::SetFocus(TweakerElement* e) {
  TweakerElement* old = focus;
  if (old && old != e) old->FocusLost();
  focus = e;
  if (!e) return;
  // Collapses the sibling submenu that was open, which matters when the focus goes to an item
  // rather than to another menu.
  if (e->parent && e->parent->openMenu && e->parent->openMenu != e) e->parent->openMenu->HideChildren();
  e->Open();
}

void TweakerSystem::ActivateSlot(int slot) {
  if (slot < 0 || slot >= kSlots || !slots[slot].menu) return;
  TweakerMenu* m = slots[slot].menu;
  // The position must be set before SetFocus, since Open reads y to choose the bar layout. A
  // pinned submenu is lifted out of its parent's column until the parent opens again.
  m->x = slots[slot].x;
  m->y = kBarY;
  m->visible = true;
  currentSlot = slot;  // the slot-activated hook remembers the slot
  SetFocus(m);
  slots[slot].shown = 1;
}

void TweakerSystem::NextSlot() {
  if (currentSlot < 0) return;
  // Runs up to kSlots inclusive, so when no other slot has a menu the search comes back to the
  // current one and activates it again.
  for (int i = 1; i <= kSlots; ++i) {
    const int s = (currentSlot + i) % kSlots;
    if (slots[s].menu) {
      ActivateSlot(s);
      return;
    }
  }
}

void TweakerSystem::PrevSlot() {
  if (currentSlot < 0) return;
  for (int i = 1; i <= kSlots; ++i) {
    const int s = (currentSlot + kSlots - i) % kSlots;
    if (slots[s].menu) {
      ActivateSlot(s);
      return;
    }
  }
}

// Gives the menu a bar slot without activating it, or counts another use if it has one. Otherwise
// it replaces the least used slot that is neither pinned nor current, the lowest index winning
// ties. The use count carries over: replacing a menu with 3 uses leaves 4.
void TweakerSystem::Pin(TweakerMenu* menu) {
  if (!menu) return;
  for (TweakerSlot& s : slots)
    if (s.menu == menu) {
      ++s.uses;
      return;
    }
  int best = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slots[i].pinned || i == currentSlot) continue;
    if (best < 0 || slots[i].uses < slots[best].uses) best = i;
  }
  if (best < 0) return;
  slots[best].menu = menu;
  ++slots[best].uses;
}

TweakerElement* TweakerSystem::HandleInput(TweakerCursor* cursor) {
  for (TweakerSlot& s : slots)
    if (s.menu && s.shown)
      if (TweakerElement* r = s.menu->Route(cursor)) return r;
  return nullptr;
}

void TweakerSystem::Draw(TweakerCanvas* canvas) {
  for (TweakerSlot& s : slots)
    if (s.menu && s.shown) s.menu->Draw(canvas, 0);
  // Drawn at y 776, just under the 770 limit that Open uses for menus.
  canvas->Text(kInset, kScreenH - kBarHeight / 2 + kInset, message, TWEAKER_floatstocolour(messageColour));
}

void TweakerSystem::PostMessage(const char* text) {
  std::snprintf(message, sizeof(message), "%s", text ? text : "");
  // Element 0 is alpha, so a new message is fully opaque whatever the previous one had faded to.
  messageColour[0] = 1.0f;
}

void TWEAKER_message(const char* text) {
  if (g_tweaker) g_tweaker->PostMessage(text);
}

void TWEAKER_colourtofloats(uint32_t argb, float out[4]) {
  // Order is alpha, red, green, blue: 0x80FF0000 gives about 0.502, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((argb >> (24 - 8 * i)) & 0xFF) / 255.0f;
}

uint32_t TWEAKER_floatstocolour(const float colour[4]) {
  uint32_t argb = 0;
  for (int i = 0; i < 4; ++i) {
    // Clamping keeps a component within its 8 bits so it cannot spill into its neighbour. The
    // conversion below truncates, so 0.5 becomes 127.
    const float c = std::clamp(colour[i], 0.0f, 1.0f);
    argb |= static_cast<uint32_t>(c * 255.0f) << (24 - 8 * i);
  }
  return argb;
}

// ---------------------------------------------------------------------------------------------------
// Text items and flat helpers

TweakerTextItem::TweakerTextItem(const char* n, TweakerSystem* s, const char* v) : TweakerElement(n, s) {
  std::snprintf(value, sizeof(value), "%s", v ? v : "");
}

void TweakerTextItem::Draw(TweakerCanvas* canvas, int) {
  if (!visible) return;
  const uint32_t* s = system->scheme;
  canvas->Rect(x, y, kMenuW, kMenuH, system->focus == this ? s[8] : s[2]);
  canvas->Text(x + kInset, y + kInset, name, s[TweakerSystem::COLOUR_TEXT]);
  canvas->Text(x + kMenuW / 2, y + kInset, value, s[17]);
}

TweakerElement* TweakerTextItem::HandleInput(TweakerCursor* c) {
  if (system->focus != this) return nullptr;
  const uint32_t R = c->released;
  if (R & (1u << 1 | 1u << 10)) {
    system->SetFocus(parent);
    return parent;
  }
  if (R & (1u << 13)) return NextSibling();
  if (R & (1u << 12)) return PrevSibling();
  return nullptr;
}

int TweakerTextItem::Write(const char* prefix, char* buffer, int room) {
  if (room <= 0) return 0;
  const int n = std::snprintf(buffer, static_cast<size_t>(room), "\"%s\" \"%s\" \"%s\"\n", prefix ? prefix : "",
                              name, value);
  // snprintf reports the full length even when it cut the line, so the result is limited to what
  // was stored: a 30-character line with room for 10 counts as 9.
  return n < 0 ? 0 : std::min(n, room - 1);
}

void TweakerTextItem::ReadLine(const char* text) {
  // The line starts at the value's opening quote; the value runs to the next quote.
  if (!text || text[0] != '"') return;
  const char* end = std::strchr(text + 1, '"');
  if (!end) return;
  // Longer values are cut to leave space for the terminator.
  const size_t n = std::min(static_cast<size_t>(end - text - 1), sizeof(value) - 1);
  std::memcpy(value, text + 1, n);
  value[n] = 0;
}

TweakerMenu* TWEAKER_root(TweakerSystem* system) { return system ? &system->root : nullptr; }

TweakerMenu* TWEAKER_addmenu(TweakerMenu* parent, const char* name) {
  if (!parent) return nullptr;
  TweakerMenu* m = new TweakerMenu(name, parent->system, parent);
  if (!parent->AddMenu(m)) {
    // The constructor already set the parent; clearing it keeps the destructor away from a menu
    // that never took this one.
    m->parent = nullptr;
    delete m;
    return nullptr;
  }
  return m;
}

TweakerTextItem* TWEAKER_addtext(TweakerMenu* parent, const char* name, const char* value) {
  if (!parent) return nullptr;
  TweakerTextItem* t = new TweakerTextItem(name, parent->system, value);
  if (!parent->AddItem(t)) {
    delete t;
    return nullptr;
  }
  return t;
}

// The pointer refers to the item's own buffer: it lasts as long as the item, and its text changes
// when ReadLine stores a new value.
const char* TWEAKER_textvalue(const TweakerTextItem* item) { return item ? item->value : ""; }

// Needs no terminator on the input, as size bounds the scan. The result counts blank and ignored
// lines too, but a final newline adds none: "a\nb\n" gives 2.
int TWEAKER_readtext(TweakerMenu* menu, const char* text, size_t size) {
  if (!menu || !text) return 0;
  int lines = 0;
  size_t i = 0;
  std::string line;
  while (i < size) {
    size_t j = i;
    while (j < size && text[j] != '\n') ++j;
    size_t end = j;
    if (end > i && text[end - 1] == '\r') --end;
    line.assign(text + i, end - i);
    // A NUL inside a line ends it, as it would in a C string.
    menu->ReadLine(line.c_str());
    ++lines;
    i = j + 1;
  }
  return lines;
}

int TWEAKER_write(TweakerMenu* menu, char* buffer, int room) {
  if (!menu || !buffer || room <= 0) return 0;
  // One byte is held back for the terminator, so a menu with nothing to write still yields an
  // empty string.
  const int n = menu->Write("", buffer, room - 1);
  buffer[n] = 0;
  return n;
}
