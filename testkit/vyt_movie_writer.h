// Writers of UI-runtime movies for tests and fuzz seeds: a movie-image builder (characters, frame
// lists, imports and exports, the movie record, and the constant file beside the image) and an
// action-stream assembler that turns readable text into the image's action bytecode.
//
// Assembler text: statements separated by white space or newlines, "#" starts a comment.
//   @name                     a label (a branch or With target)
//   add, pop, trace, ...      actions without data, by their lower-case names; "op 0x4C" for any code
//   push "text", 12, 1.5, true, false, undefined, r:2, pool:3
//   constants "a", "b"        a ConstantPool
//   jump @l   if @l   branchiffalse @l   with @l (the With block ends at @l)
//   function name(a, b) { ... }          function (a) { ... } is anonymous
//   function2 name(1:a, b) flags=0x1 regs=3 { ... }     "1:a" keeps a in register 1
//   try { ... } catch e { ... } finally { ... }         "catch r:1" catches into register 1
//   geturl "url" "target"    settarget / gotolabel / pushstring / getvariablenamed / getmembernamed /
//                            setvariablestring / setmemberstring "text"
//   gotoframe 3   storeregister 1   gotoframe2 1
//   pushconst8 n  pushconst16 n  getvariableconst n  getmemberconst n  callfunctionconstpop n  ...
//   pushfloat 1.5  pushint8 n  pushint16 n  pushint32 n
//   bytes 0x01 0x02           raw bytes, for broken streams
// The outer stream ends with an End action, which the assembler adds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace testkit {

using Bytes = std::vector<uint8_t>;

struct VytMovieFiles {
  Bytes image;
  Bytes constants;
};

class VytMovieBuilder {
public:
  explicit VytMovieBuilder(int scriptVersion = 7);

  // Image pieces; each answers its image offset.
  uint32_t Text(const std::string& text);
  uint32_t Words(const std::vector<uint32_t>& words);  // 4-aligned
  uint32_t Size() const { return static_cast<uint32_t>(image_.size()); }
  void Patch(uint32_t offset, uint32_t value);

  // Constant records; each answers its record number (equal records are shared).
  uint32_t ConstText(const std::string& text);
  uint32_t ConstInt(int32_t v) { return Const(7, static_cast<uint32_t>(v)); }
  uint32_t ConstFloat(float v);
  uint32_t ConstBool(bool v) { return Const(5, v ? 1u : 0u); }
  uint32_t ConstUndefined() { return Const(3, 0); }
  uint32_t ConstRegister(uint32_t r) { return Const(4, r); }
  uint32_t ConstPoolRef(uint32_t i) { return Const(8, i); }
  uint32_t Const(uint32_t kind, uint32_t value);

  // Assembles an action stream into the image; throws std::runtime_error on bad text.
  uint32_t Actions(const std::string& source);

  // Characters: a record of the kind with words 2 onwards as given (word 1 the stored mark, and the
  // handle word of kinds 1, 6 and 7 the character index); the character table entry of the index
  // points at it. Answers the record's offset.
  uint32_t Character(uint32_t index, uint32_t kind, const std::vector<uint32_t>& words);
  // Frame rows: one row per frame, each a list of command offsets. Answers the rows' offset.
  uint32_t FrameRows(const std::vector<std::vector<uint32_t>>& frames);
  uint32_t Sprite(uint32_t index, const std::vector<std::vector<uint32_t>>& frames);
  // Commands of a frame.
  uint32_t ActionCommand(uint32_t stream) { return Words({1, stream}); }
  uint32_t LabelCommand(const std::string& label) { return Words({2, Text(label)}); }
  uint32_t InitCommand(uint32_t charIndex, uint32_t stream) { return Words({8, charIndex, stream}); }
  uint32_t BackgroundCommand(uint32_t colour) { return Words({5, colour}); }
  uint32_t PlaceCommand(uint32_t charIndex, uint32_t depth, const std::string& name = "",
                        const std::vector<uint32_t>& clipActionStreams = {});

  // The movie record and its tables.
  void CharacterCount(uint32_t n) { charCount_ = n; }
  void Import(const std::string& movie, const std::string& symbol, uint32_t charIndex);
  void Export(const std::string& symbol, uint32_t charIndex);
  void Stage(uint32_t width, uint32_t height) { width_ = width, height_ = height; }
  void FramePeriod(uint32_t ms) { period_ = ms; }
  void MainFrames(const std::vector<std::vector<uint32_t>>& frames) { mainFrames_ = frames; }
  // Makes the movie record the record of this character (kind 9) instead of a record of its own.
  void MovieRecordAsCharacter(uint32_t index) { recordChar_ = static_cast<int64_t>(index); }

  VytMovieFiles Build();

private:
  void Align();
  Bytes image_;
  std::vector<std::tuple<uint32_t, uint32_t, int64_t>> records_;  // kind, value, text index or -1
  std::vector<std::string> constTexts_;
  std::map<std::tuple<uint32_t, uint32_t, int64_t>, uint32_t> recordIndex_;
  std::map<uint32_t, uint32_t> chars_;  // index -> record offset
  uint32_t charCount_ = 0;
  std::vector<std::tuple<std::string, std::string, uint32_t>> imports_;
  std::vector<std::pair<std::string, uint32_t>> exports_;
  uint32_t width_ = 640, height_ = 480, period_ = 33;
  std::vector<std::vector<uint32_t>> mainFrames_;
  int64_t recordChar_ = -1;
};

uint32_t vytWord(const Bytes& b, uint32_t at);
void vytSetWord(Bytes& b, uint32_t at, uint32_t v);

}  // namespace testkit
