// Static and CPU-skinned geometry of render methods: the buffers of opcodes 4 (static vertex stream),
// 7 (static index buffer) and 75 (CPU-skinned stream) are made once when the render method is built,
// from data that lies in its object, and kept in geometry records the operations name by index.
//
// Operands (counting from 1 after the header):
//   4:  stream, stride, format, record, -, -, source, vertex count, copies, created flag
//   7:  index size, created flag, record, source, index count
//   75: stream, vertex size, format and flags (0x10: normals), record, -, source, vertex count, copies,
//       created flag, packed-coordinates record (unused: the record holds them), first vertex
// Copies c > 0: the source holds c blocks of count x stride bytes, one per buffer set; c <= 0: one block
// that every set draws.
#include <cmath>
#include <cstring>

#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/display.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/pcode_walk.h"
#include "qvgl/render/rendermethod.h"

using host::gfx::USAGE_DYNAMIC;
using host::gfx::USAGE_WRITEONLY;

using pcodewalk::forEachOperation;
using pcodewalk::isDraw;
using pcodewalk::isGeometry;
using pcodewalk::lengthOf;
using pcodewalk::opcodeOf;
using pcodewalk::releaseRunTime;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

// The record word of a geometry operation.
uint32_t recordWord(uint32_t op) { return op == 7 ? 3 : 4; }

// Every operation of one program (of a checked block), nested ones included, with its slot.
template <typename F>
void forEachInProgram(uint32_t* program, F f) {
  for (uint32_t k = 0; *program != 0; ++k) {
    const uint32_t code = opcodeOf(*program), len = lengthOf(*program);
    const uint32_t slot = k == 0 ? 0 : k - 1;
    if (code >= 64 && code <= 67) {
      for (uint32_t* p = program + 1; p < program + len;) {
        if (*p == 0) {
          ++p;
          continue;
        }
        f(p, slot);
        p += lengthOf(*p);
      }
    } else {
      f(program, slot);
    }
    program += len;
    if (isDraw(code)) break;
  }
}

// The set a draw uses of data with `copies` copies.
uint32_t setOf(int32_t copies) {
  return copies > 0 && g_currentSet > 0 && g_currentSet < copies ? static_cast<uint32_t>(g_currentSet) : 0;
}

uint32_t argbOf(const float* rgba) {
  uint32_t out = 0;
  const int order[4] = {3, 0, 1, 2};
  for (int k = 0; k < 4; ++k) {
    float v = rgba[order[k]];
    if (!(v > 0.0f)) v = 0.0f;
    if (v > 1.0f) v = 1.0f;
    out = (out << 8) | static_cast<uint32_t>(std::lround(v * 255.0f));
  }
  return out;
}

// One vertex lit: the sum of the lights (each colour scaled by max(0, normal . direction) and capped,
// alpha unscaled, the sum capped after each addition), times the vertex colour, plus the ambient colour.
uint32_t litColour(const float* normal, uint32_t colour, const float* lights) {
  float sum[4] = {0, 0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    float d = normal[0] * lights[i] + normal[1] * lights[4 + i] + normal[2] * lights[8 + i];
    if (!(d > 0.0f)) d = 0.0f;
    const float* c = lights + 12 + 4 * i;
    for (int k = 0; k < 3; ++k) sum[k] = std::fmin(1.0f, sum[k] + std::fmin(1.0f, c[k] * d));
    sum[3] = std::fmin(1.0f, sum[3] + c[3]);
  }
  const float vertex[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                           static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                           static_cast<float>(colour >> 24) / 255.0f};
  float out[4];
  for (int k = 0; k < 4; ++k) out[k] = std::fmin(1.0f, sum[k] * vertex[k] + lights[24 + k]);
  return argbOf(out);
}

}  // namespace

struct RenderMethod::GeometryRecord {
  uint32_t opcode;
  int32_t copies;            // as the operation gives it
  uint32_t blocks;           // blocks of data in the source: max(copies, 1)
  uint32_t count;            // vertices or indices
  uint32_t stride;           // bytes per vertex (per index for 7)
  uint32_t format;
  uint8_t* source;           // in the image
  VertexBuffer** buffers;    // 4: one per block
  IndexBuffer* indices;      // 7
  RingVertexBuffer* ring;    // 75
  uint8_t* packed;           // 75: position (and normal and the word after it) of every vertex of every block
  uint32_t entry;            // 16 or 32
};

