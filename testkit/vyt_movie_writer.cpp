/*
 * Builds a movie image and its constant file in memory, and assembles action source into the
 * image. The builder appends texts, word records and action streams to one growing image; each
 * append returns an offset, so a part is written before the record that points at it. Push values
 * go to a shared list of constant records and are named by number. For an action stream, Assembler
 * first parses into a buffer with zero fields, then places it and patches them. Build comes last:
 * it adds the main record and the character table and lays out the constants.
 */
#include "testkit/vyt_movie_writer.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace testkit {

// Reads a word low byte first. Each byte goes through at(), so a word that runs past the end
// throws.
uint32_t vytWord(const Bytes& b, uint32_t at) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

void vytSetWord(Bytes& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

namespace {

constexpr uint32_t kStoredMark = 0x09876543u;

// ---- the assembler ------------------------------------------------------------------------------

struct Token {
  enum Kind { kEnd, kIdent, kNumber, kString, kLabel, kPunct } kind;
  std::string text;
};

// Splits the source into tokens; white space and text from # to the line's end are dropped. The
// closing kEnd token lets the parser look ahead without checking for the end of the list.
std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '"') {
      std::string t;
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
          ++i;
          // A backslash and n make a line break; before any other character the backslash just
          // drops out, which is how a quote gets into a text.
          t += s[i] == 'n' ? '\n' : s[i];
        } else {
          t += s[i];
        }
      }
      if (i >= s.size()) throw std::runtime_error("unterminated text");
      ++i;
      out.push_back({Token::kString, t});
    } else if (c == '@') {
      size_t j = ++i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
      out.push_back({Token::kLabel, s.substr(j, i - j)});
    } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // Takes letters and dots too, so 0x1F and 1.5 each stay one token. The minus belongs to the
      // number only when a digit follows it.
      size_t j = i++;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '.')) ++i;
      out.push_back({Token::kNumber, s.substr(j, i - j)});
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' || s[i] == '$' || s[i] == '.')) ++i;
      out.push_back({Token::kIdent, s.substr(j, i - j)});
    } else {
      out.push_back({Token::kPunct, std::string(1, c)});
      ++i;
    }
  }
  out.push_back({Token::kEnd, ""});
  return out;
}

// Actions written as their code byte alone; Statement reads no operand for them.
const std::map<std::string, uint8_t>& plainActions() {
  static const std::map<std::string, uint8_t> m = {
      {"nextframe", 0x04}, {"previousframe", 0x05}, {"play", 0x06}, {"stop", 0x07}, {"togglequality", 0x08},
      {"stopsounds", 0x09}, {"add", 0x0A}, {"subtract", 0x0B}, {"multiply", 0x0C}, {"divide", 0x0D},
      {"equals", 0x0E}, {"less", 0x0F}, {"and", 0x10}, {"or", 0x11}, {"not", 0x12}, {"stringequals", 0x13},
      {"stringlength", 0x14}, {"stringextract", 0x15}, {"pop", 0x17}, {"tointeger", 0x18},
      {"getvariable", 0x1C}, {"setvariable", 0x1D}, {"settarget2", 0x20}, {"stringadd", 0x21},
      {"getproperty", 0x22}, {"setproperty", 0x23}, {"clonesprite", 0x24}, {"removesprite", 0x25},
      {"trace", 0x26}, {"startdrag", 0x27}, {"enddrag", 0x28}, {"stringless", 0x29}, {"throw", 0x2A},
      {"castop", 0x2B}, {"implementsop", 0x2C}, {"randomnumber", 0x30}, {"gettime", 0x34}, {"delete", 0x3A},
      {"delete2", 0x3B}, {"definelocal", 0x3C}, {"callfunction", 0x3D}, {"return", 0x3E}, {"modulo", 0x3F},
      {"newobject", 0x40}, {"definelocal2", 0x41}, {"initarray", 0x42}, {"initobject", 0x43},
      {"typeof", 0x44}, {"targetpath", 0x45}, {"enumerate", 0x46}, {"add2", 0x47}, {"less2", 0x48},
      {"equals2", 0x49}, {"tonumber", 0x4A}, {"tostring", 0x4B}, {"pushduplicate", 0x4C},
      {"stackswap", 0x4D}, {"getmember", 0x4E}, {"setmember", 0x4F}, {"increment", 0x50},
      {"decrement", 0x51}, {"callmethod", 0x52}, {"newmethod", 0x53}, {"instanceof", 0x54},
      {"enumerate2", 0x55}, {"pushthisname", 0x56}, {"pushglobalname", 0x58}, {"pushzero", 0x59},
      {"pushone", 0x5A}, {"callfunctionpop", 0x5B}, {"callfunctionsetvariable", 0x5C},
      {"callmethodpop", 0x5D}, {"callmethodsetvariable", 0x5E}, {"bitand", 0x60}, {"bitor", 0x61},
      {"bitxor", 0x62}, {"bitlshift", 0x63}, {"bitrshift", 0x64}, {"biturshift", 0x65},
      {"strictequals", 0x66}, {"greater", 0x67}, {"extends", 0x69}, {"pushthis", 0x70},
      {"pushglobal", 0x71}, {"setvariablezero", 0x72}, {"pushtrue", 0x73}, {"pushfalse", 0x74},
      {"pushundefined", 0x75}, {"pushundefined2", 0x76}, {"waitforframe", 0x8A}, {"geturl2", 0x9A},
      {"call", 0x9E}, {"end", 0x00}};
  return m;
}

