// Effects: parsing, validation against the device, selection per slot, and applying passes.
#include "qvgl/render/effect.h"

#include <cstring>
#include <new>

#include "qvgl/render/bindings.h"
#include "qvgl/render/buffers.h"
#include "qvgl/render/device_info.h"
#include "qvgl/render/display.h"
#include "qvgl/render/geoprim_state.h"
#include "qvgl/render/hooks.h"
#include "qvgl/render/le.h"
#include "qvgl/render/render_objects.h"
#include "qvgl/render/system.h"

using namespace host::gfx;

// Little-endian words of a description, never read past its end.
struct EffectWordReader {
  const uint8_t* bytes;
  // Counted in 32-bit words, not bytes. The read position never passes it, so Left cannot wrap
  // below zero.
  size_t count;
  size_t at = 0;
  // Turns false at the first read past the end and stays so. A caller can therefore read several
  // words in a row and test it once before relying on them.
  bool ok = true;

  size_t Left() const { return count - at; }
  uint32_t Next() {
    if (at >= count) {
      ok = false;
      return 0;
    }
    return QVGL::rd32(bytes + 4 * at++);
  }
  // n words into out (which holds them); false when fewer are left.
  bool Copy(uint32_t* out, uint64_t n) {
    // The whole length is checked before the first word is taken, so a refused copy leaves both
    // out and the read position as they were.
    if (n > Left()) {
      ok = false;
      return false;
    }
    for (uint64_t i = 0; i < n; ++i) out[i] = Next();
    return true;
  }
};

namespace {

// The capabilities effects are validated against, taken from the device when an effect is built.
Caps g_caps = {};
uint32_t g_adapterId = 0;

// The stored device information is preferred, and the device is asked only when there is none. If
// that fails too, the capabilities become all zero, which refuses texture bindings, stage blocks
// and pixel shaders that have tokens, because zero limits admit no stage and no shader version.
void takeCapabilities() {
  const DeviceInfo* info = QVGL::GetLastDeviceInfo();
  if (info && info->valid) {
    g_caps = info->caps;
    g_adapterId = info->adapterId;
  } else if (!g_d3dDevice || failed(g_d3dDevice->GetDeviceCaps(&g_caps))) {
    std::memset(&g_caps, 0, sizeof(g_caps));
    g_adapterId = 0;
  }
}

// Gives raw zeroed memory and runs no constructor, so it suits types for which all-zero bytes mean
// empty. The limit is tested by division, so the byte count cannot overflow before it is compared
// with 4 GB. A count of 0 also answers null, which is why callers deal with empty lists before
// they ask.
template <typename T>
T* allocZeroed(uint64_t count, const char* tag) {
  if (count == 0 || count > (uint64_t(1) << 32) / sizeof(T)) return nullptr;
  auto* p = static_cast<T*>(QVGL::Alloc(static_cast<size_t>(count * sizeof(T)), tag));
  if (p) std::memset(static_cast<void*>(p), 0, static_cast<size_t>(count * sizeof(T)));
  return p;
}

// The range test comes first, so cap_bit is asked only about operations 1 to 26; any other value
// counts as unsupported.
bool opSupported(uint32_t op, const Caps& caps) { return op >= 1 && op <= 26 && (caps.TextureOpCaps & cap_bit(op)); }

// Tests the stages from 0 up to and including highestStage, which is an index and not a count: a
// device with 2 blend stages takes a highestStage of 0 or 1. Stages above it are not looked at.
bool stageBlockSupported(const TextureStageBlock& b, const Caps& caps, uint32_t adapterId) {
  if (b.highestStage >= caps.MaxTextureBlendStages || b.highestStage >= TextureStageBlock::kStages) return false;
  // Only the multiply-add and lerp operations take a third argument. A device with neither must
  // find argument 0 left at TA_CURRENT.
  const bool freeArgument0 = (caps.TextureOpCaps & (cap_bit(TOP_MULTIPLYADD) | cap_bit(TOP_LERP))) != 0;
  const bool temporary = (caps.PrimitiveMiscCaps & PMISCCAPS_TSSARGTEMP) != 0;
  // Adapters in this id range are refused a block whose colour or alpha arguments 1 and 2 read the
  // texture factor, whatever their capabilities say.
  const bool noFactor = adapterId >= 0x10025041u && adapterId <= 0x100250FEu;
  for (uint32_t s = 0; s <= b.highestStage; ++s) {
    const uint32_t* t = b.states[s];
    if (!opSupported(t[TextureStageBlock::kColourOp], caps) || !opSupported(t[TextureStageBlock::kAlphaOp], caps))
      return false;
    if (!freeArgument0 &&
        (t[TextureStageBlock::kColourArg0] != TA_CURRENT || t[TextureStageBlock::kAlphaArg0] != TA_CURRENT))
      return false;
    // The mask strips the modifier bits, so a complemented or replicated temporary register is
    // still recognised as one.
    for (int a : {TextureStageBlock::kColourArg0, TextureStageBlock::kColourArg1, TextureStageBlock::kColourArg2,
                  TextureStageBlock::kAlphaArg0, TextureStageBlock::kAlphaArg1, TextureStageBlock::kAlphaArg2})
      if ((t[a] & TA_SELECTMASK) == TA_TEMP && !temporary) return false;
    if (t[TextureStageBlock::kResultArg] != TA_CURRENT && !temporary) return false;
    if (noFactor)
      for (int a : {TextureStageBlock::kColourArg1, TextureStageBlock::kColourArg2, TextureStageBlock::kAlphaArg1,
                    TextureStageBlock::kAlphaArg2})
        if ((t[a] & TA_SELECTMASK) == TA_TFACTOR) return false;
  }
  return true;
}

}  // namespace