RenderMethod::GeometryRecord* RenderMethod::RecordOf(const uint32_t* op) const {
  const uint32_t index = op[recordWord(opcodeOf(op[0]))];
  return index < mGeometryCount ? &mGeometryRecords[index] : nullptr;
}

namespace {

// Packs the coordinates skinning reads: 32 bytes of each source vertex with normals, else 16.
void packCoordinates(uint8_t* packed, const uint8_t* source, uint32_t vertices, uint32_t stride, uint32_t entry) {
  for (uint32_t v = 0; v < vertices; ++v) std::memcpy(packed + static_cast<size_t>(v) * entry, source + static_cast<size_t>(v) * stride, entry);
}

}  // namespace

bool RenderMethod::BuildGeometryOp(uint32_t* op, uint32_t kind) {
  const uint32_t code = opcodeOf(op[0]);
  auto fail = [&](const char* why) {
    Refuse(why);
    return false;
  };
  if (!mLoader) return fail("static geometry needs the object it lies in");
  GeometryRecord r = {};
  r.opcode = code;
  uint32_t sourceWord = 0;
  if (code == 4) {
    r.stride = op[2], r.format = op[3], r.count = op[8], r.copies = static_cast<int32_t>(op[9]);
    sourceWord = op[7];
  } else if (code == 7) {
    r.stride = op[1], r.count = op[5], r.copies = 0;
    sourceWord = op[4];
  } else {
    r.stride = op[2], r.format = op[3], r.count = op[7], r.copies = static_cast<int32_t>(op[8]);
    r.entry = (r.format & 0x10) ? 32 : 16;
    sourceWord = op[6];
  }
  r.blocks = r.copies > 0 ? static_cast<uint32_t>(r.copies) : 1;
  size_t available = 0;
  r.source = static_cast<uint8_t*>(mLoader->Target(sourceWord, &available));
  const uint64_t block = static_cast<uint64_t>(r.count) * r.stride;
  if (!r.source || available == SIZE_MAX || block * r.blocks > available || block > 0x7FFFFFFFull)
    return fail("the data of a static stream does not lie in the object");
  const auto bytes = static_cast<uint32_t>(block);
  const bool fixedFunction = kind != 0;
  if (code == 4) {
    r.buffers = static_cast<VertexBuffer**>(QVGL::Alloc(sizeof(VertexBuffer*) * r.blocks, "QVGL::RenderMethod streams"));
    if (!r.buffers) return fail("no memory for a static stream");
    for (uint32_t b = 0; b < r.blocks; ++b) {
      r.buffers[b] = VertexBuffer::CreateWithData(bytes, r.stride, USAGE_WRITEONLY, fixedFunction ? r.format : 0,
                                                  r.source + static_cast<size_t>(b) * bytes, fixedFunction);
      if (!r.buffers[b]) {
        for (uint32_t k = 0; k < b; ++k) VertexBuffer::Release(&r.buffers[k]);
        QVGL::Free(r.buffers, sizeof(VertexBuffer*) * r.blocks);
        return fail("a static vertex buffer could not be made");
      }
    }
  } else if (code == 7) {
    r.indices = IndexBuffer::CreateWithData(bytes, r.source, USAGE_WRITEONLY, fixedFunction);
    if (!r.indices) return fail("a static index buffer could not be made");
  } else {
    r.ring = RingVertexBuffer::Create(static_cast<int>(r.blocks), bytes, r.stride, USAGE_WRITEONLY | USAGE_DYNAMIC,
                                      fixedFunction ? r.format : 0, r.source, fixedFunction, false);
    r.packed = static_cast<uint8_t*>(QVGL::Alloc(static_cast<size_t>(r.entry) * r.count * r.blocks,
                                                 r.entry == 32 ? "QVGL -- Duplicate coordinate/normals buffer"
                                                               : "QVGL -- Duplicate coordinate buffer"));
    if (!r.ring || !r.packed) {
      VertexBuffer* ring = r.ring;
      if (ring) VertexBuffer::Release(&ring);
      QVGL::Free(r.packed, static_cast<size_t>(r.entry) * r.count * r.blocks);
      return fail("a skinned stream's buffers could not be made");
    }
    for (uint32_t b = 0; b < r.blocks; ++b)
      packCoordinates(r.packed + static_cast<size_t>(b) * r.entry * r.count, r.source + static_cast<size_t>(b) * bytes,
                      r.count, r.stride, r.entry);
  }
  if (mGeometryCount == mGeometryCapacity) {
    const uint32_t capacity = mGeometryCapacity ? mGeometryCapacity * 2 : 4;
    auto* grown = static_cast<GeometryRecord*>(QVGL::Alloc(sizeof(GeometryRecord) * capacity, "QVGL::RenderMethod geometry"));
    if (!grown) {
      if (r.buffers) {
        for (uint32_t b = 0; b < r.blocks; ++b) VertexBuffer::Release(&r.buffers[b]);
        QVGL::Free(r.buffers, sizeof(VertexBuffer*) * r.blocks);
      }
      if (r.indices) IndexBuffer::Release(&r.indices);
      if (r.ring) {
        VertexBuffer* ring = r.ring;
        VertexBuffer::Release(&ring);
        QVGL::Free(r.packed, static_cast<size_t>(r.entry) * r.count * r.blocks);
      }
      return fail("no memory for geometry records");
    }
    if (mGeometryCount) std::memcpy(grown, mGeometryRecords, sizeof(GeometryRecord) * mGeometryCount);
    QVGL::Free(mGeometryRecords, sizeof(GeometryRecord) * mGeometryCapacity);
    mGeometryRecords = grown;
    mGeometryCapacity = capacity;
  }
  mGeometryRecords[mGeometryCount] = r;
  op[recordWord(code)] = mGeometryCount++;
  op[code == 7 ? 2 : code == 4 ? 10 : 9] = 1;  // created here
  return true;
}

