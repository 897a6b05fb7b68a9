#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qvgl/anim/evaluator.h"
#include "qvgl/anim/plugins.h"
#include "qvgl/anim/raw_anim.h"
#include "qvgl/core/linker.h"
#include "qvgl/core/object_info.h"
#include "qvgl/core/registry.h"
#include "testkit/object_image_writer.h"

using namespace QvglAnim;
using QvglCore::AssetName;
using QvglCore::ExternalVariable;
using QvglCore::String;

namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

class Runtimes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QvglCore::Registry::Create(), 1);
    linker = QvglCore::GetRegistry()->GetLinker();
  }
  void TearDown() override {
    Runtime::Shutdown();
    EXPECT_EQ(QvglCore::Registry::Destroy(), 1);
  }
  int32_t Init(uint32_t extra = 10) {
    Runtime* rt = Runtime::Get();
    RuntimeConfig c;
    c.extraCapacity = extra;
    return rt->Init(c);
  }
  QvglCore::Linker* linker = nullptr;
};

TEST_F(Runtimes, InitRegistersAndPublishesTheFourteenKinds) {
  // The type description defines only two of the evaluator types.
  ASSERT_EQ(linker->ParseTypesText("QvglAnim::RootPosEval_0 { i32 h[6]; ExternalVariable p[4]; }"
                                   "QvglAnim::IkEval_0 { i32 h[6]; ExternalVariable p[4]; }"),
            1);
  ASSERT_EQ(Init(10), 1);
  PluginTable* t = Runtime::Get()->Table();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, 14u);
  EXPECT_EQ(t->capacity, 42u);
  EXPECT_TRUE(t->entries[0]->typeName.Equals("QvglAnim::PoseToMatricesEval_0"));
  EXPECT_TRUE(t->entries[13]->typeName.Equals("QvglAnim::RootFacingEval_0"));
  EXPECT_EQ(t->entries[4]->paramCount, 8u);
  EXPECT_TRUE(t->entries[4]->params[4].name->Equals("query"));
  EXPECT_TRUE(t->entries[4]->params[4].type->Equals("QvglAnim::BonePosQuery_0"));
  // Raw and skeletal-delta kinds take the same parameters.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*t->entries[2]->params[i].name, *t->entries[5]->params[i].name);

  for (uint32_t i = 0; i < t->count; ++i) {
    EvalPlugin* p = t->entries[i];
    void* address = nullptr;
    ASSERT_EQ(linker->FindExport(p->typeName, AssetName(), &address), 1) << p->typeName.Chars();
    EXPECT_EQ(address, p);
    std::string evaluate = std::string(p->typeName.Chars()) + "_Evaluate";
    ASSERT_EQ(linker->FindExport(evaluate.c_str(), AssetName(), &address), 1) << evaluate;
    EXPECT_EQ(address, reinterpret_cast<void*>(p->evaluate));
  }
  void* accessor = nullptr;
  ASSERT_EQ(linker->FindExport("QvglAnim::Evaluator::GetExternalVariable", AssetName(), &accessor), 1);
  EXPECT_EQ(accessor, reinterpret_cast<void*>(&Evaluator::GetExternalVariable));

  // Types the description defines get the unload hook; the others are skipped.
  EXPECT_NE(linker->FindType("QvglAnim::RootPosEval_0")->cleanup, nullptr);
  EXPECT_NE(linker->FindType("QvglAnim::IkEval_0")->cleanup, nullptr);
  EXPECT_EQ(linker->FindType("QvglAnim::RawAnimEval_0"), nullptr);
  EXPECT_EQ(Runtime::Get()->FindPlugin(String("QvglAnim::Nothing_0")), nullptr);
  EXPECT_EQ(Runtime::Get()->FindPlugin(String("QvglAnim::IkEval_0")), t->entries[10]);
}