// --- One assignment -----------------------------------------------------------------------------------

bool ETTStateAssignment::IsSupported(const Caps& caps, uint32_t adapterId) const {
  // Answers from the capabilities alone and changes nothing on the device. ValidateTechnique calls
  // it before any pass is tried, so an assignment refused here spares the costlier device
  // validation.
  switch (kind) {
    case kTextureBinding: return first < caps.MaxTextureBlendStages && first < 8 && second < 8;
    case kStageBlock: return block && stageBlockSupported(*block, caps, adapterId);
    case kStateField:
      // The numbered cases are field offsets whose value depends on what the device can do, so the
      // value is tested as well. Other offsets need only be those of a real field, since SetField
      // will write there.
      switch (first) {
        case 16: return (caps.ZCmpCaps & cap_bit(second)) && second <= 8;
        case 32: return (caps.AlphaCmpCaps & cap_bit(second)) && second <= 8;
        case 48: return (caps.PrimitiveMiscCaps & PMISCCAPS_BLENDOP) != 0;
        case 52: return second >= 1 && second <= 13 && (caps.SrcBlendCaps & cap_bit(second));
        case 56: return second >= 1 && second <= 13 && (caps.DestBlendCaps & cap_bit(second));
        default: return GeoPrimState::IsFieldOffset(first);
      }
    // An empty token list leaves vertexShader null, so such an assignment is refused here and
    // takes its technique with it.
    case kVertexShader:
    case kVertexFormat: return vertexShader && vertexShader->Handle() != 0;
    case kPixelShader: return !unsupported && pixelShader;
    default: return false;
  }
}

// State fields are only written into the given state object and reach the device when the caller
// applies that object. The other kinds act at once. Missing pointers are skipped, so an unbound
// texture leaves its stage as it was.
void ETTStateAssignment::Apply(GeoPrimState* state, bool stageBlocks) const {
  switch (kind) {
    case kTextureBinding:
      if (second < 8 && g_textureStageBindings[second]) {
        g_textureStageBindings[second]->SetStage(first);
        g_textureStageBindings[second]->Apply();
      }
      break;
    case kStageBlock:
      if (stageBlocks && block) block->Apply();
      break;
    case kStateField:
      if (state) state->SetField(first, second);
      break;
    case kVertexShader:
    case kVertexFormat:
      if (vertexShader) QVGL::SetVertexShader(vertexShader->Handle());
      break;
    case kPixelShader:
      if (pixelShader) QVGL::SetPixelShader(pixelShader->HandleAddress());
      break;
    default: break;
  }
}

// Frees what the assignment owns, the shaders before the tokens they were built from. The frees
// need the sizes used at allocation, so tokenCount must still match. The pointers end as null,
// which makes a second call do nothing.
void ETTStateAssignment::Release() {
  delete vertexShader;
  delete pixelShader;
  vertexShader = nullptr;
  pixelShader = nullptr;
  if (block) QVGL::Free(block, sizeof(TextureStageBlock));
  if (tokens) QVGL::Free(tokens, sizeof(uint32_t) * tokenCount);
  block = nullptr;
  tokens = nullptr;
}

