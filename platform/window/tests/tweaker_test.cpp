/*
 * Drives the tweaker menus without a window or a real pointer: a scripted pointer supplies
 * movement and button bits, a recording canvas collects what is drawn, and a test item logs the
 * lines routed to it. In the input tests a change to the pointer takes effect in two steps, first
 * c.Update() to sample it and then sys.HandleInput(&c) to act on it. Menu trees hang from a local
 * TweakerSystem, and the checks read its public fields directly. The last test goes mainly through
 * the TWEAKER_ functions instead of the class methods.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/window/tweaker.h"

namespace {

class ScriptedPointer : public TweakerPointer {
 public:
  void Poll() override { ++polls; }
  uint32_t Buttons() override { return buttons; }
  // Reading does not consume the movement: a later Update gets the same deltas again until the
  // test changes them.
  int Dx() override { return dx; }
  int Dy() override { return dy; }
  uint32_t buttons = 0;
  int dx = 0, dy = 0, polls = 0;
};

// A value item: 40 high, takes lines and writes one line of its own.
class TestItem : public TweakerElement {
 public:
  TestItem(const char* name, TweakerSystem* s) : TweakerElement(name, s) {}
  int Width() override { return 200; }
  int Height() override { return 40; }
  void Draw(TweakerCanvas*, int) override { ++draws; }
  TweakerElement* HandleInput(TweakerCursor* c) override {
    // Reacts only while focused, and to the release of a button, not the press. The sibling it
    // returns is the element that gets the focus next.
    if (system->focus != this) return nullptr;
    if (c->released & (1u << 13)) return NextSibling();
    if (c->released & (1u << 12)) return PrevSibling();
    return nullptr;
  }
  int Write(const char* prefix, char* buffer, int room) override {
    const int n = std::snprintf(buffer, static_cast<size_t>(room), "\"%s\" \"%s\" \"%s\"\n", prefix, name, value.c_str());
    // snprintf returns the full length even when it cuts the text, so the count is capped;
    // otherwise a caller adding up counts could run past its buffer. A cut write reports room
    // itself, although the last of those bytes is the terminator.
    return n < room ? n : room;
  }
  void ReadLine(const char* text) override { lines.emplace_back(text); }
  std::string value = "1";
  std::vector<std::string> lines;
  int draws = 0;
};

// The size differs from the virtual 1000 by 800 screen and the origin is not zero, so a missing
// scale or offset shows in the recorded numbers. Lines are only counted.
class RecordingCanvas : public TweakerCanvas {
 public:
  int OriginX() override { return 10; }
  int OriginY() override { return 20; }
  int Width() override { return 500; }
  int Height() override { return 400; }
  void DrawLine(int, int, int, int, uint32_t) override { ++lines; }
  void FillRect(int x, int y, int w, int h, uint32_t colour) override { rects.push_back({x, y, w, h, colour}); }
  void DrawText(int x, int y, const char* text, uint32_t) override { texts.push_back({x, y, text}); }
  struct R {
    int x, y, w, h;
    uint32_t colour;
  };
  struct T {
    int x, y;
    std::string text;
  };
  int lines = 0;
  std::vector<R> rects;
  std::vector<T> texts;
};

TEST(TweakerCursor, ClampsToTheScreenAndMarksButtonChangesOnce) {
  ScriptedPointer p;
  TweakerCursor c(&p);
  p.dx = -50;
  p.dy = 900;
  c.Update();
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 799);
  EXPECT_EQ(c.changed, 1);
  // With the movement zeroed, changed can only come from the buttons in the updates that follow.
  p.dx = p.dy = 0;
  p.buttons = 0x5;
  c.Update();
  EXPECT_EQ(c.pressed, 0x5u);
  EXPECT_EQ(c.changed, 1);
  c.Update();  // held: no longer pressed, nothing changed
  EXPECT_EQ(c.pressed, 0u);
  EXPECT_EQ(c.released, 0u);
  EXPECT_EQ(c.changed, 0);
  p.buttons = 0x4;
  c.Update();
  // Going from 0x5 to 0x4 drops bit 0 alone, so released is 0x1 while bit 2 stays held.
  EXPECT_EQ(c.released, 0x1u);
  EXPECT_EQ(c.buttons, 0x4u);
  EXPECT_EQ(p.polls, 4);
}

TEST(TweakerCanvas, MapsTheVirtualScreen) {
  RecordingCanvas canvas;
  canvas.Rect(100, 80, 200, 40, 7);
  ASSERT_EQ(canvas.rects.size(), 1u);
  // Position is scaled and then offset: x 100 becomes 50 + 10 = 60 and y 80 becomes 40 + 20 = 60.
  // The size is scaled only, from 200 by 40 to 100 by 20.
  EXPECT_EQ(canvas.rects[0].x, 100 * 500 / 1000 + 10);
  EXPECT_EQ(canvas.rects[0].y, 80 * 400 / 800 + 20);
  EXPECT_EQ(canvas.rects[0].w, 100);
  EXPECT_EQ(canvas.rects[0].h, 20);
  float f[4];
  TWEAKER_colourtofloats(0x80FF4000, f);
  // Alpha comes first, then red: 0x80 gives 128 / 255 and 0xFF gives 1. Converting back must
  // restore all four bytes exactly.
  EXPECT_FLOAT_EQ(f[0], 128 / 255.0f);
  EXPECT_FLOAT_EQ(f[1], 1.0f);
  EXPECT_EQ(TWEAKER_floatstocolour(f), 0x80FF4000u);
}

TEST(Tweaker, SystemStartsWithTheRootInTheBar) {
  TweakerSystem sys;
  EXPECT_STREQ(sys.root.name, "start");
  EXPECT_EQ(sys.slots[0].menu, &sys.root);
  EXPECT_EQ(sys.focus, &sys.root);
  EXPECT_EQ(sys.root.y, 20);
  sys.PostMessage("Could not load irradiance file and a great deal more text that will not fit in");
  // A text that is too long is cut to 63 characters, not refused.
  EXPECT_EQ(std::strlen(sys.message), 63u);
  EXPECT_FLOAT_EQ(sys.messageColour[0], 1.0f);
  ASSERT_NE(g_tweaker, nullptr);  // the start-up instance
}

TEST(Tweaker, NamesAreStoredInLowerCaseAndReadLinesRouteByPath) {
  TweakerSystem sys;
  auto* camera = new TweakerMenu("Camera", &sys, nullptr);
  ASSERT_TRUE(sys.root.AddMenu(camera));
  auto* lens = new TweakerMenu("lens", &sys, nullptr);
  camera->AddMenu(lens);
  auto* zoom = new TestItem("Zoom", &sys);
  camera->AddItem(zoom);
  auto* focal = new TestItem("focal", &sys);
  lens->AddItem(focal);
  EXPECT_STREQ(camera->name, "camera");
  EXPECT_STREQ(zoom->name, "zoom");
  TweakerMenu longName("AVeryLongMenuNameIndeed", &sys, nullptr);
  // The name is cut to 15 characters as well as lowered.
  EXPECT_STREQ(longName.name, "averylongmenuna");
  // An empty path hands the value, from its opening quote, to the item.
  camera->ReadLine("\"\" \"zoom\" \"1.5\"");
  ASSERT_EQ(zoom->lines.size(), 1u);
  EXPECT_EQ(zoom->lines[0], "\"1.5\"");
  // Paths are walked one menu at a time, with either slash.
  sys.root.ReadLine("\"camera\" \"zoom\" \"2\"");
  sys.root.ReadLine("\"camera/lens\" \"focal\" \"35\"");
  sys.root.ReadLine("\"camera\\lens\" \"focal\" \"50\"");
  ASSERT_EQ(zoom->lines.size(), 2u);
  EXPECT_EQ(zoom->lines[1], "\"2\"");
  EXPECT_EQ(focal->lines, (std::vector<std::string>{"\"35\"", "\"50\""}));
  // The stored names are lower case and compared exactly.
  sys.root.ReadLine("\"Camera\" \"zoom\" \"3\"");
  camera->ReadLine("\"\" \"Zoom\" \"3\"");
  // Malformed lines are ignored.
  const char* bad[] = {"camera zoom 3", "\"", "\"\"", "\"\" ", "\"\" \"zoom", "\"\" \"zoom\"", "\"\" \"zoom\" 3",
                       "\"camera", ""};
  // Both menus get each line because zoom belongs to camera: a line with an empty path could reach
  // it only from there.
  for (const char* line : bad) {
    sys.root.ReadLine(line);
    camera->ReadLine(line);
  }
  EXPECT_EQ(zoom->lines.size(), 2u) << zoom->lines.back();
  EXPECT_EQ(focal->lines.size(), 2u);
}

TEST(Tweaker, WritesEveryItemWithItsPathAndStopsAtTheRoom) {
  TweakerSystem sys;
  auto* camera = new TweakerMenu("camera", &sys, nullptr);
  sys.root.AddMenu(camera);
  auto* lens = new TweakerMenu("lens", &sys, nullptr);
  camera->AddMenu(lens);
  camera->AddItem(new TestItem("zoom", &sys));
  lens->AddItem(new TestItem("focal", &sys));
  char buffer[256];
  // Sub-menus are written before a menu's own items, so focal precedes zoom although zoom was
  // added first. The path collects each menu name on the way down from the root.
  const int n = sys.root.Write("", buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)),
            "\"/start/camera/lens\" \"focal\" \"1\"\n\"/start/camera\" \"zoom\" \"1\"\n");
  char small[20];
  // The first line alone needs 33 characters, so the room runs out inside the first item's own
  // Write.
  EXPECT_LE(sys.root.Write("", small, sizeof(small)), 20);
}

TEST(Tweaker, FocusFollowsTheCursorAndMenusOpenBesideTheirParent) {
  TweakerSystem sys;
  auto* a = new TweakerMenu("a", &sys, nullptr);
  auto* b = new TweakerMenu("b", &sys, nullptr);
  sys.root.AddMenu(a);
  sys.root.AddMenu(b);
  auto* a1 = new TestItem("a1", &sys);
  a->AddItem(a1);
  sys.ActivateSlot(0);  // focuses the root, which places its children under the bar
  // Children stack under the bar in steps of 40, a at y 60 and b at y 100.
  EXPECT_EQ(a->x, 9);
  EXPECT_EQ(a->y, 60);
  EXPECT_EQ(b->y, 100);
  EXPECT_TRUE(a->visible);
  EXPECT_FALSE(a1->visible);
  ScriptedPointer p;
  TweakerCursor c(&p);
  p.dx = 50;
  p.dy = 70;  // onto menu a
  c.Update();
  sys.HandleInput(&c);
  EXPECT_EQ(sys.focus, a);
  EXPECT_TRUE(a1->visible);  // a opened: its item to the right
  // The item overlaps its menu by 9: it starts at 9 + 200 - 9 = 200, and its top is at 60 + 9 =
  // 69.
  EXPECT_EQ(a1->x, 9 + 200 - 9);
  EXPECT_EQ(a1->y, 69);
  EXPECT_EQ(sys.root.openMenu, a);
  // dx is still 50, so this step moves right as well as down and has to stay within b's width.
  p.dy = 40;  // onto b: a closes
  c.Update();
  sys.HandleInput(&c);
  EXPECT_EQ(sys.focus, b);
  EXPECT_FALSE(a1->visible);
  // A far-right menu opens to the left; a long column is pulled up to end at 770.
  TweakerMenu wide("wide", &sys, nullptr);
  for (int i = 0; i < 16; ++i) wide.AddItem(new TestItem("i", &sys));
  // No parent lists this menu, so nothing lays it out; its place and visibility are set by hand.
  wide.x = 700;
  wide.y = 600;
  wide.visible = true;
  sys.SetFocus(&wide);
  EXPECT_EQ(wide.items[0]->x, 700 + 18 - 200);
  // Sixteen items of 40 make 640, so the column starts at 770 - 640 = 130, and the upper limit of
  // 60 does not come into play.
  EXPECT_EQ(wide.items[0]->y, 770 - 16 * 40 < 60 ? 60 : 770 - 16 * 40);
  // wide is destroyed before sys and has no parent to take over the focus, so the focus is dropped
  // first.
  sys.SetFocus(nullptr);
}

TEST(Tweaker, KeyboardLikeButtonsWalkTheMenus) {
  TweakerSystem sys;
  auto* sub = new TweakerMenu("sub", &sys, nullptr);
  sys.root.AddMenu(sub);
  auto* x1 = new TestItem("x1", &sys);
  auto* x2 = new TestItem("x2", &sys);
  sys.root.AddItem(x1);
  sys.root.AddItem(x2);
  sys.ActivateSlot(0);
  ScriptedPointer p;
  TweakerCursor c(&p);
  // Presses one button and lets it go, with an Update and a HandleInput for each half. The result
  // is that of the second half, since the items act on released bits. The pointer itself never
  // moves here.
  auto release = [&](int bit) {
    p.buttons = 1u << bit;
    c.Update();
    sys.HandleInput(&c);
    p.buttons = 0;
    c.Update();
    return sys.HandleInput(&c);
  };
  // Bar menu: bit 0 focuses the first child; bit 12 the last one.
  EXPECT_EQ(release(0), sub);
  EXPECT_EQ(sys.focus, sub);
  EXPECT_EQ(release(1), &sys.root);  // back to the parent
  EXPECT_EQ(release(12), x2);
  // Next sibling on the last item wraps to the first sub-menu.
  EXPECT_EQ(release(13), sub);
  // A focused menu answers bit 13 as the items do, so the ring runs sub, x1, x2 and back to sub.
  EXPECT_EQ(release(13), x1);
  EXPECT_EQ(release(12), sub);
}

TEST(Tweaker, PinningAndTheTopBarSlots) {
  TweakerSystem sys;
  auto* a = new TweakerMenu("a", &sys, nullptr);
  auto* b = new TweakerMenu("b", &sys, nullptr);
  sys.root.AddMenu(a);
  sys.root.AddMenu(b);
  sys.ActivateSlot(0);
  sys.Pin(a);
  EXPECT_EQ(sys.slots[1].menu, a);
  EXPECT_EQ(sys.slots[1].uses, 1);
  sys.Pin(a);  // already pinned: only the counter rises
  EXPECT_EQ(sys.slots[1].uses, 2);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(sys.slots[i].menu, nullptr);
  sys.Pin(b);
  EXPECT_EQ(sys.slots[2].menu, b);
  // Next and previous slot skip empty slots and wrap.
  sys.NextSlot();
  // Only slots 0 to 2 are filled, so three steps forward visit 1, 2 and 0, and one step back from
  // 0 passes the empty slots 4 and 3 to reach 2.
  EXPECT_EQ(sys.currentSlot, 1);
  // Activating its slot moves a from y 60 under the root into the bar row at y 20.
  EXPECT_EQ(a->y, 20);
  EXPECT_EQ(sys.focus, a);
  sys.NextSlot();
  EXPECT_EQ(sys.currentSlot, 2);
  sys.NextSlot();
  EXPECT_EQ(sys.currentSlot, 0);
  sys.PrevSlot();
  EXPECT_EQ(sys.currentSlot, 2);
  // Destroying a pinned, focused menu empties its slot and gives the focus to its parent.
  sys.SetFocus(b);
  // b is taken out of the root's list by hand before the delete, so the list keeps no pointer to
  // freed memory. It is the last entry, so lowering the count leaves no gap.
  sys.root.menus[1] = nullptr;
  sys.root.menuCount = 1;
  delete b;
  EXPECT_EQ(sys.slots[2].menu, nullptr);
  EXPECT_EQ(sys.focus, &sys.root);
}

TEST(Tweaker, DrawingPaintsVisibleMenusWithTheirColours) {
  TweakerSystem sys;
  auto* a = new TweakerMenu("a", &sys, nullptr);
  sys.root.AddMenu(a);
  auto* item = new TestItem("i", &sys);
  a->AddItem(item);
  sys.ActivateSlot(0);
  RecordingCanvas canvas;
  sys.Draw(&canvas);
  ASSERT_EQ(canvas.rects.size(), 2u);  // root and a; a's item is hidden
  EXPECT_EQ(canvas.rects[0].colour, sys.scheme[TweakerSystem::COLOUR_BACKGROUND]);  // focused bar menu
  EXPECT_EQ(canvas.rects[1].colour, sys.scheme[TweakerSystem::COLOUR_BACKGROUND]);
  // Two boxes at four lines each.
  EXPECT_EQ(canvas.lines, 8);
  EXPECT_EQ(item->draws, 0);
  // The message is the last text drawn.
  EXPECT_EQ(canvas.texts.back().text, sys.message);
  // Focusing a opens it, so its item is now drawn. The root takes the focused colour too, although
  // the focus has moved from it to its child.
  sys.SetFocus(a);
  // Emptied so that indexes 0 and 1 refer to the second drawing.
  canvas.rects.clear();
  sys.Draw(&canvas);
  EXPECT_EQ(canvas.rects[0].colour, sys.scheme[TweakerSystem::COLOUR_FOCUSED]);
  EXPECT_EQ(canvas.rects[1].colour, sys.scheme[TweakerSystem::COLOUR_FOCUSED]);
  EXPECT_EQ(item->draws, 1);
}

}  // namespace

namespace {

TEST(Tweaker, TextItemsReadSettingsTextLineByLine) {
  TweakerSystem sys;
  TweakerMenu* root = TWEAKER_root(&sys);
  TweakerMenu* camera = TWEAKER_addmenu(root, "Camera");
  TweakerTextItem* zoom = TWEAKER_addtext(camera, "zoom", "1.0");
  TweakerTextItem* speed = TWEAKER_addtext(root, "speed", "50");
  const char text[] =
      "\"camera\" \"zoom\" \"2.5\"\r\n"
      "garbage line\n"
      "\"\" \"speed\" \"a value longer than the sixty-three characters that an item keeps, cut\"\n"
      "\"camera\" \"zoom\" \"unterminated";
  // All four lines are counted, the garbage and the unterminated one included. The last has no
  // line break and ends at the given size; its value lacks the closing quote, so zoom keeps 2.5.
  EXPECT_EQ(TWEAKER_readtext(root, text, sizeof(text) - 1), 4);
  EXPECT_STREQ(TWEAKER_textvalue(zoom), "2.5");
  EXPECT_EQ(std::strlen(TWEAKER_textvalue(speed)), 63u);
  // A line cut off by a NUL reads only up to it.
  const char withNul[] = "\"camera\" \"zoom\" \"3\0\"";
  TWEAKER_readtext(root, withNul, sizeof(withNul) - 1);
  // The NUL cuts off the closing quote, so the line counts as malformed and the earlier value
  // stays.
  EXPECT_STREQ(TWEAKER_textvalue(zoom), "2.5");
  char out[64];
  const int n = TWEAKER_write(camera, out, sizeof(out));
  // The path starts at the menu being written, so there is no /start in front.
  EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "\"/camera\" \"zoom\" \"2.5\"\n");
  char tiny[8];
  const int cut = TWEAKER_write(root, tiny, sizeof(tiny));
  // This count leaves room for the terminator, at most 7 of the 8 bytes, unlike the items' Write,
  // which may report the whole room.
  EXPECT_LE(cut, 7);
  EXPECT_EQ(tiny[cut], 0);
  // camera already takes one place, so twenty more menus are enough to fill the root.
  for (int i = 0; i < 20; ++i) TWEAKER_addmenu(root, "m");
  EXPECT_EQ(root->menuCount, TweakerMenu::kMaxChildren);
  EXPECT_EQ(TWEAKER_addmenu(root, "one too many"), nullptr);
}

}  // namespace