// Actions whose operand follows the code byte with no padding, as code and operand size in bytes.
// For example pushint16 300 becomes B6 2C 01.
const std::map<std::string, std::pair<uint8_t, int>>& unalignedActions() {
  static const std::map<std::string, std::pair<uint8_t, int>> m = {
      {"pushconst8", {0xA2, 1}}, {"pushconst16", {0xA3, 2}}, {"getvariableconst", {0xAE, 1}},
      {"getmemberconst", {0xAF, 1}}, {"callfunctionconstpop", {0xB0, 1}},
      {"callfunctionconstsetvariable", {0xB1, 1}}, {"callmethodconstpop", {0xB2, 1}},
      {"callmethodconstsetvariable", {0xB3, 1}}, {"pushfloat", {0xB4, 4}}, {"pushint8", {0xB5, 1}},
      {"pushint16", {0xB6, 2}}, {"pushint32", {0xB7, 4}}};
  return m;
}

// Actions with one text operand: the code byte, padding to a multiple of 4, then a word with the
// text's offset in the image.
const std::map<std::string, uint8_t>& textActions() {
  static const std::map<std::string, uint8_t> m = {
      {"settarget", 0x8B}, {"gotolabel", 0x8C}, {"pushstring", 0xA1}, {"getvariablenamed", 0xA4},
      {"getmembernamed", 0xA5}, {"setvariablestring", 0xA6}, {"setmemberstring", 0xA7}};
  return m;
}

uint32_t floatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Assembles one action stream. Run must come before Finish: it fills code_ and notes each field
// whose value is not yet known in a list of fixups. Positions in those lists count from the start
// of code_; base_ turns them into image offsets.
class Assembler {
public:
  Assembler(VytMovieBuilder& b, uint32_t base, const std::string& source) : b_(b), base_(base), t_(tokenize(source)) {}

  void Run() {
    Statements(false);
    Byte(0x00);
  }