TEST_F(Runtimes, AddReplacesByNameAndRefusesPastCapacity) {
  ASSERT_EQ(Init(2), 1);
  PluginTable* t = Runtime::Get()->Table();
  EvalPlugin again = *BuiltinPlugin(3);
  ASSERT_EQ(Runtime::Get()->AddPlugin(&again), 1);
  EXPECT_EQ(t->count, 14u);
  EXPECT_EQ(t->entries[3], &again);

  std::vector<EvalPlugin> extra(t->capacity - t->count + 1, *BuiltinPlugin(0));
  for (size_t i = 0; i < extra.size(); ++i) extra[i].typeName = String(("Extra::Kind_" + std::to_string(i)).c_str());
  for (size_t i = 0; i + 1 < extra.size(); ++i) ASSERT_EQ(t->Add(&extra[i]), 1) << i;
  EXPECT_EQ(t->count, t->capacity);
  EXPECT_EQ(t->Add(&extra.back()), kPluginTableFull);
  EXPECT_EQ(t->count, t->capacity);
  void* address = nullptr;
  EXPECT_EQ(linker->FindExport(extra.back().typeName, AssetName(), &address), QvglCore::kEboNoExport);
  // Replacing still works on a full table.
  EXPECT_EQ(t->Add(&again), 1);
}

// An image holding an evaluator's information block with a switch table of two animation types, their
// init records (each naming a plug-in by import), and the evaluator template whose accessor and
// evaluate words are imports.
struct EvaluatorImage {
  String typeA{"Test::AnimA_0"}, typeB{"Test::AnimB_0"}, typeC{"Test::AnimC_0"};
  testkit::EboBuilder b;
  std::unique_ptr<testkit::AlignedBytes> bytes;
  uint8_t* info = nullptr;
  static constexpr uint32_t kOwn = 24 + 5 * 20 + 8;

  std::vector<uint8_t> Layout(uint32_t base) {
    std::vector<uint8_t> d(512, 0);
    // Template at 0.
    Put32(&d[8], 5);
    // Init records at 256 (raw kind) and 272 (skeletal delta kind).
    // Information block at 320: layout record, no offsets, switch table of 2 entries.
    uint8_t* blk = &d[320];
    blk[0] = 1 | 2;
    Put32(blk + 4, base + 0);
    Put32(blk + 4 + 8, kOwn);
    Put16(blk + 4 + 12, kOwn);
    Put16(blk + 4 + 14, kOwn);
    Put32(blk + 32, 2);
    Put32(blk + 36, typeA.Handle());
    Put32(blk + 40, base + 256);
    Put32(blk + 44, typeB.Handle());
    Put32(blk + 48, base + 272);
    return d;
  }

  void Build(QvglCore::Linker* linker) {
    b.sections.push_back({});
    b.sections[0].data = Layout(0);
    // Import slots must lie in ptr fields; every other word is plain.
    const uint32_t ptrs[] = {12, 16, 256 + 4, 272 + 4};
    uint32_t at = 0;
    for (uint32_t p : ptrs) {
      if (p > at) b.sections[0].items.push_back({"i32", static_cast<int32_t>((p - at) / 4), 4, at, 0});
      b.sections[0].items.push_back({"ptr", 1, 4, p, 0});
      at = p + 4;
    }
    b.sections[0].items.push_back({"i32", static_cast<int32_t>((512 - at) / 4), 4, at, 0});
    b.imports.push_back({"QvglAnim::Evaluator::GetExternalVariable", 0, "", {{0, 12}}});
    b.imports.push_back({"QvglAnim::RawAnimEval_0_Evaluate", 0, "", {{0, 16}}});
    b.imports.push_back({"QvglAnim::RawAnimEval_0", 0, "", {{0, 256 + 4}}});
    b.imports.push_back({"QvglAnim::SkelDeltaAnimEval_0", 0, "", {{0, 272 + 4}}});
    b.build();
    uint32_t base = b.dataOffset(0);
    b.sections[0].data = Layout(base);
    bytes = std::make_unique<testkit::AlignedBytes>(b.build());
    ASSERT_EQ(linker->Link(bytes->data(), static_cast<uint32_t>(bytes->size())), 1);
    info = bytes->data() + base + 320;
  }
};

