/*
 * Runs vertex, index and ring buffers, stream bindings, draws and shader objects against a
 * scripted device that logs each call it gets. Most tests take a mark in that log, call the
 * library, then count the operations logged since the mark, so a redundant device call fails a
 * test just as a missing one does. Failures are set up through the same script: a lost device, or
 * an error queued for one operation. Slots, the pending indices, the current set and the draw
 * statistics are library-wide, so tests clear the statistics before counting and release what they
 * create.
 */
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"

namespace gfx = host::gfx;

namespace {

// Addresses of blocks already freed, kept for comparison only; they must not be dereferenced.
std::vector<void*> g_freedBlocks;
void record_free(void* p, size_t) {
  g_freedBlocks.push_back(p);
  std::free(p);
}

// Gives each test an open display. A failed ASSERT in SetUp keeps the test body from running, so
// the bodies use display and g_d3dDevice without checking them.
class BuffersTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(MakeSystem());
    display = OpenDisplay(3);
    ASSERT_TRUE(opened);
  }
  PCDisplay* display = nullptr;
};

}  // namespace

TEST_F(BuffersTest, StreamBindingsReachTheDeviceOnlyWhenTheyChange) {
  VertexBuffer* vb = VertexBuffer::Create(256, 16, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ | gfx::FVF_DIFFUSE, true);
  ASSERT_NE(vb, nullptr);
  QVGL::ClearDrawStatistics();
  size_t mark = script.Mark();
  // A new binding returns a positive value and a repeated one 0. Stream 16 below returns 0 as
  // well, so the result does not tell "unchanged" from "refused"; the statistics and the log do.
  EXPECT_GT(QVGL::SetStreamSource(0, vb), 0);
  EXPECT_EQ(QVGL::SetStreamSource(0, vb), 0);
  EXPECT_EQ(QVGL::GetStatStreamChanges(), 1u);
  EXPECT_EQ(script.Count(gfx::Op::SetStreamSource, mark), 1u);
  EXPECT_EQ(QVGL::SetStreamSource(16, vb), 0);  // no such stream

  // A draw from user memory unbinds stream 0: the old buffer must reach the device again.
  g_currentPrimitiveType = gfx::PT_TRIANGLESTRIP;
  const float strip[10 * 4] = {};
  g_d3dDevice->BeginScene();
  // Ten vertices of 16 bytes, the whole of the array. A strip yields two primitives fewer than its
  // vertices, hence 8.
  QVGL::DrawPrimitiveUP(10, strip, 16);
  EXPECT_EQ(QVGL::GetStatPrimitives(), 8u);
  mark = script.Mark();
  QVGL::SetStreamSource(0, vb);
  // The 0u limits the count to calls whose first argument, the stream, is 0.
  EXPECT_EQ(script.Count(gfx::Op::SetStreamSource, 0u, mark), 1u);

  g_currentPrimitiveType = gfx::PT_LINELIST;
  // Seven vertices make three whole lines and the last vertex is left over. The statistics add up
  // since they were cleared: 8 + 3 primitives, 2 draws, 10 + 7 = 17 vertices.
  QVGL::DrawPrimitiveUP(7, strip, 16);
  EXPECT_EQ(QVGL::GetStatPrimitives(), 8u + 3);
  EXPECT_EQ(QVGL::GetStatDrawCalls(), 2u);
  EXPECT_EQ(QVGL::GetStatVertices(), 17u);
  g_d3dDevice->EndScene();
  VertexBuffer::Release(&vb);
  EXPECT_EQ(vb, nullptr);
  EXPECT_EQ(QVGL::GetStreamBinding(0), nullptr);  // a buffer that went is no longer bound
}