  // Writes the code into the image, then its texts and arrays after it, then patches the fields.
  void Finish() {
    // Labels are looked up only now, so a jump may go forward to a label defined later. The names
    // are shared by the whole stream, function bodies included, and a label defined twice keeps
    // its last position.
    for (auto& f : labelFixups_) {
      auto it = labels_.find(f.label);
      if (it == labels_.end()) throw std::runtime_error("unknown label @" + f.label);
      // The distance is signed: a field at 4 counts from 8, so a label at 0 gives -8, stored as
      // 0xFFFFFFF8.
      int64_t value = static_cast<int64_t>(it->second) - static_cast<int64_t>(f.from);
      Put32(f.at, static_cast<uint32_t>(value));
    }
    for (auto& l : lengthFixups_) Put32(l.at, l.length());
    // An empty word list writes nothing but padding and returns the image's end. The padding
    // inside code_ was worked out for base_, so the code must land exactly there.
    uint32_t start = b_.Words({});
    if (start != base_) throw std::runtime_error("assembler base moved");
    // Rounds up to whole words, the rest being zeros: 5 bytes of code take 2 words. The copy takes
    // the host to be little-endian, as Words writes the low byte first.
    std::vector<uint32_t> words((code_.size() + 3) / 4, 0);
    std::memcpy(words.data(), code_.data(), code_.size());
    b_.Words(words);
    // The code is in the image by now, so its fields can be patched while the texts are appended
    // behind it.
    for (auto& t : textFixups_) b_.Patch(base_ + t.first, b_.Text(t.second));
    for (auto& a : arrayFixups_) {
      std::vector<uint32_t> words2;
      // An array's texts are written before the array itself, because its words must lie together
      // and need the text offsets. An empty array leaves 0 in the field.
      for (auto& e : a.second) words2.push_back(e.isText ? b_.Text(e.text) : e.value);
      b_.Patch(base_ + a.first, words2.empty() ? 0 : b_.Words(words2));
    }
  }

private:
  // One word of an array: a text still to be written, whose offset becomes the word, or a finished
  // value.
  struct Entry {
    bool isText;
    std::string text;
    uint32_t value;
  };
  struct LabelFixup {
    uint32_t at;    // code position of the field
    uint32_t from;  // code position the offset counts from
    std::string label;
  };
  struct LengthFixup {
    uint32_t at;
    uint32_t start;
    // Points to a mark that is set when the body has been parsed, so length() has its value only
    // in Finish.
    uint32_t* end;
    uint32_t length() const { return *end - start; }
  };

  const Token& Peek() const { return t_[p_]; }
  // Stays on the end token once it is reached, so reading too far gives an error about a wrong
  // token and not an index past the list.
  Token Next() { return t_[p_ < t_.size() - 1 ? p_++ : p_]; }
  bool Accept(const char* punct) {
    if (Peek().kind == Token::kPunct && Peek().text == punct) {
      ++p_;
      return true;
    }
    return false;
  }
  void Expect(const char* punct) {
    if (!Accept(punct)) throw std::runtime_error(std::string("expected ") + punct + " near " + Peek().text);
  }
  std::string ExpectString() {
    Token t = Next();
    if (t.kind != Token::kString) throw std::runtime_error("expected a text near " + t.text);
    return t.text;
  }
  int64_t ExpectNumber() {
    Token t = Next();
    if (t.kind != Token::kNumber) throw std::runtime_error("expected a number near " + t.text);
    // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so 010 is 8.
    return std::stoll(t.text, nullptr, 0);
  }

