/*
 * Runs small stack scripts that call movie clip methods by name, then checks what they did to the
 * display list, the shared pool and the root's variables. A test hands its scripts to Load, which
 * builds the same scene for each test, and Run(i) then executes the i-th of them. Scripts of one
 * test act on the same scene in turn, so a later check rests on what the earlier scripts left
 * behind.
 */
#include "display_fixture.h"

namespace vyttest {
namespace {

// A script that calls obj.method(args) and stores the result in the root variable `into`.
std::string call(const std::string& into, const std::string& object, const std::string& method,
                 const std::vector<std::string>& args = {}) {
  // The variable name goes in first and lies under everything else until setvariable takes it
  // together with the method's result.
  std::string s = "push \"" + into + "\"\n";
  // Arguments are pushed last to first, so that the first one ends up on top: {"\"t\"", "2"}
  // pushes 2, then "t", then the count 2 and the object's name.
  for (auto it = args.rbegin(); it != args.rend(); ++it) s += "push " + *it + "\n";
  s += "push " + std::to_string(args.size()) + ", \"" + object + "\"\ngetvariable\npush \"" + method +
       "\"\ncallmethod\nsetvariable\n";
  return s;
}
// Relies on call() writing "push " in front: the path is pushed and getvariable on the next line
// swaps it for the clip itself.
std::string clipArg(const std::string& path) { return "\"" + path + "\"\ngetvariable"; }

// Two 10 by 10 shapes side by side ("a" at depth 1, "b" at depth 2, touching at x = 10) and a
// three-frame sprite "s" with labels at depth 3.
class ClipMethodsTest : public DisplayTest {
protected:
  // Two more empty sprites carry clip actions: "mouse" at depth 4 reacts to the mouse button and
  // to its own unloading, "enter" at depth 5 only to entering a frame.
  void Load(const std::vector<std::string>& scripts) {
    MovieMaker m;
    m.Shape(1, 0, 0, 10, 10);
    m.Sprite(2, {{m.b.LabelCommand("start")}, {m.b.LabelCommand("mid")}, {}});
    m.Sprite(3, {{}});
    // Indices 1 to 3 are in use, so the count is the highest index plus one.
    m.b.CharacterCount(4);
    StartWithScripts(m,
                     {m.Place(kChar, 1, 1, 0, 0, "a"), m.Place(kChar | kMatrix, 2, 1, 10, 0, "b"),
                      m.Place(kChar, 3, 2, 0, 0, "s"), m.Place(kChar, 4, 3, 0, 0, "mouse", 0,
                              {{kEvMouseDown, 0, "push 1"}, {kEvUnload, 0, "push \"_root.gone\", \"yes\"\nsetvariable"}}),
                      m.Place(kChar, 5, 3, 0, 0, "enter", 0, {{kEvEnterFrame, 0, "push 1"}})},
                     scripts);
  }
};

TEST_F(ClipMethodsTest, GotoByLabelAndNumber) {
  Load({call("r", "s", "gotoAndStop", {"\"mid\""}), call("r", "s", "gotoAndStop", {"\"nope\""}),
        call("r", "s", "gotoAndPlay", {"3"})});
  VytCIH* s = At(root, 3);
  Run(0);
  EXPECT_EQ(s->instance->currentFrame, 1);
  EXPECT_FALSE(s->instance->flags & kSpritePlaying);
  Run(1);
  EXPECT_EQ(s->instance->currentFrame, 1) << "a missing label changes nothing";
  Run(2);
  // Scripts count frames from 1 and currentFrame from 0, so frame 3 reads as 2 here.
  EXPECT_EQ(s->instance->currentFrame, 2);
  EXPECT_TRUE(s->instance->flags & kSpritePlaying);
  // The label exists in "s", but depth 1 holds a shape, which has no timeline to search.
  EXPECT_EQ(VytFindFrameLabel(At(root, 1), QVStringC("start")), -1);
}

TEST_F(ClipMethodsTest, HitTestSwapDepthsAndMasks) {
  Load({call("r", "a", "hitTest", {clipArg("b")}), call("r", "a", "swapDepths", {"\"b\""}),
        call("r", "a", "setMask", {clipArg("s")}), call("r", "a", "hitTest", {"10", "10"})});
  Run(0);
  EXPECT_EQ(Text("r"), "1") << "touching boxes overlap";
  VytCIH* a = At(root, 1);
  Run(1);
  EXPECT_EQ(At(root, 2), a);
  EXPECT_EQ(Depths(root), (std::vector<int32_t>{1, 2, 3, 4, 5}));
  // Fetched before the mask is set, since afterwards this instance is no longer at depth 3.
  VytCIH* s = At(root, 3);
  Run(2);
  EXPECT_EQ(s->Depth(), 2) << "the mask takes the clip's depth";
  EXPECT_EQ(a->instance->clipDepth, 4) << "and the clip masks up to the mask's old depth + 1";
  Run(3);
  EXPECT_EQ(Text("r"), "1") << "a border point is inside";
}

TEST_F(ClipMethodsTest, DuplicatesKeepTheTransformAndShowTheirFirstFrame) {
  Load({"push \"s._x\", 42\nsetvariable\n" + call("r", "s", "duplicateMovieClip", {"\"t\"", "2"})});
  Run(0);
  // Script depths start at 16384 in the display list, so depth 2 is 16386.
  VytCIH* t = At(root, 16386);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Var("t"), t);
  EXPECT_FLOAT_EQ(t->matrix[4], 42);
  EXPECT_EQ(t->instance->currentFrame, 0);
}

TEST_F(ClipMethodsTest, LoadMovieTakesOnlyMovieNames) {
  Load({call("r", "_root", "loadMovie", {"\"menu.xml\""}), call("r", "_root", "loadMovie", {"\"Menu.SWF\""})});
  int before = VytMovieLoader::RequestCount();
  Run(0);
  EXPECT_EQ(VytMovieLoader::RequestCount(), before);
  Run(1);
  EXPECT_EQ(host().count("8:Menu"), 0);
  VytMovieLoader::ProcessLoads();
  EXPECT_EQ(host().count("8:Menu"), 1) << "the name without its extension";
}

TEST_F(ClipMethodsTest, StartDragFollowsThePointer) {
  Load({call("r", "s", "startDrag", {"true"}), call("r", "s", "startDrag", {"false", "0", "0", "50", "50"})});
  Run(0);
  VytAnimationPoolData& p = VytPool();
  EXPECT_EQ(p.dragged, At(root, 3));
  EXPECT_EQ(p.dragLeft, -9999.0f);
  // The word for a pointer at (70, 30): x from bit 17 up, y from bit 2, bit 0 clear.
  uint32_t move = 70u << 17 | (30u << 2);
  VytInputPass(&move, 1);
  VytInputPass(nullptr, 0);  // the drag step starts each pass
  EXPECT_FLOAT_EQ(At(root, 3)->matrix[4], 70) << "no bound on any side";
  // The limits are 0, 0, 50, 50, so the clip standing at 70 is pulled back to 50 without the
  // pointer moving.
  Run(1);
  VytInputPass(nullptr, 0);
  EXPECT_FLOAT_EQ(At(root, 3)->matrix[4], 50) << "held at the right bound";
  EXPECT_TRUE(At(root, 3)->state & kStateScripted);
}

TEST_F(ClipMethodsTest, RemovedClipsReadAsRemoved) {
  // "keep" takes hold of the clip before it is removed, so the type read afterwards is that of a
  // value still held by a variable.
  Load({"push \"keep\", \"s\"\ngetvariable\nsetvariable\n" + call("r", "s", "removeMovieClip") +
        "push \"t\", \"keep\"\ngetvariable\ntypeof\nsetvariable"});
  Run(0);
  EXPECT_EQ(Text("t"), "undefined");
  EXPECT_EQ(At(root, 3), nullptr);
}

TEST_F(ClipMethodsTest, RemovingAClipRunsItsUnloadActionsAtOnce) {
  Load({call("r", "mouse", "removeMovieClip")});
  Run(0);
  EXPECT_EQ(Text("gone"), "yes");
  EXPECT_FALSE(VytPool().clipListeners.Contains(At(root, 4)));
  EXPECT_EQ(VytPool().clipListeners.Count(), 0) << "a removed clip leaves the listener set";
}

TEST_F(ClipMethodsTest, OnlyMouseAndKeyClipActionsJoinTheClipListeners) {
  Load({});
  EXPECT_TRUE(VytPool().clipListeners.Contains(At(root, 4)));
  // An enter-frame clip action alone does not make a listener.
  EXPECT_FALSE(VytPool().clipListeners.Contains(At(root, 5)));
  EXPECT_EQ(VytPool().clipListeners.Count(), 1);
}

TEST_F(ClipMethodsTest, GlobalNamesOfTheExtensionCannotBeOverwritten) {
  Load({"push \"_global.ext\", 5\nsetvariable\npush \"_global.own\", 6\nsetvariable"});
  // Only "ext" is put in the extension before the script writes both names, so "own" shows that
  // other globals can still be set.
  VytBuiltins::GlobalExtension()->GetMemberHash()->Set(QVStringC("ext"), VytInteger::Create(1));
  Run(0);
  VytNativeHash* g = VytBuiltins::Global()->GetMemberHash();
  EXPECT_EQ(g->Lookup(QVStringC("ext")), nullptr);
  EXPECT_NE(g->Lookup(QVStringC("own")), nullptr);
}

}  // namespace
}  // namespace vyttest