TEST_F(BuffersTest, PrimitiveCountsFromTheTable) {
  // Lists round down (7 / 3 gives 2 triangles). A strip of one vertex must give 0, where an
  // unsigned 1 - 2 would wrap to a huge count, and type 9, which has no entry, gives 0 too.
  struct Case {
    uint32_t type, n, primitives;
  } cases[] = {{gfx::PT_POINTLIST, 5, 5},     {gfx::PT_LINELIST, 7, 3},      {gfx::PT_LINESTRIP, 7, 6}, {gfx::PT_TRIANGLELIST, 7, 2},
               {gfx::PT_TRIANGLESTRIP, 10, 8}, {gfx::PT_TRIANGLEFAN, 10, 8}, {gfx::PT_TRIANGLESTRIP, 1, 0}, {9, 10, 0}};
  for (const Case& c : cases) EXPECT_EQ(QVGL::PrimitiveCount(c.type, c.n), c.primitives) << c.type << " " << c.n;
}

TEST_F(BuffersTest, IndexedDrawsSkipALostDeviceAndIndicesApplyOnce) {
  IndexBuffer* ib = IndexBuffer::Create(64, true, gfx::USAGE_WRITEONLY);
  ASSERT_NE(ib, nullptr);
  // Setting only records the buffer and base vertex; ApplyIndices sends them to the device, and a
  // second call with nothing changed sends nothing.
  QVGL::SetPendingIndices(ib);
  QVGL::SetPendingBaseVertex(4);
  size_t mark = script.Mark();
  QVGL::ApplyIndices();
  QVGL::ApplyIndices();
  EXPECT_EQ(script.Count(gfx::Op::SetIndices, mark), 1u);
  // An index buffer released while pending is not bound by the next draw.
  IndexBuffer::Release(&ib);
  EXPECT_EQ(QVGL::GetPendingIndices(), nullptr);
  mark = script.Mark();
  QVGL::ApplyIndices();
  // The release counts as a change: a null buffer is sent, so the device does not keep the old one
  // bound.
  EXPECT_EQ(script.Log()[script.Find(gfx::Op::SetIndices, mark)].args[0], 0u);

  script.LoseDevice(5);
  QVGL::ClearDrawStatistics();
  mark = script.Mark();
  // The error comes back to the caller, but the draw neither reaches the device nor enters the
  // statistics. The draw from user memory below behaves the same.
  EXPECT_EQ(QVGL::DrawIndexedPrimitive(0, 3, 0, 1), gfx::ERR_DEVICELOST);
  EXPECT_EQ(script.Count(gfx::Op::DrawIndexedPrimitive, mark), 0u);
  EXPECT_EQ(QVGL::GetStatDrawCalls(), 0u);
  const uint16_t indices[3] = {0, 1, 2};
  const float vertices[12] = {};
  EXPECT_EQ(QVGL::DrawIndexedPrimitiveUP(0, 3, vertices, 16, 3, indices), gfx::ERR_DEVICELOST);
  EXPECT_EQ(script.Count(gfx::Op::DrawIndexedPrimitiveUP, mark), 0u);
}

TEST_F(BuffersTest, ShadersAndTheTextureFactorAreCached) {
  size_t mark = script.Mark();
  QVGL::SetVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
  QVGL::SetVertexShader(gfx::FVF_XYZ | gfx::FVF_DIFFUSE);
  EXPECT_EQ(script.Count(gfx::Op::SetVertexShader, mark), 1u);
  QVGL::SetTextureFactor(0xFF00FF00u);
  QVGL::SetTextureFactor(0xFF00FF00u);
  EXPECT_EQ(script.Count(gfx::Op::SetRenderState, gfx::RS_TEXTUREFACTOR, mark), 1u);
  QVGL::ClearPixelShader();  // none bound: nothing to do
  EXPECT_EQ(script.Count(gfx::Op::SetPixelShader, mark), 0u);
}