  uint32_t Pos() const { return static_cast<uint32_t>(code_.size()); }
  void Byte(uint8_t v) { code_.push_back(v); }
  // Pads by the place in the image, not in code_. With a base that is a multiple of 4, a code byte
  // at 8 is followed by three zeros and its field starts at 12.
  void AlignFields() {
    while ((base_ + Pos()) % 4) code_.push_back(0);
  }
  // Appends a word and returns its position, which the fixups keep so that the value can be set
  // later.
  uint32_t Field(uint32_t v) {
    uint32_t at = Pos();
    for (int i = 0; i < 4; ++i) code_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return at;
  }
  void Put32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) code_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // Each mark is allocated by itself, so the pointers held by the fixups stay valid while marks_
  // grows for nested functions.
  uint32_t* NewMark() {
    marks_.push_back(std::make_unique<uint32_t>(0));
    return marks_.back().get();
  }

  // Stops in front of a closing brace without taking it; Block takes it, and at the top level it
  // is an error.
  void Statements(bool inBlock) {
    for (;;) {
      const Token& t = Peek();
      if (t.kind == Token::kEnd) {
        if (inBlock) throw std::runtime_error("missing }");
        return;
      }
      if (t.kind == Token::kPunct && t.text == "}") {
        if (!inBlock) throw std::runtime_error("unexpected }");
        return;
      }
      Statement();
    }
  }

  void Block() {
    Expect("{");
    Statements(true);
    Expect("}");
  }

  void Statement() {
    Token t = Next();
    if (t.kind == Token::kLabel) {
      // At the start of a statement @name defines a label; after a jump it is the operand. The
      // position is the next code byte, before any field padding.
      labels_[t.text] = Pos();
      return;
    }
    if (t.kind != Token::kIdent) throw std::runtime_error("expected an action near " + t.text);
    const std::string& op = t.text;
    if (auto it = plainActions().find(op); it != plainActions().end()) return Byte(it->second);
    if (auto it = unalignedActions().find(op); it != unalignedActions().end()) {
      Byte(it->second.first);
      uint32_t v;
      if (op == "pushfloat") {
        Token n = Next();
        // Stores the float's bit pattern: 1.5 is 0x3FC00000, so the bytes are 00 00 C0 3F.
        v = floatBits(std::stof(n.text));
      } else {
        v = static_cast<uint32_t>(ExpectNumber());
      }
      for (int i = 0; i < it->second.second; ++i) Byte(static_cast<uint8_t>(v >> (8 * i)));
      return;
    }
    if (auto it = textActions().find(op); it != textActions().end()) {
      Byte(it->second);
      AlignFields();
      // Either argument may be evaluated first. That does no harm, as Field only touches the code
      // and ExpectString only the tokens.
      textFixups_.emplace_back(Field(0), ExpectString());
      return;
    }
    // Writes any code byte by its number, for actions that the tables do not name.
    if (op == "op") return Byte(static_cast<uint8_t>(ExpectNumber()));
    if (op == "bytes") {
      while (Peek().kind == Token::kNumber) Byte(static_cast<uint8_t>(ExpectNumber()));
      return;
    }
    if (op == "gotoframe" || op == "storeregister" || op == "gotoframe2") {
      Byte(op == "gotoframe" ? 0x81 : op == "storeregister" ? 0x87 : 0x9F);
      AlignFields();
      Field(static_cast<uint32_t>(ExpectNumber()));
      return;
    }
    if (op == "geturl") {
      Byte(0x83);
      AlignFields();
      // Two statements and not one call, so that the first text goes with the first field.
      textFixups_.emplace_back(Field(0), ExpectString());
      textFixups_.emplace_back(Field(0), ExpectString());
      return;
    }
    if (op == "push" || op == "constants") return PushLike(op == "push" ? 0x96 : 0x88);
    if (op == "jump" || op == "if" || op == "branchiffalse" || op == "with") {
      Byte(op == "jump" ? 0x99 : op == "if" ? 0x9D : op == "branchiffalse" ? 0xB8 : 0x94);
      AlignFields();
      Token l = Next();
      if (l.kind != Token::kLabel) throw std::runtime_error(op + " needs a @label");
      uint32_t at = Field(0);
      // The offset counts from the byte after the field, where the next action starts.
      labelFixups_.push_back({at, at + 4, l.text});
      return;
    }
    if (op == "function" || op == "function2") return Function(op == "function2");
    if (op == "try") return Try();
    throw std::runtime_error("unknown action " + op);
  }

  // Writes the code, the number of values and the offset of an array of constant record numbers.
  // The values are separated by commas. A name after the action is read as a value, so the list
  // can be empty only before a closing brace or the end of the source.
  void PushLike(uint8_t code) {
    Byte(code);
    AlignFields();
    std::vector<Entry> entries;
    do {
      const Token& t = Peek();
      if (t.kind == Token::kEnd || (t.kind == Token::kPunct && t.text == "}")) break;
      Token v = Next();
      uint32_t record;
      if (v.kind == Token::kString) {
        record = b_.ConstText(v.text);
      } else if (v.kind == Token::kNumber) {
        // The dot decides the type: 2 becomes an integer record, 2.0 a float record.
        if (v.text.find('.') != std::string::npos)
          record = b_.ConstFloat(std::stof(v.text));
        else
          record = b_.ConstInt(static_cast<int32_t>(std::stoll(v.text, nullptr, 0)));
      } else if (v.kind == Token::kIdent && (v.text == "true" || v.text == "false")) {
        record = b_.ConstBool(v.text == "true");
      } else if (v.kind == Token::kIdent && v.text == "undefined") {
        record = b_.ConstUndefined();
      } else if (v.kind == Token::kIdent && (v.text == "r" || v.text == "pool")) {
        Expect(":");
        uint32_t n = static_cast<uint32_t>(ExpectNumber());
        record = v.text == "r" ? b_.ConstRegister(n) : b_.ConstPoolRef(n);
      } else if (v.kind == Token::kIdent && v.text == "record") {
        Expect(":");
        record = static_cast<uint32_t>(ExpectNumber());  // a raw record number, for broken streams
      } else {
        throw std::runtime_error("bad push value " + v.text);
      }
      entries.push_back({false, "", record});
    } while (Accept(","));
    Field(static_cast<uint32_t>(entries.size()));
    arrayFixups_.emplace_back(Field(0), entries);
  }

  // Writes the header of a function and then its body in the same stream. The header is parsed in
  // full before its first field is written, since the parameter count comes ahead of the array.
  void Function(bool two) {
    Byte(two ? 0x8E : 0x9B);
    AlignFields();
    std::string name;
    if (Peek().kind == Token::kIdent) name = Next().text;
    std::vector<std::pair<uint32_t, std::string>> params;
    Expect("(");
    if (!Accept(")")) {
      do {
        uint32_t reg = 0;
        // A parameter may name its register, as in 2:x; without one it is 0. Only the function2
        // form stores it.
        if (Peek().kind == Token::kNumber) {
          reg = static_cast<uint32_t>(ExpectNumber());
          Expect(":");
        }
        Token p = Next();
        if (p.kind != Token::kIdent) throw std::runtime_error("bad parameter near " + p.text);
        params.emplace_back(reg, p.text);
      } while (Accept(","));
      Expect(")");
    }
    uint32_t flags = 0, regs = 0;
    while (Peek().kind == Token::kIdent && (Peek().text == "flags" || Peek().text == "regs")) {
      std::string key = Next().text;
      Expect("=");
      (key == "flags" ? flags : regs) = static_cast<uint32_t>(ExpectNumber());
    }
    uint32_t nameField = Field(0);
    if (!name.empty()) textFixups_.emplace_back(nameField, name);
    Field(static_cast<uint32_t>(params.size()));
    // Registers take the low half and flags the high half: regs=4 flags=0x2A gives 0x002A0004.
    if (two) Field(regs | flags << 16);
    std::vector<Entry> array;
    for (auto& p : params) {
      // For function2 the array holds a register and a name per parameter, otherwise the name
      // alone, while the count field counts parameters in both forms.
      if (two) array.push_back({false, "", p.first});
      array.push_back({true, p.second, 0});
    }
    uint32_t arrayField = Field(0);
    arrayFixups_.emplace_back(arrayField, array);
    uint32_t lengthField = Field(0);
    Field(0x98765432u);
    Field(0x12345678u);
    uint32_t* end = NewMark();
    // The length is that of the body alone, counted from after the two fixed words. Functions
    // inside the body add their own marks and fixups.
    lengthFixups_.push_back({lengthField, Pos(), end});
    Block();
    *end = Pos();
  }

  // Writes five header words (three lengths, flags, catch name) and then the try, catch and
  // finally bodies one after the other. A part that is left out has length 0, because its end mark
  // stays at the end of the part before it.
  void Try() {
    Byte(0x8F);
    AlignFields();
    uint32_t lengths = Field(0);
    Field(0);
    Field(0);
    uint32_t flagsAt = Field(0);
    uint32_t nameField = Field(0);
    uint32_t* tryEnd = NewMark();
    uint32_t* catchEnd = NewMark();
    uint32_t* finallyEnd = NewMark();
    uint32_t tryStart = Pos();
    Block();
    *tryEnd = *catchEnd = *finallyEnd = Pos();
    uint8_t flags = 0;
    if (Peek().kind == Token::kIdent && Peek().text == "catch") {
      Next();
      flags |= 1;
      // After catch, r means a register, as in r:2, so it cannot be a variable's name.
      if (Peek().kind == Token::kIdent && Peek().text == "r") {
        Next();
        Expect(":");
        flags |= 4;
        // The register goes in the top byte of the flags word; the flags are later written to the
        // lowest byte only, so it is kept.
        code_[flagsAt + 3] = static_cast<uint8_t>(ExpectNumber());
      } else {
        textFixups_.emplace_back(nameField, Next().text);
      }
      Block();
      *catchEnd = *finallyEnd = Pos();
    }
    if (Peek().kind == Token::kIdent && Peek().text == "finally") {
      Next();
      flags |= 2;
      Block();
      *finallyEnd = Pos();
    }
    code_[flagsAt] = flags;
    // A try of 10 bytes with a catch of 6 and no finally gives 10, 6 and 0, with flags 1.
    Put32(lengths, *tryEnd - tryStart);
    Put32(lengths + 4, *catchEnd - *tryEnd);
    Put32(lengths + 8, *finallyEnd - *catchEnd);
  }

  VytMovieBuilder& b_;
  uint32_t base_;
  std::vector<Token> t_;
  size_t p_ = 0;
  std::vector<uint8_t> code_;
  std::map<std::string, uint32_t> labels_;
  std::vector<LabelFixup> labelFixups_;
  std::vector<LengthFixup> lengthFixups_;
  std::vector<std::pair<uint32_t, std::string>> textFixups_;
  std::vector<std::pair<uint32_t, std::vector<Entry>>> arrayFixups_;
  std::vector<std::unique_ptr<uint32_t>> marks_;
};

}  // namespace