// --- Building -----------------------------------------------------------------------------------------

ETTObject::ETTObject(const void* description, size_t bytes) {
  takeCapabilities();
  // On a device without hardware vertex shaders, software processing has to be on while shaders
  // are created and validated. It is switched off below whether or not the parse succeeds.
  QVGL::SetSoftwareVertexProcessing(!QVGL::HasHardwareVertexShaders());
  if (!description || !Parse(static_cast<const uint8_t*>(description), bytes / 4)) {
    // Nothing of a damaged description is kept but its slots, which select nothing.
    const uint32_t slots = mSlotCount;
    // FreeAll zeroes the slot count, so it was saved above and is put back here. The slots stay
    // valid numbers for callers although none has a technique.
    FreeAll();
    mSlotCount = slots;
    mTechniqueCount = 0;
  }
  QVGL::SetSoftwareVertexProcessing(false);
  if (mSlotCount) {
    mppSelectedTechnique = allocZeroed<ETTTechnique*>(mSlotCount, "ETTObject::mppSelectedTechnique");
    mSelectedIndices = allocZeroed<int32_t>(mSlotCount, "ETT Selected Techinque Indices");
    // The two arrays are kept together or not at all. Without them the slot count becomes 0, which
    // every later slot test takes as nothing to draw.
    if (!mppSelectedTechnique || !mSelectedIndices) {
      QVGL::Free(mppSelectedTechnique, sizeof(ETTTechnique*) * mSlotCount);
      QVGL::Free(mSelectedIndices, sizeof(int32_t) * mSlotCount);
      mppSelectedTechnique = nullptr;
      mSelectedIndices = nullptr;
      mSlotCount = 0;
    }
  }
  SelectTechniques();
  mCurrentSlot = 0;
}

// On failure *out may already hold the list, with only its first entries filled. The caller must
// then store the full count beside it, so that FreeAll releases each entry and frees the right
// size.
bool ETTObject::ParseAssignments(EffectWordReader& r, uint64_t count, ETTStateAssignment** out) {
  *out = nullptr;
  if (count == 0) return true;
  // The count is 64 bits wide because it is a sum of words: 0x80000000 + 0x80000000 would be 0 in
  // 32 bits and pass this test.
  if (count > r.Left()) return false;  // every assignment takes at least its kind
  ETTStateAssignment* list = allocZeroed<ETTStateAssignment>(count, "ETTTechnique::mpStateAssignments");
  if (!list) return false;
  // Every entry is constructed before any is parsed, so that after a failure halfway the untouched
  // ones hold null pointers and Release can run over the whole list.
  for (uint64_t i = 0; i < count; ++i) new (&list[i]) ETTStateAssignment();
  *out = list;
  for (uint64_t i = 0; i < count; ++i) {
    ETTStateAssignment& a = list[i];
    a.kind = r.Next();
    switch (a.kind) {
      case ETTStateAssignment::kTextureBinding:
      case ETTStateAssignment::kStateField:
        a.first = r.Next();
        a.second = r.Next();
        break;
      case ETTStateAssignment::kStageBlock:
        a.block = static_cast<TextureStageBlock*>(QVGL::Alloc(sizeof(TextureStageBlock), "ETT texture-stage block"));
        // The block is overwritten whole from the description, so its memory need not be zeroed
        // first. It already belongs to the assignment if the copy fails, and Release frees it.
        if (!a.block || !r.Copy(reinterpret_cast<uint32_t*>(a.block), sizeof(TextureStageBlock) / 4)) return false;
        break;
      case ETTStateAssignment::kVertexShader:
      case ETTStateAssignment::kPixelShader:
      case ETTStateAssignment::kVertexFormat: {
        const uint32_t n = r.Next();
        // The length is checked against the words left before it sizes an allocation, so a damaged
        // count cannot ask for more memory than the description could fill.
        if (!r.ok || n > r.Left()) return false;
        if (n) {
          a.tokens = allocZeroed<uint32_t>(n, "ETT shader tokens");
          if (!a.tokens) return false;
          a.tokenCount = n;
          r.Copy(a.tokens, n);
        }
        if (a.kind == ETTStateAssignment::kVertexShader) {
          // The declaration's own end was added after its words, but a token may claim words past it.
          if (n) a.vertexShader = new VertexShader(mVertexShaderDecl, a.tokens, n, mVertexShaderDeclLength + 1);
        } else if (a.kind == ETTStateAssignment::kVertexFormat) {
          if (n) a.vertexShader = VertexShader::Wrap(a.tokens[0]);
        } else if (n == 0) {
          // An empty list still gets an object, because IsSupported takes a null pixelShader for a
          // failure.
          a.pixelShader = new PixelShader(nullptr, 0);
        } else {
          // The first token carries 0xFFFF in its high half and the version in its low half. With
          // a device value of 0xFFFF0101, a shader starting 0xFFFF0104 is too new, as 0x0104 >
          // 0x0101. A device value without 0xFFFF on top refuses every shader that has tokens.
          const uint32_t version = a.tokens[0];
          const bool newer = (version >> 16) != 0xFFFFu ||
                             (version & 0xFFFFu) > (g_caps.PixelShaderVersion & 0xFFFFu) ||
                             (g_caps.PixelShaderVersion >> 16) != 0xFFFFu;
          if (newer || g_adapterId == 0x10390330u) {
            // An unsupported shader is not a parse error: reading goes on, and only the technique
            // that holds it becomes invalid.
            a.unsupported = true;
          } else {
            a.pixelShader = new PixelShader(a.tokens, n);
            if (a.pixelShader && a.pixelShader->Handle() == 0) a.unsupported = true;
          }
        }
        break;
      }
      default:
        QVGL::ReportError(0, "ETTObject - unknown state assignment kind %u\n", a.kind);
        return false;
    }
    if (!r.ok) return false;
  }
  return true;
}

