// The animation runtime's whole-body evaluation: for one body of 51 joints, two compressed clips decoded
// (51 rotation channels and a moving root each, the other translations constant) and blended half and
// half through the evaluators, then the world matrices and the skinning matrices; and 22 such bodies,
// one match frame. Each iteration advances the clips by half a frame, as playback does.
// bench-deps: qvgl_anim qvgl_core testkit_base
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "qvgl/anim/blend.h"
#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/matrices.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/anim/skel_delta.h"
#include "qvgl/anim/tests/anim_fixture.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/registry.h"
#include "testkit/object_image_writer.h"

namespace {

using namespace QvglAnim;

constexpr uint32_t kJoints = 51;
constexpr uint32_t kKeys = 32;
constexpr int kBodies = 22;

// A built evaluator instance of params slots and state bytes, running a built-in kind.
struct Built {
  std::vector<uint8_t> info = std::vector<uint8_t>(64, 0);
  std::unique_ptr<testkit::AlignedBytes> mem;
  uint8_t* get() { return mem->data(); }
  Built(uint32_t params, uint32_t state, int kind) {
    uint32_t own = (kEvalHeaderBytes + kSlotBytes * params + state + 15) / 16 * 16;
    info[0] = 1;
    std::memcpy(&info[4 + 8], &own, 4);
    uint16_t own16 = static_cast<uint16_t>(own);
    std::memcpy(&info[4 + 12], &own16, 2);
    mem = std::make_unique<testkit::AlignedBytes>(own);
    std::memset(mem->data(), 0, own);
    uint8_t* cursor = mem->data();
    ObjectInfo::Instantiate(QvglCore::DataImage{info.data(), 64, nullptr}, info.data(), &cursor);
    std::memcpy(mem->data() + 8, &params, 4);
    uint32_t word = kPluginWordTag | static_cast<uint32_t>(Runtime::Get()->Table()->IndexOf(BuiltinPlugin(kind)));
    std::memcpy(mem->data() + 16, &word, 4);
  }
  ~Built() {
    Evaluator::Unload(mem->data());
    ObjectInfo::Destroy(mem->data());
  }
  void Bind(uint32_t slot, void* v) { Evaluator::GetExternalVariable(get(), slot)->SetData(v); }
};

struct BodyEval {
  uint8_t* poses[3] = {};  // clip A, clip B, blended
  std::unique_ptr<Built> clipA, clipB, blend, toWorld, toSkin;
  float time = 0;
  uint16_t count = 2;
  float weights[2] = {0.5f, 0.5f};
  uint8_t* children[2] = {};
  uint32_t worldMode = kPoseToGlobal, skinMode = kMatInverseBind;
  alignas(16) float world[kJoints][16];
  alignas(16) float skin[kJoints][16];
};

class World {
 public:
  World() {
    QvglCore::Registry::Create();
    RuntimeConfig c;
    Runtime::Get()->Init(c);
    auto& img = *m_img;
    // Origin of the data in the image, as the builder lays it out.
    Section(std::vector<uint8_t>(anim_test::Image::kCapacity, 0));
    m_builder.build();
    img.origin = m_builder.dataOffset(0);

    std::vector<int16_t> parents(kJoints);
    std::vector<std::array<float, 3>> trans(kJoints);
    for (uint32_t i = 0; i < kJoints; ++i) {
      parents[i] = static_cast<int16_t>(i == 0 ? -1 : (i < 6 ? i - 1 : (i % 5 == 0 ? 1 : i - 1)));
      trans[i] = {0.01f * static_cast<float>(i % 3), 0.1f, 0.02f};
    }
    m_body = anim_test::MakeBody(img, parents, trans);
    // Default mask of the map: every rotation, every translation (x, y, z).
    uint32_t mask = img.Mask({{{0, kJoints, 0}}, {{static_cast<uint16_t>(4 * kJoints), kJoints, 7}}});
    img.U32(m_body.map + 24, mask);
    m_clips[0] = Clip(0.0f);
    m_clips[1] = Clip(1.3f);
    // Information block of a pose object: no template, the pose's own size.
    m_poseInfo = img.Take(32, 16);
    uint32_t poseSize = 16 + 32 * kJoints;
    img.U8(m_poseInfo, 1);
    img.U32(m_poseInfo + 12, poseSize);
    img.U16(m_poseInfo + 16, static_cast<uint16_t>(poseSize));
    // The init data a loaded graph would carry for the clip evaluators: 51 rotations, 153 translations.
    m_initData = img.Take(16, 4);
    img.U16(m_initData + 10, static_cast<uint16_t>(kJoints));
    img.U16(m_initData + 12, static_cast<uint16_t>(3 * kJoints));

    Section(std::vector<uint8_t>(img.bytes, img.bytes + anim_test::Image::kCapacity));
    m_linked = std::make_unique<testkit::AlignedBytes>(m_builder.build());
    QvglCore::GetRegistry()->GetLinker()->Link(m_linked->data(), static_cast<uint32_t>(m_linked->size()));
    for (auto& b : m_bodies) Make(b);
  }
  ~World() {
    for (auto& b : m_bodies) {
      b.clipA.reset(), b.clipB.reset(), b.blend.reset(), b.toWorld.reset(), b.toSkin.reset();
      for (uint8_t* p : b.poses) ObjectInfo::Free(p);
    }
    QvglCore::GetRegistry()->GetLinker()->Unlink(m_linked->data());
    Runtime::Shutdown();
    QvglCore::Registry::Destroy();
  }