TEST_F(BuffersTest, ARingWrittenThreeTimesAFrameGrowsOnce) {
  // 48 bytes at a stride of 16 are three vertices, so successive slots start at base vertices 0, 3
  // and 6.
  static const uint8_t kSlot[48] = {7};
  RingVertexBuffer* ring = RingVertexBuffer::Create(1, 48, 16, gfx::USAGE_WRITEONLY | gfx::USAGE_DYNAMIC, gfx::FVF_XYZ, kSlot, true,
                                                    false);
  ASSERT_NE(ring, nullptr);
  EXPECT_GE(ring->Slot(), 0);
  for (int frame = 0; frame < 4; ++frame) {
    int32_t bases[3];
    for (int w = 0; w < 3; ++w) {
      uint8_t* p = nullptr;
      bases[w] = ring->Write(kSlot, &p);
      ASSERT_NE(p, nullptr);
      ring->Unlock();
    }
    EXPECT_EQ(bases[0], 0);
    EXPECT_EQ(bases[1], 3);  // three vertices a slot
    EXPECT_EQ(bases[2], 6);
    // The first frame makes the three slots (3 * 48 = 144 bytes) and the later ones reuse them;
    // growth in a later frame would fail here.
    EXPECT_EQ(ring->SlotsMade(), 3) << frame;
    EXPECT_EQ(ring->Length(), 144u);
    // Ending the frame sends the next write back to the first slot; without it the bases would not
    // restart at 0.
    display->EndFrame();
  }
  // Release takes the address of a VertexBuffer pointer, and the address of a RingVertexBuffer
  // pointer does not convert to that. Only holder is nulled, so ring dangles afterwards.
  VertexBuffer* holder = ring;
  VertexBuffer::Release(&holder);
}

TEST_F(BuffersTest, AfterAResetEverySetRefillsItsSlots) {
  static const uint8_t kSlot[32] = {9, 9, 9};
  RingVertexBuffer* ring = RingVertexBuffer::Create(2, 32, 16, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ, kSlot, true, false);
  ASSERT_NE(ring, nullptr);
  // Two writes in each set make two slots per set, the number each set has to refill after the
  // reset.
  for (int set = 0; set < 2; ++set) {
    g_currentSet = set;
    for (int w = 0; w < 2; ++w) {
      uint8_t* p = nullptr;
      ring->Write(kSlot, &p);
      ring->Unlock();
    }
  }
  display->EndFrame();
  script.LoseDevice(0);
  display->EndFrame();  // lost, reset, restored
  // The first write of each set refills every slot that set has made, then hands out its first.
  for (int set = 0; set < 2; ++set) {
    g_currentSet = set;
    const size_t mark = script.Mark();
    uint8_t* p = nullptr;
    ring->Write(kSlot, &p);
    ring->Unlock();
    EXPECT_EQ(script.Count(gfx::Op::LockBuffer, mark), 3u) << set;  // two refills and the caller's
    // The refill happens once per set: the second write locks only the slot it hands out.
    const size_t again = script.Mark();
    ring->Write(kSlot, &p);
    ring->Unlock();
    EXPECT_EQ(script.Count(gfx::Op::LockBuffer, again), 1u) << set;
  }
  // The current set is a global that outlives this test, so it goes back to 0.
  g_currentSet = 0;
  VertexBuffer* holder = ring;
  VertexBuffer::Release(&holder);
}

TEST_F(BuffersTest, The129thWriteOfAFrameDoublesTheTable) {
  static const uint8_t kSlot[16] = {};
  RingVertexBuffer* ring = RingVertexBuffer::Create(1, 16, 16, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ, kSlot, true, false);
  ASSERT_NE(ring, nullptr);
  int32_t base = 0;
  // All 130 writes fall in one frame, so no slot is reused. A slot is one vertex here, which makes
  // the last base 129.
  for (int w = 0; w < 130; ++w) {
    uint8_t* p = nullptr;
    base = ring->Write(kSlot, &p);
    ASSERT_NE(p, nullptr) << w;
    ring->Unlock();
  }
  EXPECT_EQ(base, 129);
  // The table has grown from 128 to 256 entries, while only the 130 slots written have been made.
  EXPECT_EQ(ring->SetCapacity(0), 256);
  EXPECT_EQ(ring->SlotsMade(), 130);
  VertexBuffer* holder = ring;
  VertexBuffer::Release(&holder);
}