// Reads the description front to back and validates each technique as soon as it is read. After a
// false answer, members may be partly filled, with counts that match what was allocated, and the
// constructor clears them through FreeAll.
bool ETTObject::Parse(const uint8_t* words, size_t count) {
  EffectWordReader r{words, count};
  mSlotCount = r.Next();
  r.Next();
  const uint32_t declarationLength = r.Next();
  if (!r.ok || mSlotCount > kMaxSlots || declarationLength > r.Left()) {
    QVGL::ReportError(0, "ETTObject - the effect description is damaged (%u slots, a declaration of %u words)\n",
                      mSlotCount, declarationLength);
    if (mSlotCount > kMaxSlots) mSlotCount = 0;
    return false;
  }
  // The declaration, with an end token of its own when it lacks one.
  mVertexShaderDeclLength = declarationLength;
  // One word more than the declaration is allocated and always set to the end token; FreeAll adds
  // the same one to the length when it frees.
  mVertexShaderDecl = allocZeroed<uint32_t>(declarationLength + 1, "ETTObject::mVertexShaderDecl");
  if (!mVertexShaderDecl) return false;
  r.Copy(mVertexShaderDecl, declarationLength);
  mVertexShaderDecl[declarationLength] = VSD_END;

  mTechniqueCount = r.Next();
  // A technique takes at least five words: the unread one, group, a, b and the pass count. With 12
  // words left, at most 2 techniques are believed.
  if (!r.ok || mTechniqueCount > r.Left() / 5) {
    QVGL::ReportError(0, "ETTObject - the effect description is damaged (%u techniques)\n", mTechniqueCount);
    mTechniqueCount = 0;
    return false;
  }
  if (mTechniqueCount) {
    // The zeroed entries are not constructed, but zero already means no lists and no passes, so
    // FreeAll can walk techniques the parse never reached.
    mpTechniques = allocZeroed<ETTTechnique>(mTechniqueCount, "ETTObject::mpTechniques");
    mpTechniqueValid = allocZeroed<uint8_t>(mTechniqueCount, "ETTObject::mpTechniqueValid");
    if (!mpTechniques || !mpTechniqueValid) return false;
  }
  for (uint32_t t = 0; t < mTechniqueCount; ++t) {
    ETTTechnique& technique = mpTechniques[t];
    r.Next();
    technique.group = r.Next();
    const uint64_t a = r.Next(), b = r.Next();
    if (!r.ok || !ParseAssignments(r, a + b, &technique.mpStateAssignments)) {
      technique.count = static_cast<uint32_t>(technique.mpStateAssignments ? a + b : 0);
      QVGL::ReportError(0, "ETTObject - technique %u of the effect description is damaged\n", t);
      return false;
    }
    technique.count = static_cast<uint32_t>(a + b);
    const uint32_t passes = r.Next();
    if (!r.ok || passes > r.Left() / 4) {
      QVGL::ReportError(0, "ETTObject - technique %u has %u passes\n", t, passes);
      return false;
    }
    if (passes) {
      technique.mpPasses = allocZeroed<ETTPass>(passes, "ETTTechnique::mpPasses");
      if (!technique.mpPasses) return false;
      // Set before the passes are read, so that a failure among them still frees the array and the
      // passes already done.
      technique.passCount = passes;
    }
    for (uint32_t p = 0; p < passes; ++p) {
      ETTPass& pass = technique.mpPasses[p];
      r.Next();
      const uint64_t pa = r.Next(), pb = r.Next();
      r.Next();
      // A pass always has three assignments beyond its two counts: with pa = 2 and pb = 4, nine
      // are read.
      const bool parsed = r.ok && ParseAssignments(r, pa + pb + 3, &pass.mpStateAssignments);
      pass.count = pass.mpStateAssignments ? static_cast<uint32_t>(pa + pb + 3) : 0;
      if (!parsed) {
        QVGL::ReportError(0, "ETTObject - pass %u of technique %u is damaged\n", p, t);
        return false;
      }
    }
    // The answer is only recorded; an invalid technique stays in the list, so indices keep
    // matching the description.
    mpTechniqueValid[t] = ValidateTechnique(technique);
    // What the validation set goes again.
    GeoPrimState::ResetCache();
    TextureStageBlock::Reset();
    QVGL::ClearPixelShader();
    QVGL::ForgetStreams();
    const uint32_t stages = g_caps.MaxTextureBlendStages < 8 ? g_caps.MaxTextureBlendStages : 8;
    for (uint32_t s = 0; s < stages; ++s) TAR::UnbindStage(s);
  }
  // One texture serves the validation of every pass, so it goes only after the last technique.
  // When the parse fails earlier, FreeAll deletes it.
  if (mValidationTexture) {
    QVGL::Delete(mValidationTexture);
    mValidationTexture = nullptr;
  }
  return true;
}

