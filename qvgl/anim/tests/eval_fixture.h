// Fixtures of the evaluator tests: records laid out in an image that the registry's linker holds (so
// that evaluators find them as they find loaded data), pose objects inside it, and evaluator
// instances built from information blocks with their parameter slots bound to test values.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/anim/tests/anim_fixture.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/registry.h"
#include "testkit/object_image_writer.h"

namespace anim_test {

// An Image whose offsets count from the start of the object image it is linked into.
class LinkedImage {
 public:
  LinkedImage() {
    Section(std::vector<uint8_t>(Image::kCapacity, 0));
    m_builder.build();
    img.origin = m_builder.dataOffset(0);
  }
  ~LinkedImage() { Unlink(); }

  // Copies the bytes into an object image and links it; At then reads the linked bytes.
  void Link() {
    Section(std::vector<uint8_t>(img.bytes, img.bytes + Image::kCapacity));
    m_linked = std::make_unique<testkit::AlignedBytes>(m_builder.build());
    ASSERT_EQ(m_builder.dataOffset(0), img.origin);
    ASSERT_EQ(QvglCore::GetRegistry()->GetLinker()->Link(m_linked->data(), static_cast<uint32_t>(m_linked->size())), 1);
  }
  void Unlink() {
    if (m_linked && QvglCore::GetRegistry() != nullptr) QvglCore::GetRegistry()->GetLinker()->Unlink(m_linked->data());
    m_linked.reset();
  }
  uint8_t* At(uint32_t off) { return m_linked ? m_linked->data() + off : img.At(off); }
  float* F(uint32_t off) { return reinterpret_cast<float*>(At(off)); }

  Image img;

 private:
  void Section(std::vector<uint8_t> data) {
    m_builder.sections.clear();
    m_builder.sections.push_back({});
    m_builder.sections[0].data = std::move(data);
    m_builder.sections[0].items.push_back({"i32", static_cast<int32_t>(Image::kCapacity / 4), 4, 0, 0});
  }
  testkit::EboBuilder m_builder;
  std::unique_ptr<testkit::AlignedBytes> m_linked;
};

// A registry and the runtime, for tests that link images and run evaluators.
class EvalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QvglCore::Registry::Create(), 1);
    QvglAnim::RuntimeConfig c;
    ASSERT_EQ(QvglAnim::Runtime::Get()->Init(c), 1);
  }
  void TearDown() override {
    QvglAnim::Runtime::Shutdown();
    EXPECT_EQ(QvglCore::Registry::Destroy(), 1);
  }
};

// An evaluator instance of params slots and stateBytes of private state, built from an information
// block of its own (no switch table), its memory zeroed first.
class Instance {
 public:
  Instance(uint32_t params, uint32_t stateBytes) {
    uint32_t own = (QvglAnim::kEvalHeaderBytes + QvglAnim::kSlotBytes * params + stateBytes + 15) / 16 * 16;
    m_info.assign(64, 0);
    m_info[0] = 1;
    std::memcpy(&m_info[4 + 8], &own, 4);
    uint16_t own16 = static_cast<uint16_t>(own);
    std::memcpy(&m_info[4 + 12], &own16, 2);
    m_mem = std::make_unique<testkit::AlignedBytes>(own);
    std::memset(m_mem->data(), 0, own);
    uint8_t* cursor = m_mem->data();
    EXPECT_EQ(QvglAnim::ObjectInfo::Instantiate(QvglCore::DataImage{m_info.data(), 64, nullptr}, m_info.data(), &cursor), 1);
    std::memcpy(m_mem->data() + 8, &params, 4);
  }
  ~Instance() {
    QvglAnim::Evaluator::Unload(m_mem->data());
    QvglAnim::ObjectInfo::Destroy(m_mem->data());
  }
  uint8_t* get() { return m_mem->data(); }
  void Bind(uint32_t slot, void* value) { QvglAnim::Evaluator::GetExternalVariable(get(), slot)->SetData(value); }

 private:
  std::vector<uint8_t> m_info;
  std::unique_ptr<testkit::AlignedBytes> m_mem;
};

