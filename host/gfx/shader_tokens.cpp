/*
 * Checks vertex declarations and vertex and pixel shader functions, given as arrays of 32-bit
 * tokens, before they are used. parse_declaration turns a declaration into elements, strides and
 * constant runs. The two shader checks test the version word and then share walk, which steps over
 * instructions and hands each parameter to a callback holding the register rules of that shader
 * kind. Reads stay within maxWords, and a failure returns false with a message in the caller's
 * buffer, leaving the output partly filled.
 */
#include "host/gfx/shader_tokens.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/gfx/types.h"

namespace host::gfx {

namespace {

// Always returns false, so callers can report and leave in one statement. A null buffer or a size
// of zero or less drops the message, and a long message is cut to fit.
bool fail(char* error, int size, const char* format, ...) {
  if (error && size > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(error, static_cast<size_t>(size), format, args);
    va_end(args);
  }
  return false;
}

// Register files of the parameter tokens.
enum : uint32_t {
  // File 3 is the address register in vertex shaders and the texture registers in pixel shaders,
  // so its meaning depends on which check is running.
  REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_TEXTURE = 3, REG_RASTOUT = 4, REG_ATTROUT = 5,
  REG_TEXCRDOUT = 6,
};
constexpr uint32_t kRelative = 1u << 13;

// Bits 28 to 30 hold the file and the low 11 bits the number: 0xA0E40005 is file 2, register 5.
uint32_t reg_type(uint32_t token) { return (token >> 28) & 7; }
uint32_t reg_number(uint32_t token) { return token & 0x7FF; }

// Tells walk how many parameter words follow an instruction, destinations first. {4, 1, 3} means
// one destination and three sources, so the next instruction is five words on.
struct OpShape {
  uint16_t opcode;
  uint8_t dsts;
  uint8_t srcs;
};

const OpShape kVertexOps[] = {
    {0, 0, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 2},  {4, 1, 3},  {5, 1, 2},  {6, 1, 1},  {7, 1, 1},
    {8, 1, 2},  {9, 1, 2},  {10, 1, 2}, {11, 1, 2}, {12, 1, 2}, {13, 1, 2}, {14, 1, 1}, {15, 1, 1},
    {16, 1, 1}, {17, 1, 2}, {19, 1, 1}, {20, 1, 2}, {21, 1, 2}, {22, 1, 2}, {23, 1, 2}, {24, 1, 2},
    {78, 1, 1}, {79, 1, 1},
};

// Opcode 81 and the comment opcode are missing here because walk handles both before the lookup.
const OpShape kPixelOps[] = {
    {0, 0, 0},  {1, 1, 1},  {2, 1, 2},  {3, 1, 2},  {4, 1, 3},  {5, 1, 2},  {8, 1, 2},  {9, 1, 2},
    {18, 1, 3}, {80, 1, 3}, {88, 1, 3}, {64, 1, 0}, {65, 1, 0}, {66, 1, 0}, {67, 1, 1}, {68, 1, 1},
    {69, 1, 1}, {70, 1, 1}, {71, 1, 1}, {72, 1, 1}, {73, 1, 1}, {74, 1, 1}, {76, 1, 2}, {77, 1, 1},
    {82, 1, 1}, {83, 1, 1}, {84, 1, 1}, {85, 1, 1}, {86, 1, 1}, {87, 1, 0}, {89, 1, 2}, {0xFFFD, 0, 0},
};

const OpShape* find_op(const OpShape* table, size_t count, uint32_t opcode) {
  for (size_t i = 0; i < count; ++i)
    if (table[i].opcode == opcode) return &table[i];
  // An unlisted opcode has to be rejected, since its length, and so the place of the next
  // instruction, is unknown.
  return nullptr;
}

constexpr uint32_t kOpDef = 81;
constexpr uint32_t kOpComment = 0xFFFE;
constexpr uint32_t kOpMov = 1;
constexpr uint32_t kOpTexcoord = 64;
constexpr uint32_t kOpTex = 66;

// Walks a function: version, instructions with their parameters, comments, the end token.
template <typename CheckParam>
bool walk(const uint32_t* t, uint32_t maxWords, bool pixel, ShaderInfo* info, char* error, int errorSize,
          CheckParam check) {
  const OpShape* table = pixel ? kPixelOps : kVertexOps;
  const size_t tableSize = pixel ? sizeof(kPixelOps) / sizeof(kPixelOps[0]) : sizeof(kVertexOps) / sizeof(kVertexOps[0]);
  // Word 0 is the version, which the callers have already checked and stored in info.
  uint32_t pos = 1;
  while (pos < maxWords) {
    const uint32_t token = t[pos];
    if (token == SHADER_END) {
      // The size includes the version and end words: an end token at index 5 gives 6.
      info->words = pos + 1;
      return true;
    }
    const uint32_t opcode = token & 0xFFFF;
    if (opcode == kOpComment) {
      const uint32_t length = (token >> 16) & 0x7FFF;
      // Comparing with the words left avoids a sum that could wrap. With maxWords 10 and pos 7, at
      // most 2 more words may follow.
      if (length > maxWords - pos - 1) return fail(error, errorSize, "comment of %u words runs past the end", length);
      pos += 1 + length;
      continue;
    }
    if (token & 0x80000000u) return fail(error, errorSize, "parameter token 0x%08x where an instruction belongs", token);
    ++info->instructions;
    if (pixel && opcode == kOpDef) {
      // Six words: the instruction, its register and four values. The values are raw data that may
      // have any bit pattern, so they skip the parameter checks, and the register doesn't count
      // towards highestConstant.
      if (maxWords - pos < 6) return fail(error, errorSize, "def runs past the end");
      const uint32_t dst = t[pos + 1];
      if (!(dst & 0x80000000u) || reg_type(dst) != REG_CONST || reg_number(dst) >= 8)
        return fail(error, errorSize, "def needs a constant register");
      pos += 6;
      continue;
    }
    const OpShape* op = find_op(table, tableSize, opcode);
    if (!op) return fail(error, errorSize, "unknown instruction %u", opcode);
    uint32_t srcs = op->srcs;
    // Version 1.4 texture instructions read a source register.
    if (pixel && (info->version & 0xFF) >= 4 && (opcode == kOpTexcoord || opcode == kOpTex)) srcs = 1;
    const uint32_t params = op->dsts + srcs;
    if (params > maxWords - pos - 1) return fail(error, errorSize, "instruction %u runs past the end", opcode);
    for (uint32_t p = 0; p < params; ++p) {
      const uint32_t param = t[pos + 1 + p];
      if (!(param & 0x80000000u)) return fail(error, errorSize, "instruction %u lacks a parameter", opcode);
      // The callback writes its own message, so its failure is passed on as it is.
      if (!check(opcode, param, p < op->dsts)) return false;
    }
    pos += 1 + params;
  }
  return fail(error, errorSize, "no end token within %u words", maxWords);
}

}  // namespace

// Zero marks an unknown type, which parse_declaration relies on to reject it.
uint32_t decl_type_size(uint32_t type) {
  switch (type) {
    case VSDT_FLOAT1: return 4;
    case VSDT_FLOAT2: return 8;
    case VSDT_FLOAT3: return 12;
    case VSDT_FLOAT4: return 16;
    case VSDT_COLOR: return 4;
    case VSDT_UBYTE4: return 4;
    case VSDT_SHORT2: return 4;
    case VSDT_SHORT4: return 8;
    default: return 0;
  }
}

bool parse_declaration(const uint32_t* tokens, uint32_t maxWords, uint32_t maxConstants, Declaration* out,
                       char* error, int errorSize) {
  memset(out, 0, sizeof(*out));
  if (!tokens) return fail(error, errorSize, "no declaration");
  // No stream is selected yet. The value later indexes strides, so data tokens are refused until a
  // stream token has set it.
  int stream = -1;
  uint32_t pos = 0;
  while (pos < maxWords) {
    const uint32_t token = tokens[pos];
    if (token == VSD_END) {
      out->words = pos + 1;
      return true;
    }
    const uint32_t kind = token >> 29;
    switch (kind) {
      case VSD_TOKEN_NOP:
        ++pos;
        break;
      case VSD_TOKEN_STREAM:
        if (token & 0x10000000u) return fail(error, errorSize, "tessellator streams are not supported");
        // The range is tested on all 28 low bits; the 4-bit mask below then loses nothing.
        if ((token & 0xFFFFFFF) > 15) return fail(error, errorSize, "stream %u above 15", token & 0xFFFFFFF);
        stream = static_cast<int>(token & 0xF);
        ++pos;
        break;
      case VSD_TOKEN_STREAMDATA: {
        if (stream < 0) return fail(error, errorSize, "stream data before a stream token");
        if (token & 0x10000000u) {  // skip
          const uint32_t dwords = (token >> 16) & 0xF;
          // Skipped data adds no element but moves later offsets: 3 dwords add 12 bytes.
          out->strides[stream] += dwords * 4;
        } else {
          const uint32_t type = (token >> 16) & 0xF;
          const uint32_t reg = token & 0x1F;
          if (decl_type_size(type) == 0) return fail(error, errorSize, "unknown data type %u", type);
          if (reg > 15) return fail(error, errorSize, "input register %u above 15", reg);
          if (out->elementCount >= Declaration::kMaxElements) return fail(error, errorSize, "too many inputs");
          DeclElement& e = out->elements[out->elementCount++];
          e.stream = static_cast<uint8_t>(stream);
          e.reg = static_cast<uint8_t>(reg);
          e.type = static_cast<uint8_t>(type);
          // The stride so far is the element's offset. FLOAT3, COLOR and FLOAT2 in one stream get
          // offsets 0, 12 and 16 and leave a stride of 24. Each stream has its own running total,
          // so going back to a stream continues where it stopped.
          e.offset = static_cast<uint16_t>(out->strides[stream]);
          out->strides[stream] += decl_type_size(type);
        }
        ++pos;
        break;
      }
      case VSD_TOKEN_CONSTMEM: {
        const uint32_t count = (token >> 25) & 0xF;
        const uint32_t address = token & 0x7F;
        if (count == 0 || address + count > maxConstants)
          return fail(error, errorSize, "constants %u..%u outside the %u registers", address, address + count,
                      maxConstants);
        if (4 * count > maxWords - pos - 1) return fail(error, errorSize, "constant data runs past the end");
        if (out->constantRuns >= Declaration::kMaxConstantRuns) return fail(error, errorSize, "too many constant runs");
        // The run points into the caller's tokens instead of copying them, so that array must stay
        // alive as long as the data is used.
        out->constants[out->constantRuns++] = {address, count, tokens + pos + 1};
        // Each constant takes four words, so a run of 2 advances by 9.
        pos += 1 + 4 * count;
        break;
      }
      case VSD_TOKEN_EXT: {
        const uint32_t count = (token >> 24) & 0x1F;
        if (count > maxWords - pos - 1) return fail(error, errorSize, "extension data runs past the end");
        pos += 1 + count;
        break;
      }
      default:
        return fail(error, errorSize, "unknown declaration token 0x%08x", token);
    }
  }
  return fail(error, errorSize, "no end token within %u words", maxWords);
}

bool check_vertex_shader(const uint32_t* t, uint32_t maxWords, uint32_t maxConstants, ShaderInfo* info, char* error,
                         int errorSize) {
  memset(info, 0, sizeof(*info));
  // -1 means that no constant is read, as 0 would stand for register 0.
  info->highestConstant = -1;
  if (!t || maxWords < 2) return fail(error, errorSize, "no shader tokens");
  if (t[0] != vs_version(1, 1) && t[0] != vs_version(1, 0))
    return fail(error, errorSize, "vertex shader version 0x%08x is not 1.0 or 1.1", t[0]);
  info->version = t[0];
  return walk(t, maxWords, false, info, error, errorSize, [&](uint32_t opcode, uint32_t param, bool dst) {
    const uint32_t type = reg_type(param), n = reg_number(param);
    if (dst) {
      switch (type) {
        case REG_TEMP: if (n < 12) return true; break;
        case REG_ADDR:
          // The address register can be written only by a mov, and only as number 0. It is not
          // among the readable files below; it takes part in reads only through the relative bit.
          if (opcode != kOpMov) return fail(error, errorSize, "a0 written by instruction %u", opcode);
          if (n == 0) return true;
          break;
        case REG_RASTOUT: if (n < 3) return true; break;
        case REG_ATTROUT: if (n < 2) return true; break;
        case REG_TEXCRDOUT: if (n < 8) return true; break;
        default: return fail(error, errorSize, "register file %u cannot be written", type);
      }
      return fail(error, errorSize, "output register %u of file %u out of range", n, type);
    }
    if ((param & kRelative) && type != REG_CONST) return fail(error, errorSize, "relative read of register file %u", type);
    switch (type) {
      case REG_TEMP: if (n < 12) return true; break;
      case REG_INPUT: if (n < 16) return true; break;
      case REG_CONST:
        if (n < maxConstants) {
          // The final register of a relative read depends on a0 at run time, so only its base is
          // checked and highestConstant stays put. Reading c5 and then c[a0 + 20] gives a highest
          // constant of 5 with relativeAddressing set.
          if (param & kRelative) info->relativeAddressing = true;
          else if (static_cast<int32_t>(n) > info->highestConstant) info->highestConstant = static_cast<int32_t>(n);
          return true;
        }
        break;
      default: return fail(error, errorSize, "register file %u cannot be read", type);
    }
    return fail(error, errorSize, "source register %u of file %u out of range", n, type);
  });
}

bool check_pixel_shader(const uint32_t* t, uint32_t maxWords, ShaderInfo* info, char* error, int errorSize) {
  memset(info, 0, sizeof(*info));
  info->highestConstant = -1;
  if (!t || maxWords < 2) return fail(error, errorSize, "no shader tokens");
  if ((t[0] & 0xFFFFFF00u) != 0xFFFF0100u || (t[0] & 0xFF) > 4)
    return fail(error, errorSize, "pixel shader version 0x%08x is not 1.0 to 1.4", t[0]);
  info->version = t[0];
  const bool v14 = (t[0] & 0xFF) == 4;
  // Version 1.4 has six temporary and six texture registers; earlier versions have two and four.
  const uint32_t temps = v14 ? 6 : 2, textures = v14 ? 6 : 4;
  return walk(t, maxWords, true, info, error, errorSize, [&](uint32_t, uint32_t param, bool dst) {
    const uint32_t type = reg_type(param), n = reg_number(param);
    if (param & kRelative) return fail(error, errorSize, "relative addressing in a pixel shader");
    switch (type) {
      case REG_TEMP: if (n < temps) return true; break;
      case REG_TEXTURE: if (n < textures) return true; break;
      // Inputs and constants are read-only for instructions here. Constants are set by def, which
      // walk handles without this callback.
      case REG_INPUT: if (!dst && n < 2) return true; break;
      case REG_CONST:
        if (!dst && n < 8) {
          if (static_cast<int32_t>(n) > info->highestConstant) info->highestConstant = static_cast<int32_t>(n);
          return true;
        }
        break;
      default: break;
    }
    return fail(error, errorSize, "register %u of file %u out of range", n, type);
  });
}

}  // namespace host::gfx
