// Movies with timelines, sprites, shapes and buttons loaded into level 0, a host that records what is
// drawn, and helpers to step frames and read instances.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "vyt/display.h"
#include "vyt/interpreter.h"

namespace vyttest {

inline uint32_t fbits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Place-record flags.
enum : uint32_t { kMove = 1, kChar = 2, kMatrix = 4, kColour = 8, kRatio = 0x10, kName = 0x20, kClip = 0x40,
                  kActions = 0x80 };

struct ClipAction {
  uint32_t mask;
  uint32_t key;
  std::string source;
};

class MovieMaker {
public:
  testkit::VytMovieBuilder b;
  // A place record: character (-1: none), translation, name, clip depth and clip actions as flagged.
  uint32_t Place(uint32_t flags, uint32_t depth, int32_t ch, float tx = 0, float ty = 0, const std::string& name = "",
                 int32_t clipDepth = 0, const std::vector<ClipAction>& actions = {}) {
    uint32_t nameAt = name.empty() ? 0 : b.Text(name);
    uint32_t clip = 0;
    if (!actions.empty()) {
      std::vector<uint32_t> rows;
      for (const ClipAction& a : actions) rows.insert(rows.end(), {a.mask, a.key, b.Actions(a.source)});
      clip = b.Words({static_cast<uint32_t>(actions.size()), b.Words(rows)});
      flags |= kActions;
    }
    if (!name.empty()) flags |= kName;
    return b.Words({3, flags, depth, static_cast<uint32_t>(ch), fbits(1), 0, 0, fbits(1), fbits(tx), fbits(ty), 0, 0,
                    0, nameAt, static_cast<uint32_t>(clipDepth), clip});
  }
  uint32_t Remove(uint32_t depth) { return b.Words({4, depth}); }
  uint32_t Actions(const std::string& source) { return b.ActionCommand(b.Actions(source)); }
  // A shape with its bounds.
  void Shape(uint32_t index, float x0, float y0, float x1, float y1) {
    b.Character(index, 1, {fbits(x0), fbits(y0), fbits(x1), fbits(y1), 0});
  }
  void Sprite(uint32_t index, const std::vector<std::vector<uint32_t>>& frames) { b.Sprite(index, frames); }
  // A button over one shape (shown in every state and used as the hit area), with condition actions
  // {condition word, source}; its hit area is the square (x0, y0)-(x1, y1) as two triangles.
  void Button(uint32_t index, uint32_t shape, float x0, float y0, float x1, float y1,
              const std::vector<std::pair<uint32_t, std::string>>& conditions = {}) {
    uint32_t vertices = b.Words({fbits(x0), fbits(y0), fbits(x1), fbits(y0), fbits(x1), fbits(y1), fbits(x0), fbits(y1)});
    uint32_t triangles = b.Words({0x00010000u, 0x00000002u, 0x00030002u});  // 0 1 2, 0 2 3
    std::vector<uint32_t> rec{15, shape, 0, fbits(1), 0, 0, fbits(1), 0, 0};
    for (int k = 0; k < 4; ++k) rec.push_back(fbits(1));
    for (int k = 0; k < 4; ++k) rec.push_back(0);
    uint32_t recs = b.Words(rec);
    uint32_t rows = 0;
    if (!conditions.empty()) {
      std::vector<uint32_t> r;
      for (auto& c : conditions) r.insert(r.end(), {c.first, b.Actions(c.second)});
      rows = b.Words(r);
    }
    b.Character(index, 4, {2, 4, 0, 0, 0, 0, 0, vertices, triangles, 1, recs,
                           static_cast<uint32_t>(conditions.size()), rows, 0});
  }
};

class DisplayTest : public RuntimeTest {
protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    VytUserFunctions& t = VytHostCallbacks();
    t.shapeCreate = [](void*, uint32_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(0x5000 + i)); };
    t.shapeRelease = [](void*) {};
    t.drawLayer = [](void* shape, int mode) {
      host().log.push_back("33:" + std::to_string(reinterpret_cast<uintptr_t>(shape) - 0x5000) + ":" +
                           std::to_string(mode));
    };
  }
  // Loads the movie into level 0 and shows its first frame.
  VytCIH* Start(MovieMaker& m, const std::vector<std::vector<uint32_t>>& mainFrames) {
    m.b.MainFrames(mainFrames);
    Hold("movie", m.b.Build());
    VytLoadMovie("movie", "_level0");
    Settle();
    root = VytGetLevel(0);
    EXPECT_TRUE(root && root->instance) << "the movie did not load";
    return root;
  }
  void Frame() { VytUpdate(33); }
  VytCIH* At(VytCIH* parent, int32_t depth) {
    return VytDisplayList::Find(VytChildList(parent), depth, nullptr, nullptr);
  }
  std::vector<int32_t> Depths(VytCIH* parent) {
    std::vector<int32_t> d;
    for (VytCIH* h = VytChildList(parent)->first; h; h = h->next) d.push_back(h->Depth());
    return d;
  }
  VytValue* Var(const char* name) { return root->instance->members.Lookup(QVStringC(name)); }
  std::string Text(const char* name) {
    QVStringC t;
    return ToText(Var(name), t).c_str();
  }
  std::vector<std::string> Drawn() {
    std::vector<std::string> d;
    for (auto& l : host().log)
      if (l.rfind("33:", 0) == 0) d.push_back(l.substr(3));
    return d;
  }

  VytCIH* root = nullptr;
};

}  // namespace vyttest
