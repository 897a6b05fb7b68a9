/*
 * Translates vertex-shader text line by line into 32-bit tokens. Each line is stripped of
 * comments, looked up by instruction name in Ops() and split into operands; the first operand goes
 * through Destination and the others through Source, both of which leave the register name to
 * Register. Helpers report failure by returning false with a bare message, to which
 * AssembleVertexShader adds the line number. A version line has to precede the first instruction.
 */
#include "testkit/shader_assembler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <sstream>

namespace testkit {

namespace {

// sources counts the operands after the destination, so "mad" has 3 but is written with 4. The
// value -1 means no operands at all, not even a destination.
struct Op {
  uint32_t code;
  int sources;
};

const std::map<std::string, Op>& Ops() {
  static const std::map<std::string, Op> ops = {
      {"nop", {0, -1}},  {"mov", {1, 1}},   {"add", {2, 2}},   {"sub", {3, 2}},   {"mad", {4, 3}},
      {"mul", {5, 2}},   {"rcp", {6, 1}},   {"rsq", {7, 1}},   {"dp3", {8, 2}},   {"dp4", {9, 2}},
      {"min", {10, 2}},  {"max", {11, 2}},  {"slt", {12, 2}},  {"sge", {13, 2}},  {"exp", {14, 1}},
      {"log", {15, 1}},  {"lit", {16, 1}},  {"dst", {17, 2}},  {"frc", {19, 1}},  {"m4x4", {20, 2}},
      {"m4x3", {21, 2}}, {"m3x4", {22, 2}}, {"m3x3", {23, 2}}, {"m3x2", {24, 2}}, {"expp", {78, 1}},
      {"logp", {79, 1}},
  };
  return ops;
}

std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

int Component(char c) {
  switch (c) {
    case 'x': case 'r': return 0;
    case 'y': case 'g': return 1;
    case 'z': case 'b': return 2;
    case 'w': case 'a': return 3;
    default: return -1;
  }
}

// Accepts digits alone, so signs, blanks and the empty string fail; that is why a bare "r" or "oD"
// is not read as register 0.
bool Number(const std::string& s, uint32_t* n) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  *n = static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10));
  return true;
}

// The register part of an operand: file and number, with the relative flag.
bool Register(const std::string& r, uint32_t* type, uint32_t* number, bool* relative, std::string* error) {
  *relative = false;
  if (r == "oPos" || r == "oFog" || r == "oPts") {
    *type = 4;
    *number = r == "oPos" ? 0 : r == "oFog" ? 1 : 2;
    return true;
  }
  if (r == "a0") {
    *type = 3;
    *number = 0;
    return true;
  }
  if (r.rfind("oD", 0) == 0 && Number(r.substr(2), number)) {
    *type = 5;
    return true;
  }
  if (r.rfind("oT", 0) == 0 && Number(r.substr(2), number)) {
    *type = 6;
    return true;
  }
  // The closing bracket guarantees at least three characters, so size() - 3 cannot wrap. It drops
  // "c[" and "]".
  if (r.rfind("c[", 0) == 0 && r.back() == ']') {
    // c[a0.x + n] or c[n]
    std::string inside = Trim(r.substr(2, r.size() - 3));
    *type = 2;
    if (inside.rfind("a0.x", 0) == 0) {
      *relative = true;
      inside = Trim(inside.substr(4));
      *number = 0;
      // "c[a0.x]" is complete as it stands and means offset 0. Anything after a0.x must be '+' and
      // a number.
      if (inside.empty()) return true;
      if (inside[0] != '+') return (*error = "bad relative address " + r), false;
      if (!Number(Trim(inside.substr(1)), number)) return (*error = "bad relative address " + r), false;
      return true;
    }
    if (!Number(inside, number)) return (*error = "bad constant " + r), false;
    return true;
  }
  static const char kFiles[] = {'r', 'v', 'c'};
  // The position in kFiles is itself the register type: r is 0, v is 1, c is 2.
  for (uint32_t f = 0; f < 3; ++f)
    if (r.size() > 1 && r[0] == kFiles[f] && Number(r.substr(1), number)) {
      *type = f;
      return true;
    }
  *error = "unknown register " + r;
  return false;
}

bool Destination(const std::string& text, uint32_t* token, std::string* error) {
  std::string r = text, mask;
  const size_t dot = text.rfind('.');
  // A name with a bracket is left whole, since its dot belongs to a0.x and not to a write mask.
  if (dot != std::string::npos && text.find(']') == std::string::npos) {
    r = text.substr(0, dot);
    mask = text.substr(dot + 1);
  }
  uint32_t type, number;
  bool relative;
  if (!Register(r, &type, &number, &relative, error)) return false;
  // No mask means all four components. "oPos" becomes 0xC00F0000 (type 4, mask 0xF), and "r0.xy"
  // becomes 0x80030000.
  uint32_t m = mask.empty() ? 0xF : 0;
  for (char c : mask) {
    const int i = Component(c);
    if (i < 0) return (*error = "bad write mask " + text), false;
    m |= 1u << i;
  }
  *token = 0x80000000u | type << 28 | m << 16 | number;
  return true;
}

