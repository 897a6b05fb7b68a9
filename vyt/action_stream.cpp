/*
 * Checks action streams inside a movie image, then rewrites them in place for running and back
 * again for storing. VytActionShapeOf gives the size of an opcode's data, and the checker and the
 * walker both step by it, so they land on the same actions. The check must come first, because the
 * walker tests no field or array offset itself. Preparing and unpreparing share WalkActionStream,
 * which meets the entries in the same order in both directions. The runtime values made on the way
 * stay in the movie's constants table until the stream is unprepared.
 */
#include "vyt/action_stream.h"

#include <algorithm>
#include <cstring>

#include "vyt/image_check.h"
#include "vyt/movie_image.h"
#include "vyt/string_pool.h"
#include "vyt/value.h"

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, 8 stays 8. Up to three filler bytes can therefore
// follow an opcode.
constexpr uint32_t align4(uint32_t at) { return (at + 3u) & ~3u; }

// Opcodes whose single field is a text offset. GetURL is left out because both its fields are
// texts, so the checker handles it separately.
bool isTextField(uint8_t op) {
  switch (op) {
    case kActSetTarget:
    case kActGoToLabel:
    case kActPushString:
    case kActGetVariableNamed:
    case kActGetMemberNamed:
    case kActSetVariableString:
    case kActSetMemberString:
      return true;
    default:
      return false;
  }
}

bool isBranch(uint8_t op) { return op == kActJump || op == kActIf || op == kActBranchIfFalse; }

// Places that must start an action of the stream being checked (branch targets, block ends).
struct Targets {
  uint32_t* at = nullptr;
  uint32_t count = 0, capacity = 0;
  // Goes false on a bad target or a failed allocation and stays so. Add reports nothing itself, so
  // read this before relying on the list.
  bool ok = true;
  ~Targets() {
    if (at) VytFree(at, capacity * 4);
  }
  // Takes 64 bits so that an offset plus a length beyond the 32-bit range is caught here instead
  // of wrapping to a plausible offset.
  void Add(int64_t target) {
    if (target < 0 || target > 0xFFFFFFFFll) {
      ok = false;
      return;
    }
    if (count == capacity) {
      uint32_t grown = capacity ? capacity * 2 : 16;
      auto* fresh = static_cast<uint32_t*>(VytAlloc(grown * 4));
      if (!fresh) {
        ok = false;
        return;
      }
      if (at) {
        std::memcpy(fresh, at, count * 4);
        VytFree(at, capacity * 4);
      }
      at = fresh;
      capacity = grown;
    }
    at[count++] = static_cast<uint32_t>(target);
  }
};

}  // namespace

// Below 0x80 an opcode has no data and is accepted unless kInvalid lists it; from 0x80 up only the
// cases below are known. The count means bytes for kUnaligned and 4-byte fields for the other
// kinds with data, so DefineFunction's 6 stands for 24 bytes.
VytActionShape VytActionShapeOf(uint8_t op) {
  using D = VytActionData;
  if (op == 0x00) return {D::kNone, 0};
  if (op < 0x80) {
    static const uint8_t kInvalid[] = {0x01, 0x02, 0x03, 0x16, 0x19, 0x1A, 0x1B, 0x1E, 0x1F, 0x2D, 0x2E,
                                       0x2F, 0x38, 0x39, 0x57, 0x5F, 0x68, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E,
                                       0x6F, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F};
    for (uint8_t bad : kInvalid)
      if (op == bad) return {D::kInvalid, 0};
    return {D::kNone, 0};
  }
  switch (op) {
    case 0x8A:  // WaitForFrame reads no data in this engine
    case 0x9A:
    case 0x9E:
      return {D::kNone, 0};
    case kActGotoFrame:
    case kActStoreRegister:
    case kActSetTarget:
    case kActGoToLabel:
    case kActWith:
    case kActJump:
    case kActIf:
    case kActGotoFrame2:
    case kActPushString:
    case kActGetVariableNamed:
    case kActGetMemberNamed:
    case kActSetVariableString:
    case kActSetMemberString:
    case kActBranchIfFalse:
      return {D::kAligned, 1};
    case kActGetURL:
    case kActConstantPool:
    case kActPush:
      return {D::kAligned, 2};
    case kActDefineFunction:
      return {D::kFunction, 6};
    case kActDefineFunction2:
      return {D::kFunction2, 7};
    case kActTry:
      return {D::kTry, 5};
    case 0xA2:
    case 0xAE:
    case 0xAF:
    case 0xB0:
    case 0xB1:
    case 0xB2:
    case 0xB3:
    case 0xB5:
      return {D::kUnaligned, 1};
    case 0xA3:
    case 0xB6:
      return {D::kUnaligned, 2};
    case 0xB4:
    case 0xB7:
      return {D::kUnaligned, 4};
    default:
      return {D::kInvalid, 0};
  }
}