// A body whose bones all animate rotation and translation in one run of the pose DOF map: the pose
// holds the rotations of bones 0 .. n - 1, then their translations. Every vector mirrors onto the one
// that mirror names (itself by default).
struct Body {
  uint32_t map = 0, skeleton = 0, pose = 0;
  uint32_t bones = 0;
  uint32_t Rot(uint32_t bone) const { return 4 * bone; }
  uint32_t Trans(uint32_t bone) const { return 4 * (bones + bone); }
};

inline Body MakeBody(Image& img, const std::vector<int16_t>& parents, const std::vector<std::array<float, 3>>& trans,
                     bool inverseBind = true, std::vector<uint16_t> mirror = {}) {
  Body b;
  b.bones = static_cast<uint32_t>(parents.size());
  uint32_t vectors = 2 * b.bones;
  if (mirror.empty())
    for (uint32_t v = 0; v < vectors; ++v) mirror.push_back(static_cast<uint16_t>(4 * v));
  uint32_t mirrorAt = img.Take(2 * vectors, 2);
  for (uint32_t v = 0; v < vectors; ++v) img.U16(mirrorAt + 2 * v, mirror[v]);
  uint32_t runs = img.U16s({static_cast<uint16_t>(0x30 | (b.bones << 6))});
  uint32_t records = img.Take(8 * b.bones, 4);
  for (uint32_t i = 0; i < b.bones; ++i) {
    img.U8(records + 8 * i, 0x78);
    img.U16(records + 8 * i + 2, 0xFFFF);
    img.U16(records + 8 * i + 4, static_cast<uint16_t>(b.Rot(i)));
    img.U16(records + 8 * i + 6, static_cast<uint16_t>(b.Trans(i)));
  }
  b.map = img.Take(28, 4);
  img.U16(b.map + 2, static_cast<uint16_t>(vectors));
  img.U16(b.map + 4, 1);
  img.U32(b.map + 12, records);
  img.U32(b.map + 16, mirrorAt);
  img.U32(b.map + 20, runs);

  b.skeleton = img.Take(64 + (inverseBind ? 64 * b.bones : 0) + 2 * b.bones, 16);
  uint32_t parentAt = b.skeleton + 64 + (inverseBind ? 64 * b.bones : 0);
  img.U16(b.skeleton + 10, static_cast<uint16_t>(b.bones));
  img.U32(b.skeleton + 12, parentAt);
  for (uint32_t i = 0; i < b.bones; ++i) img.U16(parentAt + 2 * i, static_cast<uint16_t>(parents[i]));
  if (inverseBind) {
    // Global bind matrices of the translations, inverted.
    std::vector<std::array<float, 3>> global(b.bones);
    for (uint32_t i = 0; i < b.bones; ++i) {
      global[i] = trans[i];
      if (parents[i] >= 0)
        for (int c = 0; c < 3; ++c) global[i][c] += global[static_cast<uint32_t>(parents[i])][c];
      float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -global[i][0], -global[i][1], -global[i][2], 1};
      std::memcpy(img.At(b.skeleton + 64 + 64 * i), m, 64);
    }
  }

  b.pose = img.Take(16 + 16 * vectors, 16);
  img.U32(b.pose + 12, b.map);
  for (uint32_t i = 0; i < b.bones; ++i) {
    img.F32(b.pose + 16 + 4 * (b.Rot(i) + 3), 1.0f);
    for (int c = 0; c < 3; ++c) img.F32(b.pose + 16 + 4 * (b.Trans(i) + static_cast<uint32_t>(c)), trans[i][static_cast<size_t>(c)]);
    img.F32(b.pose + 16 + 4 * (b.Trans(i) + 3), 1.0f);
  }
  return b;
}

// A second pose object of the same map.
inline uint32_t MakePose(Image& img, const Body& b) {
  uint32_t p = img.Take(16 + 32 * b.bones, 16);
  img.U32(p + 12, b.map);
  return p;
}

}  // namespace anim_test