// ---- the builder --------------------------------------------------------------------------------

VytMovieBuilder::VytMovieBuilder(int scriptVersion) {
  const char head[] = "VYTMOVIE";
  image_.assign(head, head + 8);
  // The signature, the colon and one version digit make 10 bytes, padded to 12. No later part can
  // therefore be at offset 0, which leaves 0 free to mean none.
  image_.push_back(':');
  image_.push_back(static_cast<uint8_t>('0' + scriptVersion % 10));
  Align();
}

void VytMovieBuilder::Align() {
  while (image_.size() % 4) image_.push_back(0);
}

// Appends at the very end without padding, so a text may start at any byte; Words does its own
// aligning.
uint32_t VytMovieBuilder::Text(const std::string& text) {
  uint32_t at = Size();
  image_.insert(image_.end(), text.begin(), text.end());
  image_.push_back(0);
  return at;
}

uint32_t VytMovieBuilder::Words(const std::vector<uint32_t>& words) {
  Align();
  uint32_t at = Size();
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) image_.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return at;
}

void VytMovieBuilder::Patch(uint32_t offset, uint32_t value) { vytSetWord(image_, offset, value); }

// Returns the number of the record with this kind and value, adding it only if it is new. The -1
// in the key marks a record that is not a text.
uint32_t VytMovieBuilder::Const(uint32_t kind, uint32_t value) {
  auto key = std::make_tuple(kind, value, int64_t{-1});
  auto it = recordIndex_.find(key);
  if (it != recordIndex_.end()) return it->second;
  uint32_t n = static_cast<uint32_t>(records_.size());
  records_.push_back(key);
  recordIndex_[key] = n;
  return n;
}