// ---- checking -----------------------------------------------------------------------------------

bool VytCheckActionStream(VytImageCheck& c, uint32_t start) {
  if (start == 0 || start >= c.size) return c.Fail("action stream at %u lies outside the image", start);
  // Compared only after the walk, since a forward branch names an action that has not been reached
  // yet.
  Targets starts, targets;
  uint32_t pos = start;
  for (;;) {
    if (pos >= c.size) return c.Fail("action stream at %u runs off the image without End", start);
    uint8_t op = c.image[pos];
    // Recorded before the End test, so a branch or block may end on End itself. Offsets arrive in
    // rising order, which the binary search below depends on.
    starts.Add(pos);
    ++pos;
    if (op == kActEnd) break;
    VytActionShape shape = VytActionShapeOf(op);
    switch (shape.data) {
      case VytActionData::kInvalid:
        return c.Fail("action stream at %u: unknown action 0x%02X at %u", start, op, pos - 1);
      case VytActionData::kNone:
        break;
      case VytActionData::kUnaligned:
        if (!c.Has(pos, shape.count)) return c.Fail("action stream at %u: action 0x%02X cut short", start, op);
        pos += shape.count;
        break;
      case VytActionData::kAligned: {
        uint32_t f = align4(pos), w0 = 0, w1 = 0;
        if (!c.Has(f, 4u * shape.count)) return c.Fail("action stream at %u: action 0x%02X cut short", start, op);
        w0 = VytReadU32(c.image + f);
        if (shape.count > 1) w1 = VytReadU32(c.image + f + 4);
        pos = f + 4u * shape.count;
        if (op == kActGetURL) {
          if (!c.Text(w0, true, "GetURL address") || !c.Text(w1, true, "GetURL target")) return false;
        } else if (isTextField(op)) {
          if (!c.Text(w0, true, "action text")) return false;
        } else if (isBranch(op)) {
          // A signed distance from the end of the field: with pos at 40, 0xFFFFFFF0 is -16 and the
          // target is 24.
          targets.Add(static_cast<int64_t>(pos) + static_cast<int32_t>(w0));
        } else if (op == kActWith) {
          if (!c.ClaimStreamField(f, 4)) return false;
          targets.Add(static_cast<int64_t>(pos) + w0);
        } else if (op == kActPush || op == kActConstantPool) {
          uint32_t count = w0, array = w1;
          if (count && !array) return c.Fail("action stream at %u: %u constants without an array", start, count);
          // The size / 4 test comes first so that count * 4 cannot wrap: 0x40000001 entries would
          // otherwise pass as 4 bytes.
          if (count > (c.size / 4) || (array && !c.Has(array, count * 4)))
            return c.Fail("action stream at %u: constant array at %u outside the image", start, array);
          if (count && !c.ClaimRewrite(array, count * 4, "constant array")) return false;
          for (uint32_t i = 0; i < count; ++i)
            if (!c.Constant(VytReadU32(c.image + array + 4 * i))) return false;
          // One value per entry, even when two entries name the same record, because walkEntries
          // also takes a new number for each entry.
          c.entryCount += count;
        }
        break;
      }
      case VytActionData::kFunction:
      case VytActionData::kFunction2: {
        // DefineFunction2 has one more word ahead of the parameter array, so the array, body
        // length and pool words sit 4 bytes later. Its parameter rows are 8 bytes with the name in
        // the second word; DefineFunction's rows are just the name.
        bool two = shape.data == VytActionData::kFunction2;
        uint32_t f = align4(pos);
        if (!c.Has(f, 4u * shape.count)) return c.Fail("action stream at %u: function record cut short", start);
        uint32_t name = VytReadU32(c.image + f), params = VytReadU32(c.image + f + 4);
        uint32_t paramArray = VytReadU32(c.image + f + (two ? 12 : 8));
        uint32_t bodyLength = VytReadU32(c.image + f + (two ? 16 : 12));
        uint32_t pool = f + (two ? 20 : 16);
        if (!c.Text(name, true, "function name")) return false;
        uint32_t rowSize = two ? 8 : 4;
        if (params > c.size / rowSize || (params && (!paramArray || !c.Has(paramArray, params * rowSize))))
          return c.Fail("action stream at %u: parameter list of a function outside the image", start);
        if (params && !c.Read(paramArray, params * rowSize, "parameter list")) return false;
        for (uint32_t i = 0; i < params; ++i)
          if (!c.Text(VytReadU32(c.image + paramArray + i * rowSize + (two ? 4 : 0)), true, "parameter name"))
            return false;
        if (!c.ClaimStreamField(pool, 8)) return false;
        // Only the record is skipped. The body's actions are checked as part of this same stream,
        // which is how its end can be matched against their starts.
        pos = f + 4u * shape.count;
        targets.Add(static_cast<int64_t>(pos) + bodyLength);
        break;
      }
      case VytActionData::kTry: {
        uint32_t f = align4(pos);
        if (!c.Has(f, 20)) return c.Fail("action stream at %u: try record cut short", start);
        uint32_t tryLen = VytReadU32(c.image + f), catchLen = VytReadU32(c.image + f + 4);
        uint32_t finallyLen = VytReadU32(c.image + f + 8);
        uint8_t flags = c.image[f + 12];
        if (!(flags & 0x4) && !c.Text(VytReadU32(c.image + f + 16), true, "catch name")) return false;
        pos = f + 20;
        // The blocks follow one another, so the lengths add up: from 100, lengths 10, 6 and 0 end
        // at 110, 116 and 116.
        int64_t at = pos;
        targets.Add(at += tryLen);
        targets.Add(at += catchLen);
        targets.Add(at += finallyLen);
        break;
      }
    }
  }
  // Must precede the search: a start lost to a failed allocation would make a good target look
  // wrong.
  if (!starts.ok || !targets.ok) return c.Fail("action stream at %u: out of memory or a target out of range", start);
  for (uint32_t i = 0; i < targets.count; ++i) {
    if (!std::binary_search(starts.at, starts.at + starts.count, targets.at[i]))
      return c.Fail("action stream at %u: a branch or block ends at %u, which is no action of the stream", start,
                    targets.at[i]);
  }
  return c.ClaimStream(start, pos);
}

