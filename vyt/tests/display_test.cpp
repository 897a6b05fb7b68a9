/*
 * Plays small synthetic movies and checks how the display list, the renderer, clip properties,
 * registered classes and button input behave. Each test describes characters and frames with a
 * MovieMaker and passes them to Start, which loads level 0 and sets root; Frame, GotoFrame,
 * VytRender or VytInputPass then drive the movie. Results are read from the instances, from the
 * host's call log, or from a root variable to which the movie's own scripts append words, which
 * makes the order of events visible as text.
 */
#include "display_fixture.h"

namespace vyttest {
namespace {

// Main timeline: frame 0 places shapes at depths 1 and 2; frame 1 moves depth 1 and places depth 3;
// frame 2 removes depth 2.
class TimelineTest : public DisplayTest {
protected:
  // Both shapes use character 1. The move record in frame 1 passes -1 as its character because it
  // only changes the matrix of what already stands at depth 1, from x = 5 to x = 50.
  void SetUp() override {
    DisplayTest::SetUp();
    MovieMaker m;
    m.Shape(1, 0, 0, 10, 10);
    m.b.CharacterCount(2);
    Start(m, {{m.Place(kChar | kMatrix, 1, 1, 5, 0, "a"), m.Place(kChar, 2, 1, 0, 0, "b")},
              {m.Place(kMove | kMatrix, 1, -1, 50, 0), m.Place(kChar, 3, 1, 0, 0, "c")},
              {m.Remove(2)}});
  }
};

TEST_F(TimelineTest, FramesPlaceMoveAndRemoveInDepthOrder) {
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(Var("a"), At(root, 1)) << "a named instance is a variable of its parent";
  Frame();
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_FLOAT_EQ(At(root, 1)->matrix[4], 50);
  Frame();
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Var("b"), nullptr) << "a removed instance leaves its parent's variables";
}

TEST_F(TimelineTest, GoingBackRebuildsButKeepsScriptDepthsAndScriptedTransforms) {
  Frame();
  Frame();
  // The playhead is on frame 2 by now, so the jump to frame 0 further down goes backwards and
  // forces a rebuild.
  VytCIH* a = At(root, 1);
  // Index 0 is the x position, stored in matrix[4]. 77 differs from both timeline values, 5 and
  // 50, so the later check can tell who set it.
  VytSetProperty(a, 0, 77, true);
  // A script instance above the timeline's depths.
  VytDisplayList::PlaceOptions none;
  // 16384 is the lowest script depth. The character is borrowed from depth 3, whose own instance
  // disappears in the rebuild because frame 0 does not place it.
  VytCIH* s = VytDisplayList::PlaceCharacter(root, 16384, At(root, 3)->instance->character, nullptr, true, -1, none);
  ASSERT_NE(s, nullptr);
  root->GotoFrame(0);
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2, 16384}));
  EXPECT_EQ(At(root, 1), a) << "the instance placed by frame 0 lives on";
  EXPECT_FLOAT_EQ(a->matrix[4], 77) << "a script-moved instance keeps its place through the rebuild";
  EXPECT_NE(At(root, 2), nullptr) << "frame 0's removed instance comes back";
  // Normal playback moves it again.
  Frame();
  EXPECT_FLOAT_EQ(a->matrix[4], 50);
}

// Each round lets k more allocations succeed and fails the rest while the timeline jumps forward,
// back and on by one frame, so that with growing k the failure strikes at a later point of the
// placing.
TEST_F(TimelineTest, RunningOutOfMemoryWhilePlacingLeavesNothingBehind) {
  for (long k = 0; k < 12; ++k) {
    // failAfter is compared with the running total, hence the offset from allocCalls: with 40 made
    // and k = 2, numbers 41 and 42 succeed and the next is refused.
    host().failAfter = host().allocCalls + k;
    root->GotoFrame(2);
    root->GotoFrame(0);
    Frame();
    // Memory is restored before the last jump, so frame 0 can be rebuilt in full and the next
    // round starts from a known state.
    host().failAfter = -1;
    root->GotoFrame(0);
  }
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2}));
}