  void Frame(BodyEval& b) {
    b.time += 0.5f;
    if (b.time >= kKeys - 1) b.time = 0;
    Evaluator::Evaluate(b.blend->get());
    Evaluator::Evaluate(b.toWorld->get());
    std::memcpy(b.skin, b.world, sizeof(b.world));
    Evaluator::Evaluate(b.toSkin->get());
  }

  BodyEval m_bodies[kBodies];

 private:
  uint8_t* At(uint32_t off) { return m_linked->data() + off; }

  void Section(std::vector<uint8_t> data) {
    m_builder.sections.clear();
    m_builder.sections.push_back({});
    m_builder.sections[0].data = std::move(data);
    m_builder.sections[0].items.push_back({"i32", static_cast<int32_t>(anim_test::Image::kCapacity / 4), 4, 0, 0});
  }

  // A clip of kKeys keys: every joint's rotation turns about its own axis, the root moves, the other
  // translations are constant.
  uint32_t Clip(float phase) {
    auto& img = *m_img;
    std::vector<uint16_t> rotDofs, constDofs;
    std::vector<float> constValues;
    for (uint32_t i = 0; i < kJoints; ++i) rotDofs.push_back(static_cast<uint16_t>(m_body.Rot(i)));
    for (uint32_t i = 1; i < kJoints; ++i)
      for (uint32_t c = 0; c < 3; ++c) {
        constDofs.push_back(static_cast<uint16_t>(m_body.Trans(i) + c));
        constValues.push_back(c == 1 ? 0.1f : 0.0f);
      }
    std::vector<std::vector<std::array<float, 4>>> rot(kKeys);
    std::vector<std::vector<float>> root(kKeys);
    for (uint32_t k = 0; k < kKeys; ++k) {
      for (uint32_t i = 0; i < kJoints; ++i) {
        float a = 0.1f * static_cast<float>(k) + phase + 0.05f * static_cast<float>(i);
        float s = std::sin(0.3f * a), c = std::cos(0.3f * a);
        rot[k].push_back({s * 0.6f, s * 0.8f, 0.0f, c});
      }
      root[k] = {0.02f * static_cast<float>(k), 1.0f, phase};
    }
    uint32_t at = img.Take(40, 4);
    img.U16(at + 10, kKeys - 1);
    img.U32(at + 12, img.KeyTimes(true, {}));
    img.U32(at + 16, img.DeltaQKeys(rotDofs, rot));
    img.U32(at + 20, img.DeltaF1Keys({static_cast<uint16_t>(m_body.Trans(0)), static_cast<uint16_t>(m_body.Trans(0) + 1),
                                      static_cast<uint16_t>(m_body.Trans(0) + 2)},
                                     root));
    img.U32(at + 32, img.ConstFloats(constDofs, constValues));
    return at;
  }

