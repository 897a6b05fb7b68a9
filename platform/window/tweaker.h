// The debug tweaker: on-screen menus driven by a pointing device. A bar of up to five pinned menus
// runs across the top of a virtual 1000 x 800 screen; menus open their children beside them; value
// items (supplied by their users) sit in menus by name. Menus write their values out as lines of
// three quoted strings (path, item name, value) and read such lines back.
#pragma once

#include <cstddef>
#include <cstdint>

class TweakerSystem;
class TweakerMenu;

// The caller's drawing surface. The non-virtual helpers map the virtual screen onto it.
class TweakerCanvas {
 public:
  virtual ~TweakerCanvas() = default;
  virtual int OriginX() = 0;
  virtual int OriginY() = 0;
  virtual int Width() = 0;
  virtual int Height() = 0;
  virtual void DrawLine(int x0, int y0, int x1, int y1, uint32_t colour) = 0;
  virtual void FillRect(int x, int y, int w, int h, uint32_t colour) = 0;
  virtual void DrawText(int x, int y, const char* text, uint32_t colour) = 0;

  int MapX(int x);
  int MapY(int y);
  void Line(int x0, int y0, int x1, int y1, uint32_t colour);
  void Rect(int x, int y, int w, int h, uint32_t colour);
  void Text(int x, int y, const char* text, uint32_t colour);
};

// The pointing device behind a cursor.
class TweakerPointer {
 public:
  virtual ~TweakerPointer() = default;
  virtual void Poll() = 0;
  virtual uint32_t Buttons() = 0;
  virtual int Dx() = 0;
  virtual int Dy() = 0;
};

class TweakerCursor {
 public:
  explicit TweakerCursor(TweakerPointer* device) : device(device) {}
  // Polls the device, moves the cursor inside the screen and works out the button changes.
  void Update();
  bool Moved() const { return dx != 0 || dy != 0; }

  uint32_t buttons = 0;
  int x = 0, y = 0;
  uint32_t pressed = 0;   // bits that went down in the last update
  uint32_t released = 0;  // bits that went up in the last update
  int changed = 0;
  int dx = 0, dy = 0;     // the last update's movement
  TweakerPointer* device;
};

class TweakerElement {
 public:
  TweakerElement(const char* name, TweakerSystem* system);
  virtual ~TweakerElement();
  virtual int Width() { return 0; }
  virtual int Height() { return 0; }
  virtual void FocusLost() {}
  virtual void Open() {}
  virtual void Draw(TweakerCanvas* canvas, int argument) = 0;
  virtual TweakerElement* HandleInput(TweakerCursor* cursor) = 0;
  virtual int Write(const char* prefix, char* buffer, int room) = 0;
  virtual void ReadLine(const char*) {}

  // Input for this element: focus follows the cursor, then the element's own handling.
  TweakerElement* Route(TweakerCursor* cursor);
  bool Inside(const TweakerCursor* cursor);
  // The next and previous element of the parent's cyclic order, focused.
  TweakerElement* NextSibling();
  TweakerElement* PrevSibling();

  char name[16];
  int32_t x = 0, y = 0;
  bool visible = false;
  TweakerMenu* parent = nullptr;
  TweakerSystem* system;
};

class TweakerMenu : public TweakerElement {
 public:
  static constexpr int kMaxChildren = 16;
  TweakerMenu(const char* name, TweakerSystem* system, TweakerMenu* parent);
  ~TweakerMenu() override;
  int Width() override { return 200; }
  int Height() override { return 40; }
  void Open() override;
  void Draw(TweakerCanvas* canvas, int argument) override;
  TweakerElement* HandleInput(TweakerCursor* cursor) override;
  int Write(const char* prefix, char* buffer, int room) override;
  void ReadLine(const char* text) override;

  // Children are owned by the menu; false when the list is full (the child is then not taken).
  bool AddMenu(TweakerMenu* menu);
  bool AddItem(TweakerElement* item);
  TweakerMenu* FindMenu(const char* name);
  TweakerElement* FindItem(const char* name);
  // The cyclic order: sub-menus, then items.
  int ChildCount() const { return menuCount + itemCount; }
  TweakerElement* Child(int i);
  int IndexOf(TweakerElement* child);
  void HideChildren();
  TweakerElement* FocusFirstChild();

  TweakerElement* items[kMaxChildren] = {};
  int itemCount = 0;
  TweakerMenu* menus[kMaxChildren] = {};
  int menuCount = 0;
  TweakerMenu* openMenu = nullptr;
};

struct TweakerSlot {
  int32_t x;
  TweakerMenu* menu;
  int32_t shown;
  int32_t pinned;
  int32_t uses;
};

class TweakerSystem {
 public:
  static constexpr int kSlots = 5;
  static constexpr int kSchemeSize = 18;
  enum { COLOUR_TEXT = 1, COLOUR_FRAME = 4, COLOUR_BACKGROUND = 5, COLOUR_FOCUSED = 6, COLOUR_SIBLING = 7 };

  // The single instance, made on first use and destroyed at exit.
  static TweakerSystem* Get();
  TweakerSystem();
  ~TweakerSystem();

  void SetFocus(TweakerElement* element);
  // Called when an element dies, so that nothing keeps pointing at it.
  void Forget(TweakerElement* element);
  void ActivateSlot(int slot);
  void NextSlot();
  void PrevSlot();
  void Pin(TweakerMenu* menu);
  // The shown top-bar menus take the cursor; the result is the element that took the input.
  TweakerElement* HandleInput(TweakerCursor* cursor);
  void Draw(TweakerCanvas* canvas);
  void PostMessage(const char* text);

  int32_t currentSlot = -1;
  TweakerSlot slots[kSlots];
  TweakerMenu root;
  uint32_t scheme[kSchemeSize];
  TweakerElement* focus = nullptr;
  char message[64];
  float messageColour[4];
  int32_t ready = 1;
};

// The instance made at start-up (for posting status messages).
extern TweakerSystem* g_tweaker;
void TWEAKER_message(const char* text);

void TWEAKER_colourtofloats(uint32_t argb, float out[4]);
uint32_t TWEAKER_floatstocolour(const float colour[4]);

// A value item holding a line of text: the simplest item kind, for tools that keep settings as text.
// It writes "path" "name" "value" and reads the quoted value of such a line back.
class TweakerTextItem : public TweakerElement {
 public:
  TweakerTextItem(const char* name, TweakerSystem* system, const char* value);
  int Width() override { return 200; }
  int Height() override { return 40; }
  void Draw(TweakerCanvas* canvas, int argument) override;
  TweakerElement* HandleInput(TweakerCursor* cursor) override;
  int Write(const char* prefix, char* buffer, int room) override;
  void ReadLine(const char* text) override;

  char value[64];
};

// Flat helpers for code that builds menus without holding the classes.
TweakerMenu* TWEAKER_root(TweakerSystem* system);
TweakerMenu* TWEAKER_addmenu(TweakerMenu* parent, const char* name);  // null when full
TweakerTextItem* TWEAKER_addtext(TweakerMenu* parent, const char* name, const char* value);
const char* TWEAKER_textvalue(const TweakerTextItem* item);
// Reads settings text (lines ending in '\n', "\r\n" or the end) into the menu; returns the line count.
int TWEAKER_readtext(TweakerMenu* menu, const char* text, size_t size);
int TWEAKER_write(TweakerMenu* menu, char* buffer, int room);