bool RenderMethod::ShareGeometryOps(uint32_t* program, uint32_t* first) {
  // The n-th geometry operation of an opcode takes the record of the n-th of the first program.
  bool ok = true;
  const uint32_t kind = program[1];
  forEachInProgram(program, [&](uint32_t* op, uint32_t) {
    const uint32_t code = opcodeOf(op[0]);
    if (!ok || !isGeometry(code)) return;
    uint32_t nth = 0;
    forEachInProgram(program, [&](uint32_t* other, uint32_t) {
      if (other < op && opcodeOf(other[0]) == code) ++nth;
    });
    uint32_t* match = nullptr;
    forEachInProgram(first, [&](uint32_t* other, uint32_t) {
      if (!match && opcodeOf(other[0]) == code && nth-- == 0) match = other;
    });
    if (match && match[recordWord(code)] < mGeometryCount) {
      op[recordWord(code)] = match[recordWord(code)];
      op[code == 7 ? 2 : code == 4 ? 10 : 9] = 0;
    } else {
      ok = BuildGeometryOp(op, kind);
    }
  });
  return ok;
}

bool RenderMethod::BuildGeometryRecords() {
  if (mNoGeometry || mRefused || !mProgramTable || !mPcode) return true;
  // Fresh run-time words first: a copy starts with its parent's.
  forEachOperation(mPcode, mPcodeWords, [](uint32_t* op) {
    const uint32_t code = opcodeOf(op[0]);
    if (isGeometry(code)) op[recordWord(code)] = kNone;
  });
  uint32_t* first = nullptr;
  for (uint32_t i = 0; i < mProgramCount; ++i) {
    uint32_t* program = mProgramTable[i];
    if (!program || program == first) continue;
    bool ok = true;
    if (!first) {
      first = program;
      const uint32_t kind = program[1];
      forEachInProgram(program, [&](uint32_t* op, uint32_t) {
        if (ok && isGeometry(opcodeOf(op[0])) && op[recordWord(opcodeOf(op[0]))] == kNone) ok = BuildGeometryOp(op, kind);
      });
    } else {
      bool done = false;
      for (uint32_t j = 0; j < i && !done; ++j) done = mProgramTable[j] == program;
      if (!done) ok = ShareGeometryOps(program, first);
    }
    if (!ok) return false;
  }
  return true;
}