  uint8_t* NewPose() {
    uint8_t* p = nullptr;
    const uint8_t* info = At(m_poseInfo);
    ObjectInfo::Create(QvglCore::DataImage::Of(info), info, &p);
    std::memset(p + 8, 0, 16 + 32 * kJoints - 8);
    std::memcpy(p + 12, &m_body.map, 4);
    return p;
  }

  std::unique_ptr<Built> Delta(BodyEval& b, int which) {
    // Capacities: 51 rotations, 153 translations, no other channels, no selection lists.
    uint32_t r = kJoints, t = 3 * kJoints;
    auto e = std::make_unique<Built>(5, SkelDeltaAnimEval::InstanceSize(r, t, 0, 0) - 124, 5);
    e->Bind(0, &b.time);
    e->Bind(1, b.poses[which]);
    e->Bind(2, At(m_clips[which]));
    SkelDeltaAnimEval::Init(At(m_initData), e->get());
    return e;
  }

  void Make(BodyEval& b) {
    for (auto& p : b.poses) p = NewPose();
    b.clipA = Delta(b, 0);
    b.clipB = Delta(b, 1);
    b.children[0] = b.clipA->get();
    b.children[1] = b.clipB->get();
    b.blend = std::make_unique<Built>(5, 0, 11);
    b.blend->Bind(0, &b.count);
    b.blend->Bind(1, b.children);
    b.blend->Bind(2, b.weights);
    b.blend->Bind(3, b.poses[2]);
    b.toWorld = std::make_unique<Built>(5, 0, 0);
    b.toWorld->Bind(0, b.poses[2]);
    b.toWorld->Bind(1, b.world);
    b.toWorld->Bind(2, At(m_body.skeleton));
    b.toWorld->Bind(3, &b.worldMode);
    b.toSkin = std::make_unique<Built>(4, 0, 1);
    b.toSkin->Bind(0, b.skin);
    b.toSkin->Bind(1, At(m_body.skeleton));
    b.toSkin->Bind(2, &b.skinMode);
  }

  std::unique_ptr<anim_test::Image> m_img = std::make_unique<anim_test::Image>();
  testkit::EboBuilder m_builder;
  std::unique_ptr<testkit::AlignedBytes> m_linked;
  anim_test::Body m_body;
  uint32_t m_clips[2] = {};
  uint32_t m_poseInfo = 0;
  uint32_t m_initData = 0;
};

World& TheWorld() {
  static World* w = new World;
  return *w;
}

// The root's height comes from both clips (1.0), the blended root turns, and the skinning matrices are
// finite: the whole chain ran.
bool Evaluated(World& w) {
  BodyEval& b = w.m_bodies[0];
  w.Frame(b);
  const float* blended = reinterpret_cast<const float*>(b.poses[2] + 16);
  return std::fabs(b.world[0][13] - 1.0f) < 0.02f && blended[0] != 0.0f && std::isfinite(b.skin[kJoints - 1][0]);
}

void BM_AnimOneBody(benchmark::State& state) {
  World& w = TheWorld();
  if (!Evaluated(w)) state.SkipWithError("the body was not evaluated");
  for (auto _ : state) {
    w.Frame(w.m_bodies[0]);
    benchmark::DoNotOptimize(w.m_bodies[0].skin[kJoints - 1][12]);
  }
  state.counters["ns_per_joint"] = benchmark::Counter(static_cast<double>(state.iterations()) * kJoints,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimOneBody);

void BM_AnimMatchFrame(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    for (auto& b : w.m_bodies) w.Frame(b);
    benchmark::DoNotOptimize(w.m_bodies[kBodies - 1].skin[kJoints - 1][12]);
  }
  state.counters["bodies"] = kBodies;
  state.counters["ns_per_joint"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBodies * kJoints,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimMatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