uint32_t VytMovieBuilder::ConstText(const std::string& text) {
  int64_t index = -1;
  for (size_t i = 0; i < constTexts_.size(); ++i)
    if (constTexts_[i] == text) index = static_cast<int64_t>(i);
  if (index < 0) {
    index = static_cast<int64_t>(constTexts_.size());
    constTexts_.push_back(text);
  }
  // The value stays 0 here, as the text's offset in the constant file is known only in Build; the
  // index leads to it.
  auto key = std::make_tuple(1u, 0u, index);
  auto it = recordIndex_.find(key);
  if (it != recordIndex_.end()) return it->second;
  uint32_t n = static_cast<uint32_t>(records_.size());
  records_.push_back(key);
  recordIndex_[key] = n;
  return n;
}

uint32_t VytMovieBuilder::ConstFloat(float v) {
  uint32_t u;
  // Records are matched by bits, so 0.0 and -0.0 get two records.
  std::memcpy(&u, &v, 4);
  return Const(6, u);
}

uint32_t VytMovieBuilder::Actions(const std::string& source) {
  // Aligned first, so that the start given to the assembler is the place where Finish will write
  // the code.
  Align();
  uint32_t start = Size();
  Assembler a(*this, start, source);
  a.Run();
  a.Finish();
  return start;
}