TEST_F(TimelineTest, GoingForwardKeepsUnmentionedInstances) {
  VytCIH* b = At(root, 2);
  root->GotoFrame(2);
  // The jump passes through frame 1, so depth 3 is filled although frame 2 itself only removes
  // depth 2.
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 3}));
  // Going back replays frames 0 and 1, neither of which removes depth 2, so a "b" is placed there
  // again.
  root->GotoFrame(1);
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_NE(At(root, 2), b) << "a removed instance is made anew";
}

TEST_F(DisplayTest, ClipEventsComeInTheirOrderAndLoopsRebuild) {
  MovieMaker m;
  // A two-frame sprite whose frames log themselves, with Load and EnterFrame clip actions.
  m.Sprite(1, {{m.Actions("push \"_root.log\", \"_root.log\" \n getvariable \n push \"f0 \" \n add2 \n setvariable")},
               {m.Actions("push \"_root.log\", \"_root.log\" \n getvariable \n push \"f1 \" \n add2 \n setvariable")}});
  m.b.CharacterCount(2);
  auto logs = [](const char* what) {
    return std::string("push \"_root.log\", \"_root.log\" \n getvariable \n push \"") + what +
           " \" \n add2 \n setvariable";
  };
  // The root's own action sets log to an empty text first; without it the first append would start
  // from an undefined variable.
  Start(m, {{m.Actions("push \"log\", \"\" \n setvariable"),
             m.Place(kChar, 1, 1, 0, 0, "s", 0, {{kEvLoad, 0, logs("load")}, {kEvEnterFrame, 0, logs("enter")}})}});
  // Load clip actions queue behind the first frame's actions; enter-frame ones go to the front.
  EXPECT_EQ(Text("log"), "f0 load ") << "Load on the first advance, no EnterFrame yet";
  Frame();
  EXPECT_EQ(Text("log"), "f0 load enter f1 ") << "enter-frame events run before the frame actions";
  Frame();
  EXPECT_EQ(Text("log"), "f0 load enter f1 enter f0 ") << "the sprite loops back to frame 0";
}

TEST_F(DisplayTest, AMaskClipsTheDepthsUpToItsClipDepth) {
  MovieMaker m;
  // The five shapes are alike and differ only by index, which is what the draw log prints.
  for (uint32_t i = 1; i <= 5; ++i) m.Shape(i, 0, 0, 1, 1);
  m.b.CharacterCount(6);
  Start(m, {{m.Place(kChar | kClip, 2, 1, 0, 0, "", 5), m.Place(kChar, 3, 2), m.Place(kChar, 4, 3),
             m.Place(kChar, 5, 4), m.Place(kChar, 6, 5)}});
  host().log.clear();
  VytRender();
  // Entries read "shape:mode". The mask, shape 1 at depth 2, opens with mode 1; shapes 2 to 4 at
  // depths 3 to 5 are drawn inside it; it closes with mode -1 before shape 5, whose depth 6 lies
  // beyond the clip depth 5.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"1:1", "2:0", "3:0", "4:0", "1:-1", "5:0"}));
}