// ---- preparing ----------------------------------------------------------------------------------

namespace {

// Reads an 8-byte record, the kind and then its value word. An unknown kind gives null, which
// releaseConstant accepts. Values created here get their count at the bottom, before the next
// drain.
VytValue* makeConstant(const VytMovieImage& m, uint32_t record) {
  const uint8_t* rec = m.constFile + m.constTable + 8u * record;
  uint32_t kind = VytReadU32(rec), value = VytReadU32(rec + 4);
  VytValue* v = nullptr;
  switch (kind) {
    case kVytConstText:
      return VytInternString(reinterpret_cast<const char*>(m.constFile + value));  // counted by the table
    case kVytConstUndefined:
      return VytUndefinedValue();
    case kVytConstRegister:
      v = VytRegister::Create(static_cast<int32_t>(value));
      break;
    case kVytConstBoolean:
      v = VytBoolean::Create(value != 0);
      break;
    case kVytConstFloat: {
      float f;
      std::memcpy(&f, &value, 4);
      v = VytFloat::Create(f);
      break;
    }
    case kVytConstInteger:
      v = VytInteger::Create(static_cast<int32_t>(value));
      break;
    case kVytConstPoolRef:
      v = VytLookup::Create(static_cast<int32_t>(value));
      break;
    default:
      break;
  }
  if (v) v->AddRef();
  return v;
}

void releaseConstant(VytValue* v) {
  if (!v) return;
  if (v->getVtblIndex() == kVytString)
    VytReleaseInternedString(static_cast<VytString*>(v));
  else
    v->Release();
}

// Swaps record numbers for table indexes or back. With the counter at 40, an entry naming record 7
// becomes 40, and constants[40] keeps the 7 beside the value; unpreparing finds slot 40 through
// the entry, releases the value and writes 7 again.
void walkEntries(VytMovieImage& m, uint32_t f, bool prepare, uint32_t& counter) {
  uint32_t count = m.Word(f), array = m.Word(f + 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = array + 4 * i;
    uint32_t n = counter++;
    if (prepare) {
      uint32_t record = m.Word(at);
      if (n < m.constantCount) {
        m.constants[n].record = record;
        m.constants[n].value = makeConstant(m, record);
      }
      m.SetWord(at, n);
    } else {
      uint32_t entry = m.Word(at);
      if (entry < m.constantCount) {
        releaseConstant(m.constants[entry].value);
        m.constants[entry].value = nullptr;
        m.SetWord(at, m.constants[entry].record);
      }
    }
    // Drains after each 16th entry, so a long array does not pile up deferred releases until the
    // next action.
    if ((i & 15) == 15) VytDrainReleaseAtEnd();
  }
}

}  // namespace