uint32_t VytMovieBuilder::Character(uint32_t index, uint32_t kind, const std::vector<uint32_t>& words) {
  std::vector<uint32_t> all = {kind, kStoredMark};
  all.insert(all.end(), words.begin(), words.end());
  // Words that hold a host handle while loaded hold the character's index while stored.
  size_t handleWord = kind == 1 ? 6 : (kind == 6 || kind == 7) ? 2 : 0;
  // The position counts kind and mark as words 0 and 1. For kinds 6 and 7 the caller's first word
  // is thus replaced, for kind 1 the fifth; a shorter record is left as it is.
  if (handleWord && all.size() > handleWord) all[handleWord] = index;
  uint32_t at = Words(all);
  // A second character with the same index takes over the table entry; the first one's bytes stay
  // in the image.
  chars_[index] = at;
  if (index >= charCount_) charCount_ = index + 1;
  return at;
}

// Writes each frame's words, then a table with a count and an offset per frame. An empty frame has
// the row 0, 0, and with no frames there is no table and the result is 0.
uint32_t VytMovieBuilder::FrameRows(const std::vector<std::vector<uint32_t>>& frames) {
  std::vector<uint32_t> rows;
  for (auto& f : frames) {
    rows.push_back(static_cast<uint32_t>(f.size()));
    rows.push_back(f.empty() ? 0 : Words(f));
  }
  return frames.empty() ? 0 : Words(rows);
}

uint32_t VytMovieBuilder::Sprite(uint32_t index, const std::vector<std::vector<uint32_t>>& frames) {
  uint32_t rows = FrameRows(frames);
  return Character(index, 5, {static_cast<uint32_t>(frames.size()), rows, 0});
}

uint32_t VytMovieBuilder::PlaceCommand(uint32_t charIndex, uint32_t depth, const std::string& name,
                                       const std::vector<uint32_t>& clipActionStreams) {
  // Name and clip actions are written before the command, which needs their offsets; whichever is
  // empty stays 0.
  uint32_t nameAt = name.empty() ? 0 : Text(name);
  uint32_t clip = 0;
  if (!clipActionStreams.empty()) {
    std::vector<uint32_t> rows;
    for (uint32_t s : clipActionStreams) rows.insert(rows.end(), {1u, 0u, s});
    // The inner call runs first: the rows of three words each, then the pair of count and row
    // offset. Two streams give 6 words and then the pair.
    clip = Words({static_cast<uint32_t>(clipActionStreams.size()), Words(rows)});
  }
  std::vector<uint32_t> w(16, 0);
  w[0] = 3;
  w[1] = 0x22;  // has character, has name
  w[2] = depth;
  w[3] = charIndex;
  w[4] = 0x3F800000u;  // identity matrix
  w[7] = 0x3F800000u;
  w[13] = nameAt;
  w[15] = clip;
  return Words(w);
}

