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

}  // namespace anim_test