bool ETTObject::ValidateTechnique(const ETTTechnique& technique) {
  for (uint32_t i = 0; i < technique.count; ++i)
    if (!technique.mpStateAssignments[i].IsSupported(g_caps, g_adapterId)) return false;
  for (uint32_t p = 0; p < technique.passCount; ++p)
    if (!ValidatePass(technique.mpPasses[p])) return false;
  return true;
}

// Puts the pass on the device as a draw would and asks the device whether it can be drawn. This
// changes device state and the texture bindings; Parse resets the cached state after each
// technique.
bool ETTObject::ValidatePass(const ETTPass& pass) {
  for (uint32_t i = 0; i < pass.count; ++i)
    if (!pass.mpStateAssignments[i].IsSupported(g_caps, g_adapterId)) return false;
  if (!g_d3dDevice) return false;
  // The library's default texture on every stage the device samples at once.
  if (!mValidationTexture) mValidationTexture = QVGL::New<TAR>("QVGL::TAR", TAR::FallbackShape());
  GeoPrimState state;
  const uint32_t stages = g_caps.MaxSimultaneousTextures < 8 ? g_caps.MaxSimultaneousTextures : 8;
  for (uint32_t s = 0; s < stages && mValidationTexture; ++s) {
    mValidationTexture->SetStage(s);
    mValidationTexture->Apply();
    // The bindings are filled as well, so that texture assignments in the pass find a texture to
    // apply. They are emptied again before returning.
    g_textureStageBindings[s] = mValidationTexture;
  }
  for (uint32_t i = 0; i < pass.count; ++i) pass.mpStateAssignments[i].Apply(&state, true);
  // The assignments above only collected fields in the local state, so it must be applied before
  // the device is asked.
  state.Apply();
  uint32_t passes = 0;
  Result r = g_d3dDevice->ValidateDevice(&passes);
  if (r == ERR_DEVICELOST) {
    if (PCDisplay* display = QVGL::GetCurrentDisplay()) display->HandleLostDevice();
    // Validation is tried once more after the lost device was handled. The global pointer is read
    // again, since there may be no device by then.
    r = g_d3dDevice ? g_d3dDevice->ValidateDevice(&passes) : r;
  }
  for (uint32_t s = 0; s < stages; ++s) g_textureStageBindings[s] = nullptr;
  // A pass the device would have to split into several is refused, because drawing issues each
  // pass once.
  return succeeded(r) && passes == 1;
}