TEST_F(BuffersTest, IdenticalVertexShadersShareOneHandle) {
  static const uint32_t kDecl[] = {gfx::vsd_stream(0), gfx::vsd_reg(gfx::VSDE_POSITION, gfx::VSDT_FLOAT3), gfx::VSD_END};
  static const uint32_t kFunction[] = {gfx::vs_version(1, 1), 1, 0x80000000u | 4u << 28 | 0xF0000u,
                                       0x80000000u | 1u << 28 | 0xE40000u, gfx::SHADER_END};
  const size_t mark = script.Mark();
  // Both are built from the same declaration, function and third argument, so the second takes the
  // first's handle and raises the share count to 2. The device shader is deleted only when the
  // last sharer goes.
  auto* a = new VertexShader(kDecl, kFunction, 5);
  auto* b = new VertexShader(kDecl, kFunction, 5);
  EXPECT_EQ(script.Count(gfx::Op::CreateVertexShader, mark), 1u);
  EXPECT_NE(a->Handle(), 0u);
  EXPECT_EQ(a->Handle(), b->Handle());
  EXPECT_EQ(b->Shares(), 2);
  delete a;
  EXPECT_EQ(script.Count(gfx::Op::DeleteVertexShader, mark), 0u);  // still the second's
  EXPECT_EQ(b->Shares(), 1);
  delete b;
  EXPECT_EQ(script.Count(gfx::Op::DeleteVertexShader, mark), 1u);
}

TEST_F(BuffersTest, ShadersComeBackAfterAReset) {
  static const uint32_t kDecl[] = {gfx::vsd_stream(0), gfx::vsd_reg(gfx::VSDE_POSITION, gfx::VSDT_FLOAT3), gfx::VSD_END};
  static const uint32_t kPixel[] = {gfx::ps_version(1, 1), gfx::SHADER_END};
  // What the library's own shaders (those of its render methods) do in a reset, measured first.
  script.LoseDevice(0);
  size_t mark = script.Mark();
  display->EndFrame();
  // Built-in shaders are deleted and made again in every reset, so their number is the baseline
  // for the counts below.
  const size_t ownVertex = script.Count(gfx::Op::CreateVertexShader, mark);
  const size_t ownPixel = script.Count(gfx::Op::CreatePixelShader, mark);
  EXPECT_EQ(script.Count(gfx::Op::DeleteVertexShader, mark), ownVertex);
  auto* a = new VertexShader(kDecl, nullptr, 0);
  auto* b = new VertexShader(kDecl, nullptr, 0);
  auto* p = new PixelShader(kPixel, 2);
  ASSERT_NE(p->Handle(), 0u);
  script.LoseDevice(0);
  mark = script.Mark();
  display->EndFrame();
  // The two vertex shaders share one handle, so the reset deletes and remakes it once: one more
  // than the baseline, not two.
  EXPECT_EQ(script.Count(gfx::Op::DeleteVertexShader, mark), ownVertex + 1);
  EXPECT_EQ(script.Count(gfx::Op::CreateVertexShader, mark), ownVertex + 1);
  EXPECT_EQ(script.Count(gfx::Op::CreatePixelShader, mark), ownPixel + 1);
  // Both sharers must end up with the remade handle, not just the one through which it was made.
  EXPECT_EQ(a->Handle(), b->Handle());
  EXPECT_NE(a->Handle(), 0u);
  EXPECT_NE(p->Handle(), 0u);
  delete p;
  delete b;
  delete a;
}