TEST_F(DisplayTest, InvisibleParentsHideTheirChildren) {
  MovieMaker m;
  m.Shape(1, 0, 0, 1, 1);
  m.Sprite(2, {{m.Place(kChar, 1, 1)}});
  m.b.CharacterCount(3);
  Start(m, {{m.Place(kChar, 1, 2, 0, 0, "s")}});
  VytRender();
  EXPECT_EQ(Drawn().size(), 1u);
  host().log.clear();
  // Property 11 is the visibility of the sprite. The shape inside is left untouched, so an empty
  // draw list can only come from its parent being hidden.
  VytSetProperty(At(root, 1), 11, 0, false);
  VytRender();
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(DisplayTest, ClipsWithATypeVariableAreDrawnByTheHost) {
  MovieMaker m;
  m.Shape(1, 0, 0, 1, 1);
  m.Sprite(2, {{m.Place(kChar, 1, 1)}});
  m.b.CharacterCount(3);
  Start(m, {{m.Place(kChar, 1, 2, 0, 0, "bar")}});
  // The fixture's shape handles are 0x5000 plus the character index, so subtracting the base gives
  // back the index: the control receives shape 1, the one inside the clip.
  VytHostCallbacks().customControl = [](const char* type, void* target, void* shape, const char* params) {
    host().log.push_back(std::string("34:") + type + "|" + static_cast<const char*>(target) + "|" +
                         std::to_string(reinterpret_cast<uintptr_t>(shape) - 0x5000) + "|" + params);
  };
  VytNativeHash& vars = At(root, 1)->instance->members;
  // _type names the control, while the clip's other variable reaches the host as "_value=3" in the
  // parameter text.
  vars.Set(QVStringC("_type"), VytString::Create("gauge"));
  vars.Set(QVStringC("_value"), VytInteger::Create(3));
  VytRender();
  EXPECT_TRUE(Drawn().empty()) << "the children are not drawn";
  EXPECT_EQ(host().count("34:gauge|_level0.bar|1|_value=3"), 1);
}

TEST_F(DisplayTest, StaticTextsDrawGlyphRunsAndMorphsBlendTheirShapes) {
  MovieMaker m;
  m.Shape(1, 0, 0, 1, 1);
  m.Shape(2, 0, 0, 1, 1);
  m.b.Character(3, 3, {0, 2, m.b.Words({1, 2})});  // a font of two glyph shapes
  // Each glyph word has the advance in its upper half and the glyph's number in its lower half:
  // glyph 0 with advance 200, then glyph 1 with advance 0.
  uint32_t glyphs = m.b.Words({200u << 16 | 0u, 1u});
  std::vector<uint32_t> row{3};
  for (int k = 0; k < 4; ++k) row.push_back(fbits(1));
  for (int k = 0; k < 4; ++k) row.push_back(0);
  row.insert(row.end(), {fbits(0), fbits(0), fbits(2), 2, glyphs});
  m.b.Character(4, 10, {fbits(0), fbits(0), fbits(1), fbits(1), fbits(1), 0, 0, fbits(1), fbits(100), 0, 1,
                        m.b.Words(row)});
  m.b.Character(5, 8, {1, 2});
  m.b.CharacterCount(6);
  Start(m, {{m.Place(kChar, 1, 4), m.Place(kChar, 2, 5)}});
  // A quarter of the way through the morph, the first shape is drawn with weight 1 - 0.25 = 0.75
  // and the second with 0.25, which the log shows as 75 and 25.
  At(root, 2)->instance->ratio = 0.25f;
  VytHostCallbacks().setTransform = [](float, float, float, float, float tx, float) {
    host().log.push_back("31:" + std::to_string(static_cast<int>(tx)));
  };
  VytHostCallbacks().setColourTransform = [](const float* c) {
    host().log.push_back("32:" + std::to_string(static_cast<int>(c[0] * 100)));
  };
  host().log.clear();
  VytRender();
  // The text at depth 1 draws shapes 1 and 2 as its glyphs; the morph at depth 2 then draws the
  // same two shapes as its ends.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{"1:0", "2:0", "1:0", "2:0"}));
  // The text starts at x = 100, so the advance of 200 stored with the first glyph comes to 10
  // units on screen.
  EXPECT_EQ(host().count("31:110"), 1) << "the second glyph is drawn after the first one's advance";
  std::vector<std::string> morph;
  for (auto& l : host().log)
    if (l.rfind("32:", 0) == 0 || l.rfind("33:", 0) == 0) morph.push_back(l);
  // The next check steps back four entries from the end, which needs at least that many. The morph
  // stands at the higher depth, so its entries are the last ones.
  ASSERT_GE(morph.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(morph.end() - 4, morph.end()),
            (std::vector<std::string>{"32:75", "33:1:0", "32:25", "33:2:0"}));
}

TEST_F(DisplayTest, PropertiesReadAndWriteTheMatrixColourAndState) {
  MovieMaker m;
  m.Shape(1, 0, 0, 10, 20);
  m.Sprite(2, {{}});
  m.b.CharacterCount(3);
  Start(m, {{m.Place(kChar, 1, 1, 0, 0, "shape"), m.Place(kChar, 2, 2, 0, 0, "empty")}});
  VytCIH* h = At(root, 1);
  struct Case {
    int index;
    float write, read;
  } cases[] = {{4, 30, 30}, {5, 10, 10}, {2, -100, -100}, {6, 270, -90}, {7, -5, 0}, {7, 150, 150}};
  for (const Case& c : cases) {
    // The cases run on one instance and add up, so their order counts: the final write of 150 is
    // what leaves the alpha factor at 1.5 below. A rotation of 270 reads back as -90, and a
    // negative alpha as 0.
    VytSetProperty(h, c.index, c.write, true);
    EXPECT_NEAR(VytGetProperty(h, c.index), c.read, 1e-3) << "property " << c.index << " = " << c.write;
  }
  EXPECT_FLOAT_EQ(h->colour[0], 1.5f) << "alpha has no upper clamp";
  // An unknown property index answers -1 instead of failing.
  EXPECT_EQ(VytGetProperty(h, 99), -1.0f);
  VytCIH* empty = At(root, 2);
  EXPECT_EQ(VytGetProperty(empty, 4), 0.0f) << "an empty sprite has no width";
  // A width is set by scaling the bounds, and bounds of width 0 give no scale that would reach 50.
  VytSetProperty(empty, 4, 50, true);
  EXPECT_FLOAT_EQ(empty->matrix[0], 1.0f) << "and writing it does nothing";
  // _visible through the member set does not mark the transform as script-controlled.
  VytCIH* fresh = At(root, 2);
  // Cleared by hand so that the two checks below depend only on their own writes.
  fresh->state &= ~kStateScripted;
  EXPECT_TRUE(VytCIHSetMember(fresh, QVStringC("_visible"), VytBoolean::Create(false)));
  EXPECT_FALSE(fresh->state & kStateScripted);
  EXPECT_TRUE(VytCIHSetMember(fresh, QVStringC("_x"), VytInteger::Create(3)));
  EXPECT_TRUE(fresh->state & kStateScripted);
}

TEST_F(DisplayTest, AttachMovieRegisteredClassAndScriptDepths) {
  MovieMaker m;
  m.Shape(1, 0, 0, 1, 1);
  m.Sprite(2, {{m.Place(kChar, 1, 1, 0, 0, "kid")}});
  m.b.Export("lib", 2);
  m.b.CharacterCount(3);
  // Arguments are pushed in reverse before their count. The script ties class C to the exported
  // sprite "lib", attaches that sprite to the root as "c" at script depth 0 and stores what
  // getDepth answers. The constructor counts its runs in n and records the type of its child
  // "kid".
  Start(m, {{m.Actions(R"(
      push "n", 0
      setvariable
      function C() {
        push "_root.n", "_root.n"
        getvariable
        push 1
        add2
        setvariable
        push "_root.kid", "this"
        getvariable
        push "kid"
        getmember
        typeof
        setvariable
      }
      push "C"
      getvariable
      push "lib", 2, "Object"
      getvariable
      push "registerClass"
      callmethod
      pop
      push 0, "c", "lib", 3, "_root"
      getvariable
      push "attachMovie"
      callmethod
      pop
      push "d", 0, "_root.c"
      getvariable
      push "getDepth"
      callmethod
      setvariable
  )")}});
  EXPECT_EQ(Text("n"), "1") << "the constructor runs once";
  EXPECT_EQ(Text("kid"), "object") << "after the clip's first frame was built (its shape exists)";
  // The script sees its own depth numbers: 0 here is 16384 in the display list.
  EXPECT_EQ(Text("d"), "0") << "script depth 0";
  ASSERT_NE(At(root, 16384), nullptr);
  EXPECT_TRUE(At(root, 16384)->state & kStateRegistered);
}

TEST_F(DisplayTest, InheritedHandlersMakeClipListenersAndNullUnregisters) {
  MovieMaker m;
  m.Sprite(1, {{}});
  m.b.Export("lib", 1);
  m.b.CharacterCount(2);
  // "c" is attached while "lib" has a class whose prototype holds onEnterFrame; the class is then
  // withdrawn by registering undefined, and "d" is attached from the same sprite. The two clips
  // therefore differ only in the registration in force when each was made.
  Start(m, {{m.Actions(R"(
      function C() {
      }
      push "C"
      getvariable
      push "prototype"
      getmember
      push "onEnterFrame"
      function () {
      }
      setmember
      push "C"
      getvariable
      push "lib", 2, "Object"
      getvariable
      push "registerClass"
      callmethod
      pop
      push 0, "c", "lib", 3, "_root"
      getvariable
      push "attachMovie"
      callmethod
      pop
      push undefined, "lib", 2, "Object"
      getvariable
      push "registerClass"
      callmethod
      pop
      push 1, "d", "lib", 3, "_root"
      getvariable
      push "attachMovie"
      callmethod
      pop
  )")}});
  VytCIH* c = At(root, 16384);
  VytCIH* d = At(root, 16385);
  ASSERT_TRUE(c && d);
  // Withdrawing the class later in the script does not take it away from a clip that already has
  // it.
  EXPECT_TRUE(c->state & kStateRegistered);
  EXPECT_TRUE(VytPool().clipListeners.Contains(c)) << "an inherited onEnterFrame makes a listener";
  EXPECT_FALSE(d->state & kStateRegistered) << "registering nothing removes the class";
  EXPECT_FALSE(VytPool().clipListeners.Contains(d));
}

TEST_F(DisplayTest, HandlerMembersJoinTheClipListenersAndKeepTheirMask) {
  MovieMaker m;
  m.Sprite(1, {{}});
  m.b.CharacterCount(2);
  Start(m, {{m.Place(kChar, 1, 1, 0, 0, "s")}});
  VytCIH* s = At(root, 1);
  EXPECT_FALSE(VytPool().clipListeners.Contains(s));
  VytRegisterHandlerMember(s, QVStringC("onPress"), false);
  EXPECT_TRUE(VytPool().clipListeners.Contains(s));
  // The sprite keeps one flag bit per kind of handler, and 0x400 is the one for onPress.
  EXPECT_EQ(s->instance->flags & kSpriteHandlerMask, 0x400u);
  // Passing true takes the handler back and clears its bit.
  VytRegisterHandlerMember(s, QVStringC("onPress"), true);
  EXPECT_EQ(s->instance->flags & kSpriteHandlerMask, 0u);
}

// Buttons b0_0, b1_0 and b1_1 side by side, each logging its roll-over and roll-out conditions.
class ButtonTest : public DisplayTest {
protected:
  void SetUp() override {
    DisplayTest::SetUp();
    MovieMaker m;
    m.Shape(1, 0, 0, 10, 10);
    auto logs = [](const std::string& what) {
      return "push \"_root.log\", \"_root.log\" \n getvariable \n push \"" + what + " \" \n add2 \n setvariable";
    };
    for (uint32_t i = 0; i < 3; ++i) {
      std::string n = std::to_string(i);
      // In a condition word bit 0x1 stands for roll over, 0x2 for roll out, 0x4 for press and 0x40
      // for release outside. A key code sits from bit 9 up, so the buttons answer to keys 65, 66
      // and 67.
      m.Button(2 + i, 1, 0, 0, 10, 10,
               {{0x1, logs("over" + n)}, {0x2, logs("out" + n)}, {0x4, logs("down" + n)},
                {0x40, logs("outside" + n)}, {(65u + i) << 9, logs("key" + n)}});
    }
    m.b.CharacterCount(5);
    Start(m, {{m.Actions("push \"log\", \"\" \n setvariable"), m.Place(kChar | kMatrix, 1, 2, 0, 0, "b0_0"),
               m.Place(kChar | kMatrix, 2, 3, 20, 0, "b1_0"), m.Place(kChar | kMatrix, 3, 4, 20, 20, "b1_1")}});
    VytRender();
  }
  // A pointer word has bit 0 clear. The shift binds tighter than the mask, and the mask tighter
  // than the or, so only y is cut, to 15 bits: (5, 5) becomes 5 << 17 | 20.
  static uint32_t Pointer(int x, int y) { return static_cast<uint32_t>(x) << 17 | (static_cast<uint32_t>(y) << 2 & 0x1FFFF); }
  // Bit 0 marks a key word; the source starts at bit 2, the released flag at bit 10 and the code
  // at bit 17. Key(0, 1, 1) is therefore 1 << 10 | 1 << 2 | 1 = 1029.
  static uint32_t Key(uint32_t code, uint32_t released, uint32_t source) {
    return code << 17 | (released & 0x7F) << 10 | (source & 0xFF) << 2 | 1;
  }
};

TEST_F(ButtonTest, ButtonsShowTheirUpStateAndPointerMovesRollOutBeforeOver) {
  VytCIH* b0 = At(root, 1);
  // Button states are single bits: 1 is up, 2 is over and 4 is down.
  EXPECT_EQ(b0->instance->buttonState, 1u);
  EXPECT_EQ(Depths(b0), (std::vector<int32_t>{0})) << "the up state's record is placed";
  uint32_t w1 = Pointer(5, 5);
  VytInputPass(&w1, 1);
  EXPECT_EQ(VytPool().focus, b0);
  EXPECT_EQ(b0->instance->buttonState, 2u);
  uint32_t w2 = Pointer(25, 5);
  VytInputPass(&w2, 1);
  EXPECT_EQ(Text("log"), "over0 out0 over1 ");
  EXPECT_EQ(VytPool().focus, At(root, 2));
}

TEST_F(ButtonTest, PressingTheSelectButtonRunsTheDownConditions) {
  // The pointer word comes first because the press goes to the button that has the focus, which
  // the move gives to b0_0.
  uint32_t w[2] = {Pointer(5, 5), Key(0, 0, 1)};
  VytInputPass(w, 2);
  EXPECT_EQ(Text("log"), "over0 down0 ");
  EXPECT_EQ(At(root, 1)->instance->buttonState, 4u);
}

TEST_F(ButtonTest, AKeyConditionTakesTheWholeWord) {
  uint32_t w = Key(66, 0, 3);
  VytInputPass(&w, 1);
  // The log is read only after the queue has been run, since a key condition queues its actions.
  VytActionQueue::RunActions();
  EXPECT_EQ(Text("log"), "key1 ");
  // The key reached its button by its code alone, without any roll over or focus.
  EXPECT_EQ(VytPool().focus, nullptr);
}

TEST_F(ButtonTest, ReleasingOutsideRunsTheOutsideConditionsAndShowsOverAgain) {
  // (50, 50) lies outside all three buttons, the farthest of which ends at (30, 30). The press
  // stays with b0_0, so the release there counts as outside.
  uint32_t w[4] = {Pointer(5, 5), Key(0, 0, 1), Pointer(50, 50), Key(0, 1, 1)};
  VytInputPass(w, 4);
  EXPECT_EQ(Text("log"), "over0 down0 outside0 over0 ");
  EXPECT_EQ(At(root, 1)->instance->buttonState, 2u);
  EXPECT_FALSE(VytPool().pressed);
}

TEST_F(ButtonTest, GridNavigationPicksTheNearestInTheDirection) {
  // Focus and over state are set directly instead of through a pointer move, so no roll-over
  // action runs and the log begins with "out0".
  VytSetPoolRef(VytPool().focus, At(root, 1));
  At(root, 1)->SetButtonState(2);
  uint32_t right = Key(2, 0, 3);
  VytInputPass(&right, 1);
  EXPECT_EQ(VytPool().focus, At(root, 2)) << "b1_0 scores 1 against b1_1's 11";
  EXPECT_EQ(Text("log"), "out0 over1 ");
  // This second step starts from b1_0 at (20, 0) and leads to b1_1 straight below it at (20, 20).
  uint32_t down = Key(15, 0, 3);
  VytInputPass(&down, 1);
  EXPECT_EQ(VytPool().focus, At(root, 3));
}

TEST_F(ButtonTest, AFunctionOverrideReturningNoInstanceSwallowsTheKey) {
  VytSetPoolRef(VytPool().focus, At(root, 1));
  root->instance->members.Set(QVStringC("_right"), VytBuiltins::Global());  // not a function: ignored
  // The function answers a number, which is not an instance to move to. The key still counts as
  // handled, so the focus does not go on to b1_0 as it does in the grid test.
  VytNativeFunction* f = VytExtObject::CreateNewVytFunction([](VytValue*, int) -> VytValue* {
    return VytInteger::Create(4);
  });
  root->instance->members.Set(QVStringC("_right"), f);
  uint32_t right = Key(2, 0, 3);
  VytInputPass(&right, 1);
  EXPECT_EQ(VytPool().focus, At(root, 1));
}

}  // namespace
}  // namespace vyttest