// Walks the techniques once with a cursor, so they must be stored in group order, group 0 first.
// With groups 0, 0, 1 and only the first technique invalid, slot 0 takes technique 1, the cursor
// moves on to the first technique of group 1, and slot 1 takes technique 2.
void ETTObject::SelectTechniques() {
  uint32_t cursor = 0;
  for (uint32_t slot = 0; slot < mSlotCount; ++slot) {
    while (cursor < mTechniqueCount && !mpTechniqueValid[cursor]) ++cursor;
    if (cursor < mTechniqueCount) {
      mppSelectedTechnique[slot] = &mpTechniques[cursor];
      mSelectedIndices[slot] = static_cast<int32_t>(cursor);
    } else {
      mppSelectedTechnique[slot] = nullptr;
      mSelectedIndices[slot] = -1;
      QVGL::ReportError(0, "ETTObject - no technique of slot %u can be drawn on this device; it draws nothing\n",
                        slot);
    }
    while (cursor < mTechniqueCount && mpTechniques[cursor].group != slot + 1) ++cursor;
  }
}

int32_t ETTObject::GetSelectedIndex(uint32_t slot) const {
  return slot < mSlotCount && mSelectedIndices ? mSelectedIndices[slot] : -1;
}

// --- Drawing ------------------------------------------------------------------------------------------

uint32_t ETTObject::BeginTechnique(GeoPrimState* state) {
  // The sign is tested before the cast, as a negative slot would turn into a huge unsigned one.
  // The slot is looked up again for each pass, so it must not change between this call and the
  // last ApplyPass.
  if (mCurrentSlot < 0 || static_cast<uint32_t>(mCurrentSlot) >= mSlotCount || !mppSelectedTechnique) return 0;
  const ETTTechnique* t = mppSelectedTechnique[mCurrentSlot];
  if (!t) return 0;
  for (uint32_t i = 0; i < t->count; ++i) t->mpStateAssignments[i].Apply(state, false);
  return t->passCount;
}

void ETTObject::ApplyPass(uint32_t i, GeoPrimState* state) {
  if (mCurrentSlot < 0 || static_cast<uint32_t>(mCurrentSlot) >= mSlotCount || !mppSelectedTechnique) return;
  const ETTTechnique* t = mppSelectedTechnique[mCurrentSlot];
  if (!t || i >= t->passCount) return;
  const ETTPass& pass = t->mpPasses[i];
  for (uint32_t k = 0; k < pass.count; ++k) pass.mpStateAssignments[k].Apply(state, true);
}

// --- Ending -------------------------------------------------------------------------------------------

void ETTObject::FreeAll() {
  // Releases what each entry owns before freeing the array that holds them.
  auto freeList = [](ETTStateAssignment* list, uint32_t count) {
    if (!list) return;
    for (uint32_t i = 0; i < count; ++i) list[i].Release();
    QVGL::Free(list, sizeof(ETTStateAssignment) * count);
  };
  for (uint32_t t = 0; t < mTechniqueCount && mpTechniques; ++t) {
    ETTTechnique& technique = mpTechniques[t];
    freeList(technique.mpStateAssignments, technique.count);
    for (uint32_t p = 0; p < technique.passCount; ++p)
      freeList(technique.mpPasses[p].mpStateAssignments, technique.mpPasses[p].count);
    if (technique.mpPasses) QVGL::Free(technique.mpPasses, sizeof(ETTPass) * technique.passCount);
  }
  if (mpTechniques) QVGL::Free(mpTechniques, sizeof(ETTTechnique) * mTechniqueCount);
  if (mpTechniqueValid) QVGL::Free(mpTechniqueValid, mTechniqueCount);
  if (mVertexShaderDecl) QVGL::Free(mVertexShaderDecl, sizeof(uint32_t) * (mVertexShaderDeclLength + 1));
  // The selection table only points into mpTechniques, so just the table itself is freed.
  if (mppSelectedTechnique) QVGL::Free(mppSelectedTechnique, sizeof(ETTTechnique*) * mSlotCount);
  if (mSelectedIndices) QVGL::Free(mSelectedIndices, sizeof(int32_t) * mSlotCount);
  if (mValidationTexture) QVGL::Delete(mValidationTexture);
  mpTechniques = nullptr;
  mpTechniqueValid = nullptr;
  mVertexShaderDecl = nullptr;
  mppSelectedTechnique = nullptr;
  mSelectedIndices = nullptr;
  mValidationTexture = nullptr;
  // The counts are cleared last because the frees above compute their sizes from them.
  mTechniqueCount = mSlotCount = 0;
}

ETTObject::~ETTObject() { FreeAll(); }