TEST_F(BuffersTest, ReleasingFromAStreamNeverFreesTheCallersData) {
  void* data = QVGL::Alloc(64, "caller's vertices");
  std::memset(data, 5, 64);
  VertexBuffer* vb = VertexBuffer::CreateWithData(64, 16, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ, data, true);
  ASSERT_NE(vb, nullptr);
  // The second reference keeps the buffer alive after the first release, so its saved data can be
  // examined through other.
  vb->AddRef();
  VertexBuffer* other = vb;
  g_freedBlocks.clear();
  // Hooked only after the buffer is made, so the list holds just what the releases free.
  QVGL::SetFreeHook(record_free);
  VertexBuffer::ReleaseFromStream(&vb, 0);
  EXPECT_EQ(vb, nullptr);
  // Releasing from the stream drops the saved pointer even though the buffer itself lives on.
  EXPECT_EQ(other->SavedData(), nullptr);
  for (void* p : g_freedBlocks) EXPECT_NE(p, data);
  VertexBuffer::ReleaseFromStream(&other, 0);
  // Unhooked before the test frees the block itself, which is the one free of data that is
  // expected.
  QVGL::SetFreeHook(nullptr);
  EXPECT_EQ(static_cast<uint8_t*>(data)[63], 5);  // still the caller's
  QVGL::Free(data, 64);
}

TEST_F(BuffersTest, AFailedLockCopiesNothingAndSaysSo) {
  g_reports.clear();
  QVGL::SetReportHook(keep_report);
  static const uint8_t kData[32] = {1};
  VertexBuffer* vb = VertexBuffer::Create(32, 16, gfx::USAGE_WRITEONLY, gfx::FVF_XYZ, true);
  ASSERT_NE(vb, nullptr);
  // Queued after Create, so the failure falls on the lock made by SetData. It is used up there,
  // and the second SetData succeeds.
  script.Queue(gfx::Op::LockBuffer, gfx::E_FAIL);
  EXPECT_FALSE(vb->SetData(kData, 32));
  EXPECT_EQ(vb->SavedData(), nullptr);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_NE(g_reports.back().find("lock"), std::string::npos);
  EXPECT_TRUE(vb->SetData(kData, 32));
  // The buffer keeps the caller's pointer, not a copy, so the data must outlive its use; kData is
  // static.
  EXPECT_EQ(vb->SavedData(), kData);
  VertexBuffer::Release(&vb);
}

TEST_F(BuffersTest, SlotsAreTakenLowestFirstAndABufferWithoutOneStillWorks) {
  std::vector<VertexBuffer*> buffers;
  // Takes all sixteen slots, 0 to 15. The next buffer is still created, with slot -1.
  for (int i = 0; i < 16; ++i) buffers.push_back(VertexBuffer::Create(16, 16, 0, gfx::FVF_XYZ, true));
  EXPECT_EQ(BufferManager::UsedVertexSlots(), 16);
  VertexBuffer* extra = VertexBuffer::Create(16, 16, 0, gfx::FVF_XYZ, true);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Slot(), -1);
  // Frees slot 3, the only free one, which the next buffer then takes. Release also nulls
  // buffers[3], so the loop at the end passes it a null buffer.
  VertexBuffer::Release(&buffers[3]);
  VertexBuffer* again = VertexBuffer::Create(16, 16, 0, gfx::FVF_XYZ, true);
  EXPECT_EQ(again->Slot(), 3);
  EXPECT_EQ(BufferManager::VertexBufferAt(3), again);
  EXPECT_EQ(BufferManager::VertexBufferAt(99), nullptr);
  EXPECT_NE(BufferManager::TypeRecordAt(3), nullptr);
  VertexBuffer::Release(&extra);
  VertexBuffer::Release(&again);
  for (VertexBuffer*& b : buffers) VertexBuffer::Release(&b);
  EXPECT_EQ(BufferManager::UsedVertexSlots(), 0);
}

TEST_F(BuffersTest, DestroyingTheManagerLeavesHeldBuffersWithoutASlot) {
  VertexBuffer* vb = VertexBuffer::Create(16, 16, 0, gfx::FVF_XYZ, true);
  // The extra reference keeps the buffer readable after the manager is destroyed.
  vb->AddRef();
  BufferManager::Destroy();
  EXPECT_FALSE(BufferManager::IsCreated());
  EXPECT_EQ(vb->Slot(), -1);
  VertexBuffer::Release(&vb);  // no table to touch any more
}