void RenderMethod::ReleaseGeometry() {
  // The dynamic buffers the programs made at draw time.
  if (mPcode) forEachOperation(mPcode, mPcodeWords, releaseRunTime);
  for (uint32_t i = 0; i < mGeometryCount; ++i) {
    GeometryRecord& r = mGeometryRecords[i];
    if (r.buffers) {
      for (uint32_t b = 0; b < r.blocks; ++b) VertexBuffer::ReleaseFromStream(&r.buffers[b], 0);
      QVGL::Free(r.buffers, sizeof(VertexBuffer*) * r.blocks);
    }
    if (r.indices) IndexBuffer::Release(&r.indices);
    if (r.ring) {
      VertexBuffer* ring = r.ring;
      VertexBuffer::ReleaseFromStream(&ring, 0);
      QVGL::Free(r.packed, static_cast<size_t>(r.entry) * r.count * r.blocks);
    }
  }
  QVGL::Free(mGeometryRecords, sizeof(GeometryRecord) * mGeometryCapacity);
  mGeometryRecords = nullptr;
  mGeometryCount = mGeometryCapacity = 0;
  if (mPcode)
    forEachOperation(mPcode, mPcodeWords, [](uint32_t* op) {
      const uint32_t code = opcodeOf(op[0]);
      if (isGeometry(code)) op[recordWord(code)] = kNone;
    });
}

// --- Draw time ---------------------------------------------------------------------------------------

void RenderMethod::BindStaticStream(const uint32_t* op) {
  GeometryRecord* r = RecordOf(op);
  if (!r || r->opcode != 4) return;
  QVGL::SetStreamSource(op[1], r->buffers[setOf(r->copies)]);
  QVGL::SetPendingBaseVertex(0);
}

void RenderMethod::BindStaticIndices(const uint32_t* op) {
  GeometryRecord* r = RecordOf(op);
  if (r && r->opcode == 7) QVGL::SetPendingIndices(r->indices);
}