// Makes one straight pass without following branches; function bodies and try blocks are met in
// line. Stops at End or at the image's end.
void WalkActionStream(VytMovieImage& m, uint32_t start, bool prepare, uint32_t& counter) {
  uint32_t pos = start;
  while (pos < m.size) {
    VytDrainReleaseAtEnd();
    uint8_t op = m.base[pos++];
    if (op == kActEnd) return;
    VytActionShape shape = VytActionShapeOf(op);
    uint32_t f = align4(pos);
    switch (shape.data) {
      case VytActionData::kInvalid:
        return;  // a checked stream never holds one
      case VytActionData::kNone:
        break;
      case VytActionData::kUnaligned:
        pos += shape.count;
        break;
      case VytActionData::kAligned:
        pos = f + 4u * shape.count;
        if (op == kActPush || op == kActConstantPool) {
          walkEntries(m, f, prepare, counter);
        } else if (op == kActWith) {
          // The block's end: a size after the field while stored, an image offset while loaded.
          uint32_t field = m.Word(f);
          // pos is already past the field, where the size is measured from: size 12 at pos 40
          // becomes 52, and 52 goes back to 12. Preparing twice would shift the end again, to 92.
          m.SetWord(f, prepare ? field + pos : field - pos);
        }
        break;
      case VytActionData::kFunction:
      case VytActionData::kFunction2: {
        uint32_t pool = f + (shape.data == VytActionData::kFunction2 ? 20 : 16);
        // Preparing leaves the two pool words as they stand; on the way back the marks replace
        // whatever they hold by then.
        if (!prepare) {
          m.SetWord(pool, kVytPoolCountMark);
          m.SetWord(pool + 4, kVytPoolArrayMark);
        }
        pos = f + 4u * shape.count;  // on into the body
        break;
      }
      case VytActionData::kTry:
        pos = f + 20;  // on into the try block
        break;
    }
  }
}

void PrepareActionStream(VytMovieImage& movie, uint32_t start, uint32_t& counter) {
  WalkActionStream(movie, start, true, counter);
}

void UnprepareActionStream(VytMovieImage& movie, uint32_t start, uint32_t& counter) {
  WalkActionStream(movie, start, false, counter);
}