bool Source(const std::string& text, uint32_t* token, std::string* error) {
  std::string t = text;
  bool negate = false;
  if (!t.empty() && t[0] == '-') {
    negate = true;
    t = Trim(t.substr(1));
  }
  std::string r = t, swizzle;
  const size_t close = t.find(']');
  // Starts the search at the closing bracket, if there is one, so that the dot in c[a0.x + 4] is
  // not mistaken for the start of a swizzle.
  const size_t dot = t.find('.', close == std::string::npos ? 0 : close);
  if (dot != std::string::npos) {
    r = t.substr(0, dot);
    swizzle = t.substr(dot + 1);
  }
  uint32_t type, number;
  bool relative;
  if (!Register(r, &type, &number, &relative, error)) return false;
  // 0xE4 is the identity swizzle: two bits per component, x in the lowest pair, giving 3, 2, 1, 0
  // from the top down.
  uint32_t s = 0xE4;
  if (!swizzle.empty()) {
    if (swizzle.size() > 4) return (*error = "bad swizzle " + text), false;
    s = 0;
    for (size_t i = 0; i < 4; ++i) {
      // Clamping the index repeats the last letter, so ".x" reads as xxxx. "-v2.zwxy" packs to
      // swizzle 0x4E and the token 0x914E0002.
      const int c = Component(swizzle[std::min(i, swizzle.size() - 1)]);
      if (c < 0) return (*error = "bad swizzle " + text), false;
      s |= static_cast<uint32_t>(c) << (2 * i);
    }
  }
  *token = 0x80000000u | type << 28 | s << 16 | (negate ? 1u << 24 : 0u) | (relative ? 1u << 13 : 0u) | number;
  return true;
}

}  // namespace

// On failure the tokens gathered so far stay in the output, so callers must go by the return
// value. The error string is written only when assembly fails.
bool AssembleVertexShader(const std::string& text, std::vector<uint32_t>* tokens, std::string* error) {
  tokens->clear();
  std::istringstream in(text);
  std::string line;
  bool version = false;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // Cuts at the ';' first and then at "//", so whichever comes earlier in the line ends up as
    // its end.
    for (const char* c : {";", "//"}) {
      const size_t at = line.find(c);
      if (at != std::string::npos) line = line.substr(0, at);
    }
    line = Trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (!version) {
      if (line == "vs.1.1" || line == "vs_1_1") tokens->push_back(0xFFFE0101u);
      else if (line == "vs.1.0" || line == "vs_1_0") tokens->push_back(0xFFFE0100u);
      else return (*error = where + "a version line comes first"), false;
      version = true;
      continue;
    }
    const size_t space = line.find_first_of(" \t");
    const std::string name = line.substr(0, space);
    auto op = Ops().find(name);
    if (op == Ops().end()) return (*error = where + "unknown instruction " + name), false;
    tokens->push_back(op->second.code);
    // Must come before the split, which yields at least one operand, though an empty one, even for
    // empty text.
    if (op->second.sources < 0) continue;
    std::vector<std::string> operands;
    // Without the npos test, space + 1 would wrap to 0 and the instruction name would be taken as
    // an operand.
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    int depth = 0;
    std::string current;
    for (char c : rest) {
      if (c == '[') ++depth;
      if (c == ']') --depth;
      // Only commas outside brackets separate operands.
      if (c == ',' && depth == 0) {
        operands.push_back(Trim(current));
        current.clear();
      } else {
        current += c;
      }
    }
    // The last operand has no comma after it, so it is stored here. After a trailing comma it is
    // empty and is then rejected, by the count or as an unknown register.
    operands.push_back(Trim(current));
    if (static_cast<int>(operands.size()) != op->second.sources + 1)
      return (*error = where + name + " takes " + std::to_string(op->second.sources + 1) + " operands"), false;
    uint32_t token;
    std::string e;
    if (!Destination(operands[0], &token, &e)) return (*error = where + e), false;
    tokens->push_back(token);
    for (size_t i = 1; i < operands.size(); ++i) {
      if (!Source(operands[i], &token, &e)) return (*error = where + e), false;
      tokens->push_back(token);
    }
  }
  // Reached without a version when the text holds nothing but blank lines and comments. A version
  // line alone is accepted and gives two tokens.
  if (!version) return (*error = "empty shader"), false;
  tokens->push_back(0x0000FFFFu);
  return true;
}

std::vector<uint32_t> VertexShaderTokens(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  // Drops the partial tokens of a failed run, so that an empty result can stand for failure.
  if (!AssembleVertexShader(text, &tokens, &error)) tokens.clear();
  return tokens;
}

}  // namespace testkit
