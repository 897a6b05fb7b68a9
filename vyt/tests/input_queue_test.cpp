// The input queue, recording and playback, and the Key and Mouse objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "vyt/action_queue.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/input_queue.h"
#include "vyt/interpreter.h"

namespace {

using vyttest::host;

class InputTest : public vyttest::RuntimeTest {
protected:
  // Calls a native member of a singleton with the arguments in call order and answers the result.
  VytValue* Call(VytValue* self, const char* name, std::vector<VytValue*> args = {}) {
    VytActionInterpreter& in = VytInterpreter();
    VytValue* fn = self->GetNativeMember(name);
    EXPECT_TRUE(fn && isNativeFunction(fn)) << name;
    // Pushing from the last argument back leaves the first one on top of the stack, the same
    // layout a script builds before callfunction.
    for (auto it = args.rbegin(); it != args.rend(); ++it) in.Push(*it);
    in.InvokeFunction(self, fn, static_cast<int32_t>(args.size()));
    VytValue* r = in.PopNoDec();
    // The mark must come before Release: the pointer is handed back, and callers go on reading the
    // value after the reference taken off the stack has been given up.
    r->SetReleaseAtEnd();
    r->Release();
    return r;
  }
  // A value of the wrong type fails the check but does not end the test; -999 then stands in for
  // the number, so that the value is not read through the wrong type.
  int32_t Int(VytValue* v) {
    EXPECT_TRUE(isInteger(v));
    return isInteger(v) ? c_integer(v)->value : -999;
  }
  bool Bool(VytValue* v) {
    EXPECT_TRUE(isBoolean(v));
    return isBoolean(v) && c_boolean(v)->value;
  }
  std::vector<uint32_t> Queue() {
    std::vector<uint32_t> q;
    for (int32_t i = 0; i < VytInputCount(); ++i) q.push_back(VytInputAt(i));
    return q;
  }
};

// Copies the bit pattern with memcpy, which is defined behaviour where reading a float through an
// integer pointer is not. For example 0.5f gives 0x3F000000.
uint32_t bitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

TEST_F(InputTest, EventWordsRepeatsAndTheFullQueue) {
  // The word carries the code from bit 17 up: 1001 << 17 is 0x07D20000, and the low 9 is 2 << 2
  // with bit 0 set.
  VytQueueKeyEvent(1001, 0, 2);
  VytQueueKeyEvent(1001, 0, 2);
  EXPECT_EQ(Queue(), std::vector<uint32_t>{0x07D20009u}) << "a repeated event is queued once";
  // 0x7FFF fills bits 2 to 16 completely, giving 0x1FFFC, and stops just short of the code at bit
  // 17. Bits 0 and 1 stay clear.
  VytQueueEvent(3, 0x7FFF);
  EXPECT_EQ(VytInputAt(1), (3u << 17) | 0x1FFFCu);
  VytQueueMouseEvent(10, 20, 3, kVytMousePress);
  EXPECT_EQ(VytInputAt(2), 0x03EA0001u | (3u << 2));
  EXPECT_EQ(VytMousePressPosition().x, 10);
  EXPECT_EQ(VytMousePressPosition().y, 20);
  EXPECT_EQ(VytMousePressPosition().buttons, 3u);
  VytFlushInput();
  EXPECT_EQ(VytInputCount(), 0);
  // The codes all differ, so the rule against repeats removes none of them. Code 0 makes the word
  // 0 and still takes a slot, which is why the last slot holds 63.
  for (uint32_t i = 0; i < 65; ++i) VytQueueEvent(i, 0);
  EXPECT_EQ(VytInputCount(), 64) << "the 65th event is dropped";
  EXPECT_EQ(VytInputAt(63), 63u << 17);
}

// Takes what each frame saw of the queue, with the clock, as the display side would.
std::vector<std::pair<uint32_t, uint32_t>> g_seen;

// Records a live run, restarts the runtime and replays the stream through the same hook. Both runs
// must show the same events at the same clock values and write the same "7:" lines to the host
// log.
TEST_F(InputTest, RecordedInputPlaysBackIdentically) {
  auto install = [] {
    VytFrameHooks hooks{};
    hooks.runActions = [] {
      // Reading and then clearing the queue makes each event show up in one frame only, so a late
      // or doubled event changes the list.
      for (int32_t i = 0; i < VytInputCount(); ++i) g_seen.push_back({VytGetClock(), VytInputAt(i)});
      VytInputClear();
    };
    VytSetFrameHooks(hooks);
  };
  install();
  Hold("menu", vyttest::simpleMovie(33));
  // Recording starts before the load so that the movie's record enters the stream ahead of the
  // events.
  VytStartRecording();
  VytLoadMovie("menu", "_level0");
  Settle();
  g_seen.clear();
  for (uint32_t frame = 0; frame < 6; ++frame) {
    VytQueueKeyEvent(1000 + frame, frame, 'a' + frame);
    // Frames 1, 3 and 5 add a mouse event to their key event, so six frames give the 9 entries
    // expected below.
    if (frame % 2) VytQueueMouseEvent(1, 2, frame, kVytMouseRelease);
    VytUpdate(100);  // a recording runs one frame per update whatever the time
  }
  VytStopRecording();
  std::vector<std::pair<uint32_t, uint32_t>> live = g_seen;
  // The stream and the marks are copied here because the host is reset before the playback.
  std::vector<uint8_t> stream = host().recording;
  std::vector<std::string> liveMarks;
  for (auto& l : host().log)
    if (l.rfind("7:", 0) == 0) liveMarks.push_back(l);
  ASSERT_EQ(live.size(), 9u);
  ASSERT_EQ(liveMarks.size(), 6u);
  // Six frames of 33 each bring the number to 198.
  EXPECT_EQ(liveMarks.back(), "7:000198");
  EXPECT_EQ(stream[4], 6) << "the movie's record comes first";

  VytShutdown();
  vyttest::resetHost();
  // The callback table has to be back in place before the runtime is initialised again, and the
  // frame hooks are installed anew after that.
  VytHostCallbacks() = vyttest::makeTable();
  ASSERT_TRUE(VytInitialise(nullptr));
  install();
  g_seen.clear();
  VytStartPlayback(stream.data(), static_cast<uint32_t>(stream.size()));
  VytQueueKeyEvent(1, 1, 1);
  EXPECT_EQ(VytInputCount(), 0) << "live input is ignored during a playback";
  VytLoadMovie("menu", "_level0");
  // The bound of 1000 steps turns a playback that does not end into a failed check instead of a
  // hang. Each update passes zero time, so the matching clock values cannot come from the time
  // given here.
  for (int step = 0; step < 1000 && VytIsPlayback(); ++step) {
    VytUpdate(0);
    Answer();
  }
  EXPECT_FALSE(VytIsPlayback()) << "the playback ends with its stream";
  EXPECT_EQ(g_seen, live);
  std::vector<std::string> marks;
  for (auto& l : host().log)
    if (l.rfind("7:", 0) == 0) marks.push_back(l);
  EXPECT_EQ(marks, liveMarks);
}

TEST_F(InputTest, CutStreamsEndThePlayback) {
  Hold("menu", vyttest::simpleMovie(33));
  VytLoadMovie("menu", "_level0");
  Settle();
  // Four bytes come first, then the record's kind, here 1. Only two bytes of the event word are
  // left, and nothing of it may reach the queue.
  const uint8_t cut[] = {0, 0, 0, 0, 1, 0, 0};  // an event record two bytes short
  VytStartPlayback(cut, sizeof cut);
  VytUpdate(0);
  EXPECT_FALSE(VytIsPlayback());
  EXPECT_EQ(VytInputCount(), 0);
  const uint8_t unnamed[] = {0, 0, 0, 0, 6, 'a', 'b'};  // a movie name without its end
  VytStartPlayback(unnamed, sizeof unnamed);
  VytUpdate(0);
  EXPECT_FALSE(VytIsPlayback());
}

TEST_F(InputTest, KeyMethodsReadTheCurrentEvent) {
  VytValue* key = VytBuiltins::Key();
  // The controller is the number at bit 2 less two: a 3 there gives 1, and none gives -2. That
  // number also decides how a code is read, as code 14 answers 14 or 38 for getAscii.
  struct Case {
    uint32_t word;
    int32_t code, ascii, controller;
  } cases[] = {
      {('a' << 17) | 1u, 65, 97, -2},
      {(14u << 17) | (3u << 2) | 1u, 38, 38, 1},  // pad up from controller 1
      {(14u << 17) | 1u, 38, 14, -2},             // the same code with no source byte
      {(7u << 17) | 1u, -1, 7, -2},               // a button code with no key
      {(300u << 17) | 1u, 300, 300, -2},
  };
  for (const Case& c : cases) {
    VytSetCurrentEventWord(c.word);
    EXPECT_EQ(Int(Call(key, "getCode")), c.code) << std::hex << c.word;
    EXPECT_EQ(Int(Call(key, "getAscii")), c.ascii) << std::hex << c.word;
    EXPECT_EQ(Int(Call(key, "getController")), c.controller) << std::hex << c.word;
    EXPECT_FALSE(Bool(Call(key, "isToggled", {VytInteger::Create(c.code)})));
  }
  // isDown compares with the key code and not the character, so for 'a' 65 matches and 97 does
  // not. A string argument is taken as its number.
  VytSetCurrentEventWord(('a' << 17) | 1u);
  EXPECT_TRUE(Bool(Call(key, "isDown", {VytInteger::Create(65)})));
  EXPECT_TRUE(Bool(Call(key, "isDown", {VytString::Create("65")})));
  EXPECT_FALSE(Bool(Call(key, "isDown", {VytInteger::Create(97)})));
  VytSetCurrentEventWord('a' << 17);
  EXPECT_FALSE(Bool(Call(key, "isDown", {VytInteger::Create(65)}))) << "only a key event is down";

  // An event word of 0 still yields an object, but one without axis members, so scripts have to
  // expect them to be absent.
  VytSetCurrentEventWord(0);
  VytValue* info = Call(key, "getAnalogStickInfo");
  ASSERT_TRUE(isObject(info));
  EXPECT_EQ(Int(c_object(info)->members.Lookup("controller")), -2);
  EXPECT_EQ(c_object(info)->members.Lookup("fXAxisValue"), nullptr);

  // The stick axes travel as raw float bits in the two position arguments. They must come back bit
  // for bit, hence the exact comparison, and the 2 in the third argument reads back as controller
  // 0.
  VytQueueMouseEvent(static_cast<int32_t>(bitsOf(0.5f)), static_cast<int32_t>(bitsOf(-0.25f)), 2, kVytMousePress);
  VytSetCurrentEventWord(VytInputAt(0));
  info = Call(key, "getAnalogStickInfo");
  VytNativeHash& m = c_object(info)->members;
  EXPECT_EQ(Int(m.Lookup("controller")), 0);
  ASSERT_TRUE(isFloat(m.Lookup("fXAxisValue")));
  EXPECT_EQ(c_float(m.Lookup("fXAxisValue"))->value, 0.5f);
  EXPECT_EQ(c_float(m.Lookup("fYAxisValue"))->value, -0.25f);
}

TEST_F(InputTest, ListenersJoinOnceAndLeaveOnce) {
  for (VytValue* list : {VytBuiltins::Key(), VytBuiltins::Mouse()}) {
    VytObject* o = VytExtObject::CreateNewVytObject();
    // The test holds a reference of its own, so the object outlives its removal from the list and
    // can be added a second time.
    o->AddRef();
    EXPECT_TRUE(isUndefined(Call(list, "addListener", {o})));
    Call(list, "addListener", {o});
    Call(list, "addListener", {o, o});  // two arguments: nothing
    Call(list, "addListener", {VytUndefinedValue()});
    VytInstanceSet& l = list == VytBuiltins::Key() ? VytPool().keyListeners : VytPool().mouseListeners;
    EXPECT_EQ(l.Count(), 1);
    EXPECT_TRUE(Bool(Call(list, "removeListener", {o})));
    EXPECT_FALSE(Bool(Call(list, "removeListener", {o})));
    EXPECT_EQ(l.Count(), 0);
    Call(list, "addListener", {o});
    o->Release();  // the list keeps it until shutdown
  }
  VytCIH* leaving = VytNewHolder(kVytCIHSprite, nullptr);
  leaving->AddRef();
  // Bit 18 of the state is what marks a clip as being removed; setting it by hand avoids running a
  // real removal.
  leaving->state |= 1u << 18;
  Call(VytBuiltins::Key(), "addListener", {leaving});
  EXPECT_FALSE(VytPool().keyListeners.Contains(leaving)) << "a clip being removed does not join";
  leaving->Release();
  VytCollectGarbage();
  // The one listener left is the plain object added again at the end of the loop, whose only other
  // known reference was released there.
  EXPECT_EQ(VytPool().keyListeners.Count(), 1) << "listeners survive a collection";
}

}  // namespace