void RenderMethod::SkinStream(uint32_t* op, const float (*palette)[16], uint32_t entries, bool normals) {
  GeometryRecord* r = RecordOf(op);
  if (!r || r->opcode != 75) return;
  const uint32_t set = setOf(r->copies);
  const uint8_t* source = r->source + static_cast<size_t>(set) * r->count * r->stride;
  uint8_t* out = nullptr;
  const int32_t first = r->ring->Write(source, &out);
  if (first < 0 || !out) return;
  const uint8_t* packed = r->packed + static_cast<size_t>(set) * r->count * r->entry;
  const bool withNormals = normals && r->entry == 32;
  for (uint32_t v = 0; v < r->count; ++v, packed += r->entry, out += r->stride) {
    float p[4];
    uint32_t bone;
    std::memcpy(p, packed, 12);
    std::memcpy(&bone, packed + 12, 4);
    // A bone past the palette leaves the vertex as the source gives it.
    if (bone >= entries) continue;
    // The palette's entries are row-vector matrices (the set-up transposed the shader-layout sources
    // back), translation in the fourth row: the vertex is the row (x, y, z, 1) times the matrix. Read
    // the other way a turned joint turned its vertices backwards and dropped their offset from it.
    const float* m = palette[bone];
    float q[3];
    for (int k = 0; k < 3; ++k) q[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
    std::memcpy(out, q, 12);
    if (!withNormals) continue;
    float n[3], t[3];
    std::memcpy(n, packed + 16, 12);
    for (int k = 0; k < 3; ++k) t[k] = n[0] * m[k] + n[1] * m[4 + k] + n[2] * m[8 + k];
    std::memcpy(out + 16, t, 12);
    std::memcpy(out + 28, packed + 28, 4);
  }
  r->ring->Unlock();
  op[11] = static_cast<uint32_t>(first);
  QVGL::SetPendingBaseVertex(static_cast<uint32_t>(first));
  QVGL::SetStreamSource(op[1], r->ring);
}

// --- Changed vertex data and lighting ------------------------------------------------------------------

template <typename F>
void RenderMethod::ForEachDrawnOperation(const GeoPrim& geoprim, F f) {
  if (mRefused || !mProgramTable) return;
  uint32_t programs = 1;
  if (mTechniqueVariable >= 0 && static_cast<uint32_t>(mTechniqueVariable) < geoprim.slotCount) {
    const GeoPrimSlot& t = geoprim.slots[mTechniqueVariable];
    if (t.data && (t.bytes == SIZE_MAX || t.bytes >= 4)) {
      int16_t v;
      std::memcpy(&v, static_cast<const uint8_t*>(t.data) + 2, 2);
      programs = v < 0 ? 0 : 1u + static_cast<uint32_t>(v);
    }
  }
  if (programs > mProgramCount) programs = mProgramCount;
  for (uint32_t i = 0; i < programs; ++i) {
    uint32_t* program = mProgramTable[i];
    if (!program) continue;
    bool seen = false;
    for (uint32_t j = 0; j < i && !seen; ++j) seen = mProgramTable[j] == program;
    if (!seen) forEachInProgram(program, f);
  }
}

void RenderMethod::UploadChangedGeometry(const GeoPrim& geoprim) {
  if (!mGeometryCount) return;
  ForEachDrawnOperation(geoprim, [&](uint32_t* op, uint32_t slot) {
    const uint32_t code = opcodeOf(op[0]);
    if (code != 4 && code != 75) return;
    GeometryRecord* r = RecordOf(op);
    if (!r || r->opcode != code) return;
    const uint32_t set = setOf(r->copies);
    const uint32_t bytes = r->count * r->stride;
    if (code == 4) {
      // The variable's data: the blocks, then one dirty word per block.
      if (slot >= geoprim.slotCount) return;
      const GeoPrimSlot& s = geoprim.slots[slot];
      const uint64_t need = static_cast<uint64_t>(bytes) * r->blocks + 4ull * r->blocks;
      if (!s.data || (s.bytes != SIZE_MAX && s.bytes < need)) return;
      auto* data = static_cast<uint8_t*>(const_cast<void*>(s.data));
      uint8_t* dirty = data + static_cast<size_t>(bytes) * r->blocks + 4 * set;
      uint32_t flags;
      std::memcpy(&flags, dirty, 4);
      if (!(flags & 1u)) return;
      r->buffers[set]->SetData(data + static_cast<size_t>(set) * bytes, bytes);
      flags &= ~1u;
      std::memcpy(dirty, &flags, 4);
    } else {
      packCoordinates(r->packed + static_cast<size_t>(set) * r->count * r->entry,
                      r->source + static_cast<size_t>(set) * bytes, r->count, r->stride, r->entry);
      r->ring->MarkDirty(static_cast<int>(set));
    }
  });
}

bool RenderMethod::LightStreams(const GeoPrim& geoprim, const float* lights) {
  bool ok = true;
  ForEachDrawnOperation(geoprim, [&](uint32_t* op, uint32_t) {
    const uint32_t code = opcodeOf(op[0]);
    if (!ok || (code != 4 && code != 75)) return;
    GeometryRecord* r = RecordOf(op);
    if (!r || r->opcode != code) return;
    if ((r->format & 0x50) != 0x50) {
      ok = false;
      return;
    }
    // Normal and colour after a position of three floats, or of four with 4 in the format.
    const bool lit = (r->format & 0x2) != 0;
    const uint32_t normalAt = (r->format & 0x4) ? 16 : 12, colourAt = normalAt + 12;
    const uint32_t set = setOf(r->copies);
    const uint32_t bytes = r->count * r->stride;
    const uint8_t* source = r->source + static_cast<size_t>(set) * bytes;
    if (code == 4) {
      uint8_t* out = nullptr;
      VertexBuffer* b = r->buffers[set];
      if (host::gfx::failed(b->Lock(0, bytes, &out, 0)) || !out) return;
      std::memcpy(out, source, bytes);
      if (lit && colourAt + 4 <= r->stride)
        for (uint32_t v = 0; v < r->count; ++v) {
          float n[3];
          uint32_t colour;
          std::memcpy(n, source + static_cast<size_t>(v) * r->stride + normalAt, 12);
          std::memcpy(&colour, source + static_cast<size_t>(v) * r->stride + colourAt, 4);
          colour = litColour(n, colour, lights);
          std::memcpy(out + static_cast<size_t>(v) * r->stride + colourAt, &colour, 4);
        }
      b->Unlock();
    } else {
      // Skinning copies the word after the normal from the packed coordinates: the colours are lit
      // there, from the source's, so lighting twice does not darken them twice.
      uint8_t* packed = r->packed + static_cast<size_t>(set) * r->count * r->entry;
      packCoordinates(packed, source, r->count, r->stride, r->entry);
      if (lit && r->entry == 32)
        for (uint32_t v = 0; v < r->count; ++v) {
          float n[3];
          uint32_t colour;
          std::memcpy(n, packed + static_cast<size_t>(v) * 32 + 16, 12);
          std::memcpy(&colour, packed + static_cast<size_t>(v) * 32 + 28, 4);
          colour = litColour(n, colour, lights);
          std::memcpy(packed + static_cast<size_t>(v) * 32 + 28, &colour, 4);
        }
    }
  });
  return ok;
}
