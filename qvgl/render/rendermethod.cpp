/*
 * Validates, prepares and releases render methods: blocks of Pcode operations with the effect and
 * variable names they work on. Construct makes or borrows the effect, checks the block and builds
 * a table from effect slots to programs inside it. Static records wait in a list for
 * PrepareStatics, while loaded ones are constructed as soon as their fields are read. A copy
 * shares its parent's effect but has its own Pcode, because run-time buffer numbers are written
 * into the block; if the parent has no effect yet, the copy waits in a pending list. A refused
 * record stays alive with an empty program table.
 */
#include "qvgl/render/rendermethod.h"

#include <cstdio>
#include <cstring>

#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/effect.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/le.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/pcode_walk.h"
#include "qvgl/render/system.h"

using pcodewalk::forEachOperation;
using pcodewalk::isDraw;
using pcodewalk::lengthOf;
using pcodewalk::opcodeOf;
using pcodewalk::releaseRunTime;

namespace {

// The static and the pending list both link through mLink, so a record may be in only one of them
// at a time. The list of all records has its own pair of links.
RenderMethod* g_staticRenderMethods = nullptr;
RenderMethod* g_pendingRenderMethodCopies = nullptr;
RenderMethod* g_allRenderMethods = nullptr;


// The fewest words (header included) each opcode needs; 0 for the ones this build refuses.
uint32_t minimumLength(uint32_t op) {
  // Validate tests these lengths before it reads operands, so each must cover the highest word
  // read: 28 reads word 3 and needs 4 words, 76 reads word 10 and needs 12. Raise the minimum when
  // a check starts to read further.
  switch (op) {
    case 2: case 30: case 31: case 46: case 72: case 73: case 9: case 32: case 19: case 20: case 21: case 37:
    case 38: case 39: case 50:
      return 3;
    case 5: case 76: return 12;
    case 8: return 10;
    case 12: case 35: case 70: case 71: case 77: return 2;
    case 28: return 4;
    case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: case 59: case 60: case 61: case 62:
      return 2;
    case 69: return 2;
    case 4: return 11;
    case 7: return 6;
    case 75: return 12;
    default: return 1;
  }
}

// Operations that read the variable under the cursor.
bool readsCursor(uint32_t op) {
  switch (op) {
    case 2: case 30: case 31: case 46: case 4: case 5: case 8: case 9: case 32: case 10: case 33: case 12: case 35:
    case 19: case 20: case 21: case 22: case 23: case 24: case 37: case 38: case 39: case 40: case 41: case 42:
    case 28: case 70: case 71: case 72: case 73:
      return true;
    default: return false;
  }
}

// The variable an operand names, for the operations that name one; -1 for the others.
int namedVariable(const uint32_t* op) {
  // Opcode 76 keeps the variable in word 10, the others in word 1. A negative operand also comes
  // back negative, so callers must look at the opcode before they take that as naming none.
  const uint32_t code = opcodeOf(op[0]);
  if (code == 76) return static_cast<int32_t>(op[10]);
  if (code == 50 || code == 77 || (code >= 51 && code <= 62)) return static_cast<int32_t>(op[1]);
  return -1;
}

// The operands of a static or skinned geometry operation that the build trusts; null when sound.
const char* badGeometry(const uint32_t* o) {
  // The text returned is a fragment that Validate puts after "bad ".
  const uint32_t code = opcodeOf(o[0]);
  auto copiesOk = [](uint32_t word) {
    // Read as signed, so 0xFFFFFFFF is -1 and passes, while 65 does not.
    const auto c = static_cast<int32_t>(word);
    return c >= -64 && c <= 64;
  };
  if (code == 4) {
    if (o[1] >= 16 || o[2] == 0 || o[2] > 0xFFFF || o[8] == 0 || o[8] > 0x100000 || !copiesOk(o[9]))
      return "stream, stride, vertex count or copies of a static stream";
  } else if (code == 7) {
    if (o[1] != 2 || o[5] == 0 || o[5] > 0x1000000) return "index size or count of a static index buffer";
  } else if (code == 75) {
    const uint32_t least = (o[3] & 0x10) ? 32 : 16;
    if (o[1] >= 16 || o[2] < least || o[2] > 0xFFFF || o[7] == 0 || o[7] > 0x100000 || !copiesOk(o[8]))
      return "stream, vertex size, vertex count or copies of a skinned stream";
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Validation

bool RenderMethod::Validate(const uint32_t* block, uint32_t words, uint32_t variables, uint32_t maxConstants,
                            char* error, size_t errorSize) {
  // Passes two unsigned values to whatever format it gets, so each format needs two %u; messages
  // with one useful number pass 0 for the other.
  auto fail = [&](const char* format, uint32_t a, uint32_t b) {
    if (error && errorSize) snprintf(error, errorSize, format, a, b);
    return false;
  };
  // A record without Pcode is valid: it has no programs to check.
  if (!block) return true;
  uint32_t pos = 0;
  while (true) {
    // A program, or the block's end.
    if (pos >= words) return fail("the block has no end (%u words, %u)", words, 0);
    // A zero word where a program would begin ends the block. As each draw is followed by a zero
    // of its own, a block with programs ends in two zeros.
    if (block[pos] == 0) return true;
    if (opcodeOf(block[pos]) != 69) return fail("program at word %u does not begin with opcode 69 (%u)", pos, 0);
    uint32_t k = 0;
    bool ended = false;
    while (!ended) {
      if (pos >= words) return fail("program runs past the block at word %u (%u)", pos, 0);
      const uint32_t header = block[pos];
      if (header == 0) return fail("program ends at word %u without a draw (%u)", pos, 0);
      const uint32_t op = opcodeOf(header), len = lengthOf(header);
      if (op >= kOpcodes) return fail("opcode %u at word %u", op, pos);
      const uint32_t need = minimumLength(op);
      if (need == 0) return fail("opcode %u at word %u is not supported", op, pos);
      // Compared with the words left, not as pos + len, which could wrap round. pos is below words
      // here, so the subtraction cannot go negative.
      if (len < need || len > words - pos) return fail("operation at word %u has a bad length %u", pos, len);
      const uint32_t* o = block + pos;
      // The slot follows from the operation's place in the program: the opening 69 and the
      // operation after it have slot 0, the third operation slot 1, and so on. ObjectUse counts
      // the same way and must stay in step.
      const uint32_t slot = k == 0 ? 0 : k - 1;
      if (readsCursor(op) && slot >= variables) return fail("operation at word %u reads slot %u past the names", pos, slot);
      const int named = namedVariable(o);
      if (named >= 0 || (named < 0 && (op == 50 || op == 77 || op == 76 || (op >= 51 && op <= 62))))
        if (named < 0 || static_cast<uint32_t>(named) >= variables)
          return fail("operation at word %u names variable %u past the names", pos, static_cast<uint32_t>(named));
      switch (op) {
        case 2: case 30: case 31: case 46: case 19: case 20: case 21: case 37: case 38: case 39:
          // o[2] / 4 is the number of registers. With 96 registers and a start of 90, an o[2] of
          // 24 needs 6 and fits, while 28 needs 7 and is refused. The first test keeps the
          // subtraction from wrapping.
          if (o[1] >= maxConstants || o[2] / 4 > maxConstants - o[1])
            return fail("constants at word %u reach past the %u registers", pos, maxConstants);
          break;
        case 12: case 35:
          // A matrix takes four registers, so with 96 of them the last start allowed is 92.
          if (o[1] >= maxConstants || maxConstants - o[1] < 4)
            return fail("matrix at word %u reaches past the %u registers", pos, maxConstants);
          break;
        case 70: case 71:
          // Eight registers are allowed for pixel-shader constants, as the next case shows, so a
          // matrix of four can start at 4 at the latest.
          if (o[1] > 4) return fail("pixel-shader matrix at word %u register %u", pos, o[1]);
          break;
        case 72: case 73:
          if (o[1] >= 8 || o[2] / 4 > 8 - o[1]) return fail("pixel-shader constants at word %u register %u", pos, o[1]);
          break;
        case 9: case 32:
          if (o[1] >= 8) return fail("texture binding at word %u names stage %u", pos, o[1]);
          break;
        case 5: case 76:
          if (o[1] >= 16) return fail("stream at word %u is %u", pos, o[1]);
          if (o[2] == 0 || o[2] > 0xFFFF) return fail("stride at word %u is %u", pos, o[2]);
          break;
        case 8:
          if (o[1] != 2) return fail("index size at word %u is %u (16-bit indices only)", pos, o[1]);
          break;
        case 4: case 7: case 75:
          if (const char* why = badGeometry(o)) {
            if (error && errorSize) snprintf(error, errorSize, "operation at word %u: bad %s", pos, why);
            return false;
          }
          break;
        case 28:
          // Added in 64 bits, so that three large counts cannot wrap to a small sum and pass.
          if (static_cast<uint64_t>(o[1]) + o[2] + o[3] > kMaxPaletteMatrices)
            return fail("skinning groups at word %u exceed %u matrices", pos, kMaxPaletteMatrices);
          break;
        case 64: case 65: case 66: case 67: {
          // Sub-programs: operations up to a 68 or a zero word each, all inside the block.
          uint32_t p = pos + 1;
          while (p < pos + len) {
            if (block[p] == 0) { ++p; continue; }
            const uint32_t sop = opcodeOf(block[p]), slen = lengthOf(block[p]);
            // Draws and program starts are refused inside a sub-program, so one level of nesting
            // is all the walks have to handle. The operations in it share the slot of the draw
            // that encloses them.
            if (sop >= kOpcodes || isDraw(sop) || sop == 69) return fail("sub-program at word %u has opcode %u", p, sop);
            const uint32_t sneed = minimumLength(sop);
            if (sneed == 0) return fail("opcode %u at word %u is not supported", sop, p);
            if (slen < sneed || slen > pos + len - p) return fail("sub-program operation at word %u has length %u", p, slen);
            if (readsCursor(sop) && slot >= variables) return fail("sub-program at word %u reads slot %u", p, slot);
            const int sn = namedVariable(block + p);
            if ((sop == 50 || sop == 77 || sop == 76 || (sop >= 51 && sop <= 62)) &&
                (sn < 0 || static_cast<uint32_t>(sn) >= variables))
              return fail("sub-program at word %u names variable %u", p, static_cast<uint32_t>(sn));
            if ((sop == 5 || sop == 76) && (block[p + 1] >= 16 || block[p + 2] == 0 || block[p + 2] > 0xFFFF))
              return fail("sub-program stream at word %u (%u)", p, block[p + 1]);
            if (badGeometry(block + p)) return fail("sub-program geometry at word %u (%u)", p, sop);
            p += slen;
          }
          break;
        }
        default: break;
      }
      pos += len;
      ++k;
      if (isDraw(op)) {
        // FindProgram and ObjectUse step over this word to reach the next program, so it must be
        // there.
        if (pos >= words || block[pos] != 0) return fail("draw at word %u is not followed by a zero word (%u)", pos, 0);
        ++pos;
        ended = true;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Records

void* RenderMethod::operator new(size_t size) noexcept { return QVGL::Alloc(size, "QVGL::RenderMethod"); }
void RenderMethod::operator delete(void* block, size_t size) noexcept { QVGL::Free(block, size); }

RenderMethod::RenderMethod(uint32_t* pcode, uint32_t pcodeWords, const void* effectDescription, size_t effectBytes,
                           const char* const* variableNames, int noGeometry, const char* name)
    : mPcode(pcode), mPcodeWords(pcodeWords), mEffectDescription(effectDescription), mEffectBytes(effectBytes),
      mVariableNames(variableNames), mNoGeometry(noGeometry), mStatic(true), mName(name ? name : "") {
  if (mVariableNames)
    while (mVariableNames[mVariableCount]) ++mVariableCount;
  // Only linked in here. The effect and the program table are made later, when PrepareStatics
  // calls Construct.
  mLink = g_staticRenderMethods;
  g_staticRenderMethods = this;
  Enlist();
}

void RenderMethod::Enlist() {
  mAllNext = g_allRenderMethods;
  if (mAllNext) mAllNext->mAllPrev = this;
  g_allRenderMethods = this;
}

RenderMethod::RenderMethod(RenderMethod* parent) : mIsCopy(true), mParent(parent) {
  Enlist();
  if (parent) mName = parent->mName;
  // The program table is sized by the effect's slots, so a copy can be completed only once its
  // parent has an effect.
  if (parent && parent->mEffect) {
    CopyFromParent();
  } else {
    mLink = g_pendingRenderMethodCopies;
    g_pendingRenderMethodCopies = this;
  }
}

RenderMethod::~RenderMethod() {
  // Out of whichever list holds it.
  for (RenderMethod** p : {&g_staticRenderMethods, &g_pendingRenderMethodCopies})
    for (RenderMethod** q = p; *q; q = &(*q)->mLink)
      if (*q == this) {
        *q = mLink;
        break;
      }
  // Without a previous record this one is either the head or was never enlisted; the second test
  // leaves the list alone in the latter case.
  if (mAllPrev) mAllPrev->mAllNext = mAllNext;
  else if (g_allRenderMethods == this) g_allRenderMethods = mAllNext;
  if (mAllNext) mAllNext->mAllPrev = mAllPrev;
  if (mIsCopy) ReleaseCopy();
  else Destroy();
  // Only ConstructLoaded makes this array. Copies borrow the pointer through mVariableNames and
  // leave mOwnNames null, so it is freed once.
  if (mOwnNames) QVGL::Free(mOwnNames, sizeof(const char*) * (mVariableCount + 1));
}

RenderMethod* RenderMethod::FirstStatic() { return g_staticRenderMethods; }

bool RenderMethod::IsLive(const void* address) {
  if (!address) return false;
  // Compares addresses and does not read through the one given, so a pointer to a deleted record
  // may be asked about. If a newer record has taken the same address, the answer is true.
  for (RenderMethod* r = g_allRenderMethods; r; r = r->mAllNext)
    if (r == address) return true;
  return false;
}

uint32_t* RenderMethod::GetProgram(uint32_t slot) const {
  return mProgramTable && slot < mProgramCount ? mProgramTable[slot] : nullptr;
}

void RenderMethod::Refuse(const char* why) {
  // Only the first reason is reported; later ones would repeat the outcome.
  if (!mRefused)
    QVGL::ReportError(0, "RenderMethod '%s' -- ERROR: %s; it draws nothing.\n", mName, why);
  mRefused = true;
}

bool RenderMethod::Check() {
  if (mRefused) return false;
  DeviceInfo* info = QVGL::GetDeviceInfo();
  // At least 96 registers are assumed, also when there is no device information or it gives a
  // lower number.
  uint32_t maxConstants = info ? info->caps.MaxVertexShaderConst : 96;
  if (maxConstants < 96) maxConstants = 96;
  char error[160] = "";
  if (!Validate(mPcode, mPcodeWords, mVariableCount, maxConstants, error, sizeof(error))) {
    Refuse(error);
    return false;
  }
  // The record builds no geometry when mNoGeometry is set, so an operation that draws from such a
  // record is refused, in sub-programs too.
  if (mNoGeometry && mPcode) {
    bool geometry = false;
    forEachOperation(mPcode, mPcodeWords, [&](uint32_t* op) {
      const uint32_t code = opcodeOf(op[0]);
      geometry |= pcodewalk::isGeometry(code);
    });
    if (geometry) {
      Refuse("it draws static geometry but builds none");
      return false;
    }
  }
  return true;
}

uint32_t* RenderMethod::FindProgram(int n, uint32_t* block, uint32_t words) {
  if (!block || n < 0) return nullptr;
  uint32_t pos = 0;
  int counted = 0;
  // Passes n draws, each with the zero word behind it, to reach program n; for n = 0 the block's
  // first word is taken as it is.
  while (counted < n) {
    if (pos >= words) return nullptr;
    const uint32_t w = block[pos];
    if (w == 0) {
      ++pos;
      if (pos < words && block[pos] == 0) return nullptr;  // the block's end
      continue;
    }
    // A length of zero counts as one word, so the walk always moves on.
    const uint32_t len = lengthOf(w) ? lengthOf(w) : 1;
    pos += len;
    if (isDraw(opcodeOf(w))) {
      if (pos < words) pos += block[pos] == 0 ? 1 : (lengthOf(block[pos]) ? lengthOf(block[pos]) : 1);
      ++counted;
    }
  }
  // Landing on a zero word or past the block means that there is no program n.
  return pos < words && block[pos] != 0 ? block + pos : nullptr;
}

uint32_t RenderMethod::ObjectUse(uint32_t variable) const {
  // The walk below uses lengths without testing them for zero, which would hang it, so it relies
  // on Validate having passed: call this after Construct.
  if (mRefused || !mPcode) return 0;
  uint32_t use = 0;
  auto note = [&](const uint32_t* op, uint32_t slot) {
    if (slot != variable) return;
    const uint32_t code = opcodeOf(op[0]);
    // A texture operation whose word 2 is not zero adds kUsePerSet to kUseTexture. Bits gather
    // over all programs, whichever ones the effect selected.
    if (code == 9 || code == 32) use |= kUseTexture | (op[2] != 0 ? kUsePerSet : 0u);
    else if (code == 10 || code == 33) use |= kUseState;
  };
  // The block was checked whole: programs of operations, each ending with a draw and a zero word.
  uint32_t pos = 0;
  while (pos < mPcodeWords && mPcode[pos] != 0) {
    for (uint32_t k = 0; pos < mPcodeWords && mPcode[pos] != 0; ++k) {
      const uint32_t* op = mPcode + pos;
      const uint32_t code = opcodeOf(op[0]), len = lengthOf(op[0]);
      const uint32_t slot = k == 0 ? 0 : k - 1;
      note(op, slot);
      if (code >= 64 && code <= 67)
        for (uint32_t p = pos + 1; p < pos + len;) {
          if (mPcode[p] == 0) {
            ++p;
            continue;
          }
          note(mPcode + p, slot);
          p += lengthOf(mPcode[p]);
        }
      pos += len;
    }
    ++pos;  // the program's zero word
  }
  return use;
}

uint32_t RenderMethod::SelectProcessorVariant(uint32_t opcode) {
  // Every form computes the same palette with the generic code; only the SSE form is ever chosen.
  if (QVGL::HasSSE()) {
    // The chosen opcodes are not cases themselves, so applying this to a block already rewritten,
    // such as a copy's, changes nothing.
    switch (opcode) {
      case 19: return 20;
      case 22: return 23;
      case 37: return 38;
      case 40: return 41;
      default: break;
    }
  }
  return opcode;
}

void RenderMethod::BuildProgramTable(DynamicLoader*) {
  const uint32_t n = mEffect ? mEffect->GetSlotCount() : 0;
  // One entry more than the slots, so the size is not zero for an effect without slots. Destroy
  // and ReleaseCopy free the same n + 1 entries.
  mProgramTable = static_cast<uint32_t**>(QVGL::Alloc(sizeof(uint32_t*) * (n + 1), "Pcode to Use"));
  if (!mProgramTable) return;
  mProgramCount = n;
  for (uint32_t i = 0; i <= n; ++i) mProgramTable[i] = nullptr;
  // A refused record keeps a table of nulls, so GetProgram returns null for each slot.
  if (!mPcode || mRefused) return;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t t = mEffect->GetSelectedIndex(i);
    if (t < 0 || mProgramTable[i]) continue;
    // The effect's selected index for a slot is the program's position in the block, counted from
    // 0.
    mProgramTable[i] = FindProgram(t, mPcode, mPcodeWords);
    if (!mProgramTable[i]) continue;
    // The processor's palette forms.
    uint32_t* p = mProgramTable[i];
    for (uint32_t* end = mPcode + mPcodeWords; p < end && *p;) {
      const uint32_t op = opcodeOf(*p);
      const uint32_t chosen = SelectProcessorVariant(op);
      // Written into the block itself with the length unchanged, so the operations behind it stay
      // where they are. Slots that share a program find it already rewritten.
      if (chosen != op) *p = (chosen << 16) | lengthOf(*p);
      const bool draw = isDraw(op);
      p += lengthOf(*p);
      if (draw) break;
    }
  }
  BuildGeometryRecords();
}

int RenderMethod::Construct(DynamicLoader* loader) {
  mLoader = loader;
  // The effect is borrowed from the parent and, if need be, made there first, so that it stays the
  // parent's to delete.
  if (mParent && !mNoGeometry) {
    if (!mParent->mEffect && mParent->mEffectDescription)
      mParent->mEffect = QVGL::New<ETTObject>("ETTObject", mParent->mEffectDescription, mParent->mEffectBytes);
    mEffect = mParent->mEffect;
  } else if (!mEffect && mEffectDescription) {
    mEffect = QVGL::New<ETTObject>("ETTObject", mEffectDescription, mEffectBytes);
  }
  // The result is not needed here: a failure sets mRefused, which BuildProgramTable reads.
  Check();
  // An existing table is kept, so constructing twice does not leak it. Destroy clears the pointer,
  // and the next Construct builds a new one.
  if (!mProgramTable) BuildProgramTable(loader);
  return mEffect ? static_cast<int>(mEffect->GetSlotCount()) : 0;
}

void RenderMethod::Destroy() {
  ReleaseGeometry();
  // Only the owner deletes the effect; a record with a parent merely drops its pointer.
  if (mEffect && !mParent && !mIsCopy) QVGL::Delete(mEffect);
  mEffect = nullptr;
  if (mProgramTable) QVGL::Free(mProgramTable, sizeof(uint32_t*) * (mProgramCount + 1));
  // With the pointers cleared and the Pcode and effect description kept, the record can be
  // constructed again or destroyed a second time.
  mProgramTable = nullptr;
  mProgramCount = 0;
}

void RenderMethod::CopyFromParent() {
  RenderMethod* p = mParent;
  mEffectDescription = p->mEffectDescription;
  mEffectBytes = p->mEffectBytes;
  mNoGeometry = p->mNoGeometry;
  mVariableNames = p->mVariableNames;
  mVariableCount = p->mVariableCount;
  mEffect = p->mEffect;
  // Shared with the parent, which is why ReleaseCopy clears this pointer without freeing what it
  // points to.
  mGeometry = p->mGeometry;
  mGeometryWords = p->mGeometryWords;
  mTechniqueVariable = p->mTechniqueVariable;
  mLoader = p->mLoader;
  mRefused = p->mRefused;
  mLink = nullptr;
  if (p->mPcode) {
    // If this allocation fails, mPcode is null and the copy gets a table of nulls.
    mPcode = static_cast<uint32_t*>(
        QVGL::Alloc(sizeof(uint32_t) * p->mPcodeWords, "QVGL::RenderMethod(RenderMethod &parent) allocating PCode block"));
    if (mPcode) {
      std::memcpy(mPcode, p->mPcode, sizeof(uint32_t) * p->mPcodeWords);
      mPcodeWords = p->mPcodeWords;
      mOwnsPcode = true;
      // The copy makes its own buffers: one taken over from the parent would be released twice.
      forEachOperation(mPcode, mPcodeWords, [](uint32_t* op) {
        // 0xFFFFFFFF in these words means that no buffer has been made; releaseRunTime tests for
        // the same value.
        const uint32_t code = opcodeOf(op[0]);
        if (code == 5 || code == 76) op[4] = op[5] = 0xFFFFFFFFu;
        else if (code == 8) op[2] = op[3] = 0xFFFFFFFFu;
      });
    }
  }
  // The parent's table points into the parent's block, so the copy needs one that points into its
  // own.
  BuildProgramTable(nullptr);
}

namespace pcodewalk {

void releaseRunTime(uint32_t* op) {
  const uint32_t code = opcodeOf(op[0]);
  if (code == 5 || code == 76) {
    // The words hold a buffer's number in the manager's table, not a pointer. Release gets the
    // address of a local, so the words must be reset here, which also makes a second call do
    // nothing.
    if (op[4] != 0xFFFFFFFFu) {
      VertexBuffer* b = BufferManager::VertexBufferAt(static_cast<int32_t>(op[4]));
      if (b) VertexBuffer::ReleaseFromStream(&b, op[1]);
      op[4] = op[5] = 0xFFFFFFFFu;
    }
  } else if (code == 8) {
    if (op[2] != 0xFFFFFFFFu) {
      IndexBuffer* b = BufferManager::IndexBufferAt(static_cast<int32_t>(op[2]));
      if (b) IndexBuffer::Release(&b);
      op[2] = op[3] = 0xFFFFFFFFu;
    }
  }
}

}  // namespace pcodewalk

void RenderMethod::ReleaseCopy() {
  // Has to come before the block is freed, because the numbers of the run-time buffers are kept in
  // its words.
  if (mOwnsPcode) ReleaseGeometry();
  mGeometry = nullptr;
  if (mOwnsPcode) QVGL::Free(mPcode, sizeof(uint32_t) * mPcodeWords);
  mPcode = nullptr;
  mOwnsPcode = false;
  if (mProgramTable) QVGL::Free(mProgramTable, sizeof(uint32_t*) * (mProgramCount + 1));
  mProgramTable = nullptr;
  mProgramCount = 0;
  // Borrowed from the parent, so dropped and not deleted. With all pointers cleared, the
  // destructor can run this again after DestroyStatics has.
  mEffect = nullptr;
}


void RenderMethod::PrepareStatics() {
  // Statics go first, so that the copies waiting below find their parents' effects made.
  for (RenderMethod* r = g_staticRenderMethods; r; r = r->mLink) r->Construct(nullptr);
  while (RenderMethod* c = g_pendingRenderMethodCopies) {
    // Taken off the list before CopyFromParent, which clears mLink and would otherwise cut off the
    // rest of the list.
    g_pendingRenderMethodCopies = c->mLink;
    c->mLink = nullptr;
    if (c->mParent && !c->mParent->mEffect) c->mParent->Construct(c->mParent->mLoader);
    if (c->mParent) c->CopyFromParent();
  }
}

void RenderMethod::DestroyStatics() {
  // The records stay in the static list, so PrepareStatics finds them again for the next device.
  for (RenderMethod* r = g_staticRenderMethods; r; r = r->mLink) r->Destroy();
  // The buffers the others made at draw time go with the device's tables.
  // Copies lose the effect they shared and wait for the next device like a copy made before any.
  for (RenderMethod* r = g_allRenderMethods; r; r = r->mAllNext) {
    if (r->mIsCopy) {
      bool waiting = false;
      for (RenderMethod* p = g_pendingRenderMethodCopies; p; p = p->mLink) waiting |= p == r;
      // Linking a copy that already waits would turn the pending list into a loop.
      if (waiting) continue;
      r->ReleaseCopy();
      r->mLink = g_pendingRenderMethodCopies;
      g_pendingRenderMethodCopies = r;
    } else if (r->mPcode && r->mLoader) {
      // A loaded record gives up its geometry but keeps its effect and table. Statics were
      // constructed without a loader, so this branch passes them by.
      r->ReleaseGeometry();
    }
  }
}

void RenderMethod::MuteSharedUploads(int geoprimIndex) {
  // A changed link is only remembered; muting waits for a call that finds it the same as before.
  if (mLink != mRememberedLink) {
    mRememberedLink = mLink;
    return;
  }
  // Index 0 leaves the uploads in place; only the indices after it mute them.
  if (geoprimIndex < 1 || !mPcode) return;
  forEachOperation(mPcode, mPcodeWords, [](uint32_t* op) {
    const uint32_t code = opcodeOf(op[0]);
    // The opcode becomes 1 and the length stays, so walks still step over the operands: 0x00020003
    // becomes 0x00010003. The block is changed in place and the old opcode is not kept.
    if (code == 2 || code == 10 || code == 12) op[0] = (1u << 16) | lengthOf(op[0]);
  });
}

// ---------------------------------------------------------------------------------------------------
// Loaded records

RenderMethod* RenderMethod::ConstructLoaded(void* record, DynamicLoader* loader, const char* name) {
  const char* label = name ? name : "";
  // Tested before a field is read; the fields used below reach up to byte 43.
  if (!record || !loader || loader->BytesAt(record) < 52) {
    QVGL::ReportError(0, "RenderMethod '%s' -- ERROR: the record is cut short.\n", label);
    return nullptr;
  }
  auto* w = static_cast<const uint8_t*>(record);
  RenderMethod* r = new RenderMethod();
  // operator new is noexcept, so when it returns null the constructor is skipped and null arrives
  // here.
  if (!r) return nullptr;
  r->Enlist();
  r->mName = label;
  size_t available = 0;
  r->mPcode = static_cast<uint32_t*>(loader->TargetAt(w + 0, &available));
  // An extent of SIZE_MAX is taken as zero words, which the next line refuses, so a block without
  // a known end is not walked.
  r->mPcodeWords = r->mPcode ? static_cast<uint32_t>((available == SIZE_MAX ? 0 : available) / 4) : 0;
  if (r->mPcode && r->mPcodeWords == 0) r->Refuse("the Pcode lies outside the object");
  r->mEffectDescription = loader->TargetAt(w + 8, &available);
  r->mEffectBytes = available == SIZE_MAX ? 0 : available;
  r->mNoGeometry = static_cast<int32_t>(QVGL::rd32(w + 24));
  r->mTechniqueVariable = static_cast<int32_t>(QVGL::rd32(w + 40));
  // The names: an array of relocated words ended by 0, each naming a text inside the object.
  const uint8_t* names = static_cast<const uint8_t*>(loader->TargetAt(w + 20, &available));
  uint32_t count = 0;
  // Stops at a zero word or where no whole word is left: 10 bytes hold at most two names.
  if (names && available != SIZE_MAX)
    while ((count + 1) * 4 <= available && QVGL::rd32(names + count * 4) != 0) ++count;
  // The extra entry is for the closing null. If the allocation fails, count becomes 0 and the
  // record goes on without names.
  r->mOwnNames = static_cast<const char**>(QVGL::Alloc(sizeof(const char*) * (count + 1), "RenderMethod names"));
  if (!r->mOwnNames) count = 0;
  for (uint32_t i = 0; i < count; ++i) {
    size_t left = 0;
    const char* text = static_cast<const char*>(loader->TargetAt(names + i * 4, &left));
    // The text must end within the bytes left in the object, or later reads would run past it. The
    // empty string put in its place keeps the array free of nulls, which would end it early.
    if (!text || left == SIZE_MAX || !memchr(text, 0, left)) {
      r->Refuse("a variable name lies outside the object");
      text = "";
    }
    r->mOwnNames[i] = text;
  }
  if (r->mOwnNames) r->mOwnNames[count] = nullptr;
  r->mVariableNames = r->mOwnNames;
  r->mVariableCount = count;
  // -1 is accepted and stands for no technique variable; other values must be an index into the
  // names.
  if (r->mTechniqueVariable >= static_cast<int32_t>(count) || r->mTechniqueVariable < -1)
    r->Refuse("the technique variable is past the names");
  // Runs for a refused record too, so the caller gets a record that draws nothing, not null. The
  // caller gives it back through DestroyLoaded.
  r->Construct(loader);
  return r;
}

void RenderMethod::DestroyLoaded(void* object) { delete static_cast<RenderMethod*>(object); }


