/*
 * Turns a vertex shader token stream into two pieces of GLSL text, the declarations before main
 * and the statements inside it. The stream is checked first, and the word count from that check
 * bounds a second walk that hands one instruction at a time to the Translator. The Translator
 * builds operand expressions as strings, appends statements to the body and marks in bit masks
 * which inputs are read and which texture outputs are written. The input declarations come from
 * that mask, so they are written only after the walk. A failure at any depth puts its reason in
 * the caller's buffer and returns false up the chain.
 */
#include "host/gfx/vs_glsl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/gfx/shader_tokens.h"
#include "host/gfx/types.h"

namespace host::gfx {

namespace {

bool fail(char* error, int size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Returns false in every case, so a caller can report and leave in one statement. The text is cut
// to the buffer's size, and a null buffer or a size of zero just drops it.
bool fail(char* error, int size, const char* format, ...) {
  if (error && size > 0) {
    va_list args;
    va_start(args, format);
    vsnprintf(error, static_cast<size_t>(size), format, args);
    va_end(args);
  }
  return false;
}

void add(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* s, const char* format, ...) {
  // Longer text is cut to 511 characters without notice. The longest statement, a matrix macro
  // with four dot products, needs about 260. The helper text is longer than this buffer, so it is
  // appended directly instead.
  char line[512];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  *s += line;
}

// Values of the three-bit register file field, as reg_type extracts it.
enum : uint32_t { kTemp = 0, kInput = 1, kConst = 2, kAddr = 3, kRastOut = 4, kAttrOut = 5, kTexOut = 6 };
enum : uint32_t {
  kNop = 0, kMov = 1, kAdd = 2, kSub = 3, kMad = 4, kMul = 5, kRcp = 6, kRsq = 7, kDp3 = 8, kDp4 = 9, kMin = 10,
  kMax = 11, kSlt = 12, kSge = 13, kExp = 14, kLog = 15, kLit = 16, kDst = 17, kFrc = 19, kM4x4 = 20, kM4x3 = 21,
  kM3x4 = 22, kM3x3 = 23, kM3x2 = 24, kExpp = 78, kLogp = 79,
};
constexpr uint32_t kComment = 0xFFFE;
// Lies above the eleven bits of the register number, so reg_number never includes it.
constexpr uint32_t kRelative = 1u << 13;
// Must match the r0 to r11 declared at the start of the body.
constexpr uint32_t kTemps = 12;
constexpr uint32_t kInputs = 16;

// Bit 31 is masked off: 0xC00F0000 gives 4, the file that holds oPos.
uint32_t reg_type(uint32_t token) { return (token >> 28) & 7; }
uint32_t reg_number(uint32_t token) { return token & 0x7FF; }

// Counts sources without the destination. The walk steps by this number, so a wrong entry would
// make it read operands as instructions. Unknown opcodes get 2 here and are refused later, in
// Instruction.
int source_count(uint32_t opcode) {
  switch (opcode) {
    case kNop: return 0;
    case kMov: case kRcp: case kRsq: case kExp: case kLog: case kLit: case kFrc: case kExpp: case kLogp: return 1;
    case kMad: return 3;
    default: return 2;
  }
}

const char kComponents[] = "xyzw";

// The helpers the statements call: the scalar operations with the edge values the instruction set
// gives them, and relative constant reads bounded by the array.
const char kHelpers[] =
    "float zRcp(float x) { return x == 1.0 ? 1.0 : 1.0 / x; }\n"
    "float zRsq(float x) { float a = abs(x); return a == 1.0 ? 1.0 : inversesqrt(a); }\n"
    "float zLog(float x) { float a = abs(x); return a == 0.0 ? -3.402823e38 : log2(a); }\n"
    "vec4 zExpp(float x) { float f = floor(x); return vec4(exp2(f), x - f, exp2(x), 1.0); }\n"
    "vec4 zLogp(float x) {\n"
    "  float a = abs(x);\n"
    "  if (a == 0.0) return vec4(-3.402823e38, 1.0, -3.402823e38, 1.0);\n"
    "  float e = floor(log2(a));\n"
    "  return vec4(e, a / exp2(e), log2(a), 1.0);\n"
    "}\n"
    "vec4 zLit(vec4 s) {\n"
    "  float p = clamp(s.w, -127.9961, 127.9961);\n"
    "  float spec = (s.x > 0.0 && s.y > 0.0) ? pow(s.y, p) : 0.0;\n"
    "  return vec4(1.0, max(s.x, 0.0), s.x > 0.0 ? spec : 0.0, 1.0);\n"
    "}\n";

// Holds no state from one instruction to the next except what it writes to the caller's VsGlsl,
// which must outlive it.
class Translator {
 public:
  Translator(uint32_t constants, VsGlsl* out, char* error, int errorSize)
      : constants_(constants), out_(out), error_(error), errorSize_(errorSize) {}

  // The register a source names, `offset` rows on (matrix macros), without swizzle or modifier.
  bool Register(uint32_t token, uint32_t offset, std::string* name) {
    // The offset is added after the number is masked out, so the range checks below see the real
    // row.
    const uint32_t type = reg_type(token), n = reg_number(token) + offset;
    char text[48];
    switch (type) {
      case kTemp:
        if (n >= kTemps) return fail(error_, errorSize_, "temporary register r%u out of range", n);
        snprintf(text, sizeof(text), "r%u", n);
        break;
      case kInput:
        if (n >= kInputs) return fail(error_, errorSize_, "input register v%u out of range", n);
        // Each matrix row passes through here too, so every input register a macro touches gets
        // its declaration.
        out_->inputsRead = static_cast<uint16_t>(out_->inputsRead | 1u << n);
        snprintf(text, sizeof(text), "v%u", n);
        break;
      case kConst:
        // The index is known only when the shader runs, so there is no range check here; zC does
        // it in GLSL.
        if (token & kRelative) {
          snprintf(text, sizeof(text), "zC(a0 + %u)", n);
        } else {
          if (n >= constants_) return fail(error_, errorSize_, "constant register c%u out of range", n);
          snprintf(text, sizeof(text), "c[%u]", n);
        }
        break;
      default:
        return fail(error_, errorSize_, "register file %u cannot be read", type);
    }
    *name = text;
    return true;
  }

  bool Modifier(uint32_t token, bool* negate) {
    // 0 leaves the source as it is and 1 negates it; other values are refused.
    const uint32_t modifier = (token >> 24) & 0xF;
    if (modifier > 1) return fail(error_, errorSize_, "source modifier %u is not one of version 1.1", modifier);
    *negate = modifier == 1;
    return true;
  }

  // A source as a vec4 expression: register, swizzle, negation.
  bool Source(uint32_t token, uint32_t offset, std::string* expr) {
    std::string name;
    bool negate = false;
    if (!Register(token, offset, &name) || !Modifier(token, &negate)) return false;
    const uint32_t swizzle = (token >> 16) & 0xFF;
    // 0xE4 holds the pairs 0, 1, 2, 3 from the low end, which is plain xyzw, so no suffix is
    // needed. 0x1B holds 3, 2, 1, 0 and gives .wzyx.
    if (swizzle != 0xE4) {
      name += '.';
      for (int i = 0; i < 4; ++i) name += kComponents[(swizzle >> (2 * i)) & 3];
    }
    *expr = negate ? "(-" + name + ")" : name;
    return true;
  }

  // The scalar a scalar instruction reads: the swizzled source's w (a replicated swizzle gives its
  // component; none gives w).
  bool Scalar(uint32_t token, std::string* expr) {
    std::string name;
    bool negate = false;
    if (!Register(token, 0, &name) || !Modifier(token, &negate)) return false;
    name += '.';
    // Bits 22 and 23 are the last pair of the swizzle: 0x00 gives x, and the unswizzled 0xE4 gives
    // w.
    name += kComponents[(token >> 22) & 3];
    *expr = negate ? "(-" + name + ")" : name;
    return true;
  }

  // The destination's variable; false for a file that cannot be written.
  bool Destination(uint32_t token, std::string* name) {
    const uint32_t type = reg_type(token), n = reg_number(token);
    char text[16];
    switch (type) {
      case kTemp:
        if (n >= kTemps) return fail(error_, errorSize_, "temporary register r%u out of range", n);
        snprintf(text, sizeof(text), "r%u", n);
        break;
      case kRastOut:
        if (n > 2) return fail(error_, errorSize_, "output register %u of file 4 out of range", n);
        snprintf(text, sizeof(text), "%s", n == 0 ? "oPos" : n == 1 ? "oFog" : "oPts");
        break;
      case kAttrOut:
        if (n > 1) return fail(error_, errorSize_, "colour output oD%u out of range", n);
        snprintf(text, sizeof(text), "oD%u", n);
        break;
      case kTexOut:
        if (n > 7) return fail(error_, errorSize_, "texture output oT%u out of range", n);
        out_->texturesWritten = static_cast<uint8_t>(out_->texturesWritten | 1u << n);
        snprintf(text, sizeof(text), "oT%u", n);
        break;
      // The address register also ends here, but Instruction handles it before calling.
      default:
        return fail(error_, errorSize_, "register file %u cannot be written", type);
    }
    *name = text;
    return true;
  }

  // Expects the destination token at params[0] and the sources after it, all within the stream;
  // the caller has compared their count with the words left. Statements are appended only once
  // every operand has been translated.
  bool Instruction(uint32_t opcode, const uint32_t* params) {
    std::string& b = out_->body;
    if (opcode == kNop) return true;
    const uint32_t dst = params[0];
    if ((dst >> 20) & 0xFF) return fail(error_, errorSize_, "result modifier 0x%x is not one of version 1.1", (dst >> 20) & 0xFF);
    if (dst & kRelative) return fail(error_, errorSize_, "relative destination");
    // Bit 0 stands for x and bit 3 for w.
    uint32_t mask = (dst >> 16) & 0xF;

    // The address register: mov only (the check makes sure), rounded down.
    if (reg_type(dst) == kAddr) {
      std::string s;
      if (!Source(params[1], 0, &s)) return false;
      // The floor matters for negative values: -0.5 becomes -1, where int() alone would give 0.
      add(&b, "  a0 = int(floor((%s).x));\n", s.c_str());
      return true;
    }
    std::string d;
    if (!Destination(dst, &d)) return false;

    std::string a, c, e, value;
    const int sources = source_count(opcode);
    const bool scalar = opcode == kRcp || opcode == kRsq || opcode == kExp || opcode == kLog || opcode == kExpp ||
                        opcode == kLogp;
    if (scalar) {
      if (!Scalar(params[1], &a)) return false;
    } else {
      if (sources >= 1 && !Source(params[1], 0, &a)) return false;
      // A matrix macro's second source names only the first row. It is left to the case below,
      // which checks the whole range before it translates each row.
      const bool matrix = opcode >= kM4x4 && opcode <= kM3x2;
      if (sources >= 2 && !matrix && !Source(params[2], 0, &c)) return false;
      if (sources >= 3 && !Source(params[3], 0, &e)) return false;
    }
    // Every value must be a vec4, because it is assigned to t; scalar results are spread over all
    // four components. Operands are plain names or parenthesised negations, so the joined
    // operators keep their normal precedence.
    switch (opcode) {
      case kMov: value = a; break;
      case kAdd: value = a + " + " + c; break;
      case kSub: value = a + " - " + c; break;
      case kMad: value = a + " * " + c + " + " + e; break;
      case kMul: value = a + " * " + c; break;
      case kRcp: value = "vec4(zRcp(" + a + "))"; break;
      case kRsq: value = "vec4(zRsq(" + a + "))"; break;
      case kDp3: value = "vec4(dot((" + a + ").xyz, (" + c + ").xyz))"; break;
      case kDp4: value = "vec4(dot(" + a + ", " + c + "))"; break;
      case kMin: value = "min(" + a + ", " + c + ")"; break;
      case kMax: value = "max(" + a + ", " + c + ")"; break;
      // The vec4 constructor turns true into 1.0 and false into 0.0.
      case kSlt: value = "vec4(lessThan(" + a + ", " + c + "))"; break;
      case kSge: value = "vec4(greaterThanEqual(" + a + ", " + c + "))"; break;
      case kExp: value = "vec4(exp2(" + a + "))"; break;
      case kLog: value = "vec4(zLog(" + a + "))"; break;
      case kLit: value = "zLit(" + a + ")"; break;
      case kDst: value = "vec4(1.0, (" + a + ").y * (" + c + ").y, (" + a + ").z, (" + c + ").w)"; break;
      case kFrc: value = "fract(" + a + ")"; break;
      case kExpp: value = "zExpp(" + a + ")"; break;
      case kLogp: value = "zLogp(" + a + ")"; break;
      case kM4x4: case kM4x3: case kM3x4: case kM3x3: case kM3x2: {
        // Chooses between four-component and three-component dot products; the row count is
        // separate, so M4x3 is three rows of four components.
        const bool four = opcode == kM4x4 || opcode == kM4x3;
        const uint32_t rows = opcode == kM4x4 || opcode == kM3x4 ? 4 : opcode == kM3x2 ? 2 : 3;
        // The rows are consecutive registers of the second source's file, each inside it.
        const uint32_t type = reg_type(params[2]), first = reg_number(params[2]);
        if (!(params[2] & kRelative)) {
          const uint32_t limit = type == kTemp ? kTemps : type == kInput ? kInputs : constants_;
          // With 96 constants, four rows from c92 end exactly at 96 and pass, while four from c94
          // would reach 98 and are refused.
          if (first + rows > limit)
            return fail(error_, errorSize_, "matrix rows %u..%u of register file %u out of range", first,
                        first + rows - 1, type);
        }
        value = "vec4(";
        for (uint32_t i = 0; i < 4; ++i) {
          if (i) value += ", ";
          if (i >= rows) {
            // Fills the vec4 where the macro has no row; the mask below keeps these zeros out of
            // the destination.
            value += "0.0";
            continue;
          }
          std::string row;
          if (!Source(params[2], i, &row)) return false;
          value += four ? "dot(" + a + ", " + row + ")" : "dot((" + a + ").xyz, (" + row + ").xyz)";
        }
        value += ")";
        // For two rows this is mask & 3, so a full xyzw write shrinks to xy and z and w keep their
        // old values.
        mask &= (1u << rows) - 1;
        break;
      }
      default:
        return fail(error_, errorSize_, "unknown instruction %u", opcode);
    }
    // Nothing would be stored, so no statement is emitted.
    if (mask == 0) return true;
    std::string m;
    for (int i = 0; i < 4; ++i)
      if (mask & (1u << i)) m += kComponents[i];
    // Computed whole before the write, so a destination that is also a source reads its old value.
    add(&b, "  t = %s;\n", value.c_str());
    // A partial mask needs the same components on both sides: mask 5 gives "r1.xz = t.xz".
    if (mask == 0xF) add(&b, "  %s = t;\n", d.c_str());
    else add(&b, "  %s.%s = t.%s;\n", d.c_str(), m.c_str(), m.c_str());
    return true;
  }

 private:
  uint32_t constants_;
  VsGlsl* out_;
  char* error_;
  int errorSize_;
};

}  // namespace

bool translate_vertex_shader(const uint32_t* tokens, uint32_t maxWords, uint32_t constants, VsGlsl* out,
                             char* error, int errorSize) {
  *out = VsGlsl();
  // GLSL does not allow an array of size zero, and c is declared with this size.
  if (constants == 0) return fail(error, errorSize, "no constant registers");
  ShaderInfo info;
  if (!check_vertex_shader(tokens, maxWords, constants, &info, error, errorSize)) return false;
  out->constants = constants;
  // Assigned before the walk so that the locals precede the statements using them. The outputs
  // start with defaults, which remain for components the shader never writes; oT0 comes first
  // because the others copy it.
  out->body =
      "  vec4 t;\n  int a0 = 0;\n"
      "  vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0), r4 = vec4(0.0), r5 = vec4(0.0);\n"
      "  vec4 r6 = vec4(0.0), r7 = vec4(0.0), r8 = vec4(0.0), r9 = vec4(0.0), r10 = vec4(0.0), r11 = vec4(0.0);\n"
      "  vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(1.0), oPts = vec4(1.0);\n"
      "  vec4 oD0 = vec4(1.0), oD1 = vec4(0.0);\n"
      "  vec4 oT0 = vec4(0.0, 0.0, 0.0, 1.0), oT1 = oT0, oT2 = oT0, oT3 = oT0, oT4 = oT0, oT5 = oT0, oT6 = oT0, "
      "oT7 = oT0;\n";
  Translator tr(constants, out, error, errorSize);
  // The check has walked the stream; this walk keeps to the words it counted.
  uint32_t pos = 1;
  while (pos < info.words) {
    const uint32_t token = tokens[pos];
    if (token == SHADER_END) break;
    const uint32_t opcode = token & 0xFFFF;
    if (opcode == kComment) {
      // A comment carries its own length in bits 16 to 30: 0x0003FFFE skips four words, itself and
      // three more.
      pos += 1 + ((token >> 16) & 0x7FFF);
      continue;
    }
    // Nop has no destination either. Mad has one destination and three sources, so four
    // parameters, and the walk moves on by five words.
    const uint32_t params = opcode == kNop ? 0 : 1 + static_cast<uint32_t>(source_count(opcode));
    // The loop condition keeps pos below info.words, so this unsigned subtraction cannot wrap.
    if (params > info.words - pos - 1) return fail(error, errorSize, "instruction %u runs past the end", opcode);
    if (!tr.Instruction(opcode, tokens + pos + 1)) return false;
    pos += 1 + params;
  }
  // The location equals the register number, so unread inputs leave gaps instead of shifting the
  // later ones.
  for (uint32_t n = 0; n < kInputs; ++n)
    if (out->inputsRead & (1u << n)) add(&out->globals, "layout(location = %u) in vec4 v%u;\n", n, n);
  // A uniform block: its guaranteed size holds 1,024 registers where plain uniforms may hold fewer.
  add(&out->globals, "layout(std140) uniform zVsConstants { vec4 c[%u]; };\n", constants);
  // Must follow the uniform block, since it reads c. The lower bound is needed because a0 can be
  // negative.
  add(&out->globals, "vec4 zC(int i) { return i >= 0 && i < %u ? c[i] : vec4(0.0); }\n", constants);
  out->globals += kHelpers;
  return true;
}

}  // namespace host::gfx