// The kind an evaluate word names through a linker slot is found again whenever what it was found from
// changes: a record replacing the kind in the table, the record's operation, the slot's published target.
TEST_F(Runtimes, TheKindAWordNamesFollowsTheTableTheRecordAndTheLinks) {
  ASSERT_EQ(Init(), 1);
  EvaluatorImage img;
  img.Build(linker);
  uint8_t* inst = nullptr;
  ASSERT_EQ(ObjectInfo::Create(QvglCore::DataImage::Of(img.info), img.info, &inst), 1);
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(2));
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(2));
  // A copy of the raw record takes its place in the table: the word's operation is now the copy's.
  EvalPlugin again = *BuiltinPlugin(2);
  ASSERT_EQ(Runtime::Get()->AddPlugin(&again), 1);
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), &again);
  EXPECT_FALSE(RawAnimEval::EvaluateIfCurrent(inst));
  const uint32_t calls = BuiltinEvaluateCalls(2);
  EXPECT_EQ(Evaluator::Evaluate(inst), 1);
  EXPECT_EQ(BuiltinEvaluateCalls(2), calls + 1);
  // The copy runs another operation now: no record runs the word's.
  again.evaluate = BuiltinPlugin(5)->evaluate;
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), nullptr);
  EXPECT_EQ(Evaluator::Evaluate(inst), kEvalUnknownKind);
  // The built-in record back in the table, and the slot published anew with the delta kind's operation.
  ASSERT_EQ(Runtime::Get()->AddPlugin(BuiltinPlugin(2)), 1);
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(2));
  EXPECT_TRUE(RawAnimEval::EvaluateIfCurrent(inst));
  ASSERT_EQ(linker->SetExport(String("QvglAnim::RawAnimEval_0_Evaluate"), AssetName(),
                              reinterpret_cast<void*>(BuiltinPlugin(5)->evaluate)),
            1);
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(5));
  EXPECT_FALSE(RawAnimEval::EvaluateIfCurrent(inst));
  ObjectInfo::Free(inst);
  ASSERT_EQ(linker->Unlink(img.bytes->data()), 1);
}