void VytMovieBuilder::Import(const std::string& movie, const std::string& symbol, uint32_t charIndex) {
  imports_.emplace_back(movie, symbol, charIndex);
  // Makes room in the character table. Import writes no character, so the entry stays 0 unless
  // Character fills the same index.
  if (charIndex >= charCount_) charCount_ = charIndex + 1;
}

void VytMovieBuilder::Export(const std::string& symbol, uint32_t charIndex) { exports_.emplace_back(symbol, charIndex); }

// Appends to the builder's own image, so it belongs after the other calls; a second call would
// append another main record and table.
VytMovieFiles VytMovieBuilder::Build() {
  uint32_t rows = FrameRows(mainFrames_);
  std::vector<uint32_t> importRows, exportRows;
  // The texts go into the image while the rows are gathered outside it, so each table ends up in
  // one piece.
  for (auto& [movie, symbol, index] : imports_) importRows.insert(importRows.end(), {Text(movie), Text(symbol), index, 0});
  for (auto& [symbol, index] : exports_) exportRows.insert(exportRows.end(), {Text(symbol), index});
  uint32_t importTable = importRows.empty() ? 0 : Words(importRows);
  uint32_t exportTable = exportRows.empty() ? 0 : Words(exportRows);
  uint32_t record = Words({9, kStoredMark, static_cast<uint32_t>(mainFrames_.size()), rows, 0, charCount_, 0,
                           width_, height_, period_, static_cast<uint32_t>(imports_.size()), importTable,
                           static_cast<uint32_t>(exports_.size()), exportTable, 0});
  // The main record can itself be a character. Its offset is known only once it is written, so the
  // table is made afterwards and the record patched.
  if (recordChar_ >= 0) chars_[static_cast<uint32_t>(recordChar_)] = record;
  if (recordChar_ >= 0 && static_cast<uint32_t>(recordChar_) >= charCount_) charCount_ = static_cast<uint32_t>(recordChar_) + 1;
  std::vector<uint32_t> table(charCount_, 0);
  for (auto& [index, at] : chars_)
    if (index < charCount_) table[index] = at;
  uint32_t tableAt = table.empty() ? 0 : Words(table);
  // Words 5 and 6 of the record: the character count, which may have grown just above, and the
  // table's offset.
  Patch(record + 20, charCount_);
  Patch(record + 24, tableAt);

  VytMovieFiles out;
  out.image = image_;
  Bytes& c = out.constants;
  // The constant file starts with 32 bytes, where the word at 20 gets the main record's offset in
  // the image and the word at 28 the place of the constant records in this file.
  c.assign(32, 0);
  vytSetWord(c, 20, record);
  std::vector<uint32_t> textAt;
  for (auto& t : constTexts_) {
    textAt.push_back(static_cast<uint32_t>(c.size()));
    c.insert(c.end(), t.begin(), t.end());
    c.push_back(0);
  }
  while (c.size() % 4) c.push_back(0);
  vytSetWord(c, 28, static_cast<uint32_t>(c.size()));
  for (auto& [kind, value, text] : records_) {
    // Each record is two words, so number n lies 8 * n bytes into the table. A text record gets
    // the text's offset in this file: with "ab" first, the texts are at 32 and 35.
    uint32_t v = text >= 0 ? textAt[static_cast<size_t>(text)] : value;
    for (uint32_t w : {kind, v})
      for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return out;
}

}  // namespace testkit