TEST_F(Runtimes, InstancesReadParametersAndSwitchKinds) {
  ASSERT_EQ(Init(), 1);
  EvaluatorImage img;
  img.Build(linker);
  uint8_t* inst = nullptr;
  ASSERT_EQ(ObjectInfo::Create(QvglCore::DataImage::Of(img.info), img.info, &inst), 1);

  // Slots and parameters.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Evaluator::GetExternalVariable(inst, 0)), inst + 24);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Evaluator::GetExternalVariable(inst, 3)), inst + 84);
  EXPECT_EQ(Evaluator::GetExternalVariable(inst, 5), nullptr);
  int32_t status = 0;
  void* value = reinterpret_cast<void*>(1);
  ReadParameter(Evaluator::GetExternalVariable(inst, 0), &status, &value);
  EXPECT_EQ(status, kParamUnbound);
  EXPECT_EQ(value, nullptr);
  float time = 2.5f;
  Evaluator::GetExternalVariable(inst, 0)->SetData(&time);
  ReadParameter(Evaluator::GetExternalVariable(inst, 0), &status, &value);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(value, &time);
  EXPECT_EQ(QvglCore::ObjectSlotCount(inst), 5u);  // a variable can list the instance's slots

  // As built, the instance runs the kind its evaluate import names.
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(2));
  uint32_t rawEval = BuiltinEvaluateCalls(2), rawInit = BuiltinInitCalls(2);
  uint32_t deltaEval = BuiltinEvaluateCalls(5), deltaInit = BuiltinInitCalls(5);
  ASSERT_EQ(Evaluator::Evaluate(inst), 1);
  EXPECT_EQ(BuiltinEvaluateCalls(2), rawEval + 1);

  uint32_t animA1[4] = {img.typeA.Handle()}, animA2[4] = {img.typeA.Handle()};
  uint32_t animB[4] = {img.typeB.Handle()}, animC[4] = {img.typeC.Handle()};
  EXPECT_FALSE(SwitchKind(animA1, animA1, inst));  // the same animation again
  // First switch: kind of A's entry (raw), init and evaluate once.
  EXPECT_TRUE(SwitchKind(nullptr, animA1, inst));
  EXPECT_EQ(BuiltinInitCalls(2), rawInit + 1);
  EXPECT_EQ(BuiltinEvaluateCalls(2), rawEval + 2);
  EXPECT_EQ(Evaluator::SwitchFlags(inst), 2u);
  // Another animation of the same type only runs the init.
  EXPECT_FALSE(SwitchKind(animA1, animA2, inst));
  EXPECT_EQ(BuiltinInitCalls(2), rawInit + 2);
  EXPECT_EQ(BuiltinEvaluateCalls(2), rawEval + 2);
  // Another type switches the kind; the table now holds B first, then A.
  EXPECT_TRUE(SwitchKind(animA2, animB, inst));
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(5));
  EXPECT_EQ(BuiltinInitCalls(5), deltaInit + 1);
  EXPECT_EQ(BuiltinEvaluateCalls(5), deltaEval + 1);
  const uint8_t* table = ObjectInfo::SwitchTable(img.info);
  EXPECT_EQ(Get32(table + 4), img.typeB.Handle());
  EXPECT_EQ(Get32(table + 12), img.typeA.Handle());
  // A type without an entry leaves the instance as it was.
  int32_t result = 0;
  EXPECT_FALSE(SwitchKind(animB, animC, inst, &result));
  EXPECT_EQ(result, kSwitchNoEntry);
  EXPECT_EQ(Evaluator::CurrentPlugin(inst), BuiltinPlugin(5));

  // Unloading unbinds every slot.
  Evaluator::Unload(inst);
  EXPECT_EQ(ParameterValue(inst, 0), nullptr);
  ObjectInfo::Free(inst);
  ASSERT_EQ(linker->Unlink(img.bytes->data()), 1);
}

// Built objects of a given own size, from blocks without a template.
struct Arena64 {
  alignas(16) uint8_t image[256] = {};
  alignas(16) uint8_t objects[2][64] = {};
  int used = 0;
  uint8_t* Object(uint16_t own = 64) {
    uint8_t* blk = image + 64 * used;
    blk[0] = 1;
    Put32(blk + 4 + 8, own);
    Put16(blk + 4 + 12, own);
    uint8_t* at = objects[used++];
    uint8_t* cursor = at;
    EXPECT_EQ(ObjectInfo::Instantiate(QvglCore::DataImage{image, sizeof(image), nullptr}, blk, &cursor), 1);
    return at;
  }
};

TEST_F(Runtimes, UnknownEvaluateWordsAreNotCalled) {
  ASSERT_EQ(Init(), 1);
  // A stand-alone evaluator object: its memory registered as an image would be; here a built object's
  // own part is faked by an information block of 64 bytes.
  Arena64 arena;
  uint8_t* inst = arena.Object();
  Put32(inst + 16, 0x12345678);  // an address-like word
  EXPECT_EQ(Evaluator::Evaluate(inst), kEvalUnknownKind);
  Put32(inst + 16, kPluginWordTag | 200);
  EXPECT_EQ(Evaluator::Evaluate(inst), kEvalUnknownKind);
  Put32(inst + 16, kPluginWordTag | 12);
  EXPECT_EQ(Evaluator::Evaluate(inst), 1);
  // An object too small for the header is never read as an evaluator.
  uint8_t* small = arena.Object(16);
  Put32(small + 16 - 4, 0);
  EXPECT_EQ(Evaluator::Evaluate(small), kEvalUnknownKind);
  EXPECT_EQ(Evaluator::GetExternalVariable(small, 0), nullptr);
  uint32_t anim[1] = {1};
  EXPECT_FALSE(SwitchKind(nullptr, anim, small));
  ObjectInfo::Destroy(inst);
  ObjectInfo::Destroy(small);
}

}  // namespace
