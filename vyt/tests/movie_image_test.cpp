/*
 * Builds small movies in memory, loads them and checks that what the loader rewrites inside the
 * image is put back on unload. The first test goes through the load queue and reads the host's
 * log; the others call VytRelocateMovie and VytUnrelocateMovie directly, which also gives them the
 * error text. HeldMovie keeps the buffer that is rewritten in place next to an original copy for
 * the comparison. Places inside an image are found by offset arithmetic: an opcode may sit at any
 * byte, while its fields start at the next multiple of four.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime_fixture.h"
#include "vyt/action_stream.h"
#include "vyt/frame_list.h"
#include "vyt/holder.h"
#include "vyt/movie_image.h"
#include "vyt/string_pool.h"

namespace {

using testkit::VytMovieBuilder;
using testkit::vytWord;
using vyttest::HeldMovie;
using vyttest::host;

// "main": a shape, an exported sound, a host object, a button with actions, a sprite with labelled
// frames and init actions, a character imported from "lib", and a record of references.
struct MainMovie {
  testkit::VytMovieFiles files;
  // Byte offsets into files.image, noted while building so that tests can look inside the loaded
  // movie. withField stays 0 when no With action is found, and the test that uses it asserts
  // against that.
  uint32_t buttonStream = 0, spriteStream = 0, sprite = 0, withField = 0;
};

// Streams and word blocks are laid down before the records that name them, because each call
// returns the offset a later one needs: the button's stream goes into rows, and rows into
// character 4.
MainMovie mainMovie() {
  MainMovie m;
  VytMovieBuilder b;
  b.Character(1, 1, {0, 0, 0, 0, 0});
  b.Character(2, 6, {0});
  b.Export("click", 2);
  b.Character(3, 7, {0});
  m.buttonStream = b.Actions(R"(push "pressed", 1  trace)");
  uint32_t rows = b.Words({0, m.buttonStream});
  b.Character(4, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, rows, 0});
  // The Push has to stay first: PreparedStreamsHoldValuesAndRestoreOnUnprepare reads its fields
  // right behind the stream's first opcode, and checks the six operands in this order.
  m.spriteStream = b.Actions(R"(
      push "x", 2.5, true, undefined, r:1, pool:0
      with @after
        pushstring "inside"
        pop
      @after
      function outer(a, b) {
        push "inner"
        function2 (1:c) flags=0x1 { push 7 return }
      }
      pop)");
  uint32_t init = b.Actions(R"(push "init" trace)");
  // Frames count from 0, so "start" labels frame 0 and "loop" frame 1, the indices FindLabel must
  // give back.
  m.sprite = b.Sprite(5, {{b.ActionCommand(m.spriteStream), b.LabelCommand("start")},
                          {b.LabelCommand("loop"), b.InitCommand(1, init)}});
  b.Import("lib", "Widget", 6);
  b.Character(7, 8, {1, 6});
  b.MainFrames({{b.PlaceCommand(5, 1, "clip"), b.BackgroundCommand(0x336699)}});
  m.files = b.Build();
  // The With action's field: the first aligned word after its opcode.
  const auto& img = m.files.image;
  // This compares raw bytes, so an operand byte equal to the With opcode would be mistaken for it.
  // The Push's fields are therefore stepped over: p is set to the last of their eight bytes and
  // ++p moves on to the next action.
  for (uint32_t p = m.spriteStream; p < img.size(); ++p) {
    if (img[p] == kActWith) {
      // Adding 4 and clearing the low two bits gives the first aligned word behind the opcode: an
      // opcode at 8 or at 11 has its field at 12.
      m.withField = (p + 1 + 3) & ~3u;
      break;
    }
    // Skip the Push that comes first: opcode and two aligned fields.
    if (img[p] == kActPush) p = ((p + 1 + 3) & ~3u) + 7;
  }
  return m;
}

// Widget is character 1 here but character 6 in mainMovie, so the binding checks can tell the
// importer's index from the exporter's.
testkit::VytMovieFiles libMovie() {
  VytMovieBuilder b;
  b.Character(1, 7, {0});
  b.Export("Widget", 1);
  return b.Build();
}

class MovieImageTest : public vyttest::RuntimeTest {};

TEST_F(MovieImageTest, LoadBindUnloadRestoresEveryByteAndCallsTheHost) {
  MainMovie mm = mainMovie();
  HeldMovie& main = Hold("main", mm.files);
  // Only held, not asked for: VytLoadMovie names main alone, so the record found for lib further
  // down is there because of main's import.
  HeldMovie& lib = Hold("lib", libMovie());
  VytLoadMovie("main", "_level0");
  Settle();

  VytMovieData* record = VytLoadQueue::Find("main");
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->state, kVytMovieReady);
  VytMovieImage& m = *record->image;
  EXPECT_EQ(m.scriptVersion, 7);

  // Handles: requested with the character index, the exported sound with its name.
  EXPECT_EQ(host().count("29:1"), 1);
  EXPECT_EQ(host().count("22:click:2"), 1);
  EXPECT_EQ(host().count("26:3"), 1);
  // A record opens with its kind and its mark, so the five words given to the builder lie at
  // offsets 8 to 24 and this is the last of them.
  EXPECT_EQ(vytWord(main.imageBytes(), m.CharOffset(1) + 24), 1u) << "the word indexes the handle table";
  EXPECT_NE(m.handles[1], nullptr);
  // Binding: the imported kind-7 character is told to the host as this movie's character 6.
  VytMovieData* libRecord = VytLoadQueue::Find("lib");
  ASSERT_NE(libRecord, nullptr);
  // The handle belongs to lib's character 1, yet the host is told of it under 6, the index main
  // uses.
  uintptr_t libHandle = reinterpret_cast<uintptr_t>(libRecord->image->handles[1]);
  EXPECT_EQ(host().count("28:6=" + std::to_string(libHandle)), 1);
  EXPECT_EQ(m.chars[6].owner, libRecord->image);
  EXPECT_EQ(m.chars[7].owner, &m);
  // Every present character carries the loaded mark.
  EXPECT_EQ(vytWord(main.imageBytes(), m.CharOffset(5) + 4), m.movieRecord);
  // Frame labels.
  EXPECT_EQ(VytFrameList::FindLabel(m, mm.sprite + 8, "loop"), 1);
  // The frame list starts behind the sprite's kind and mark words, hence the 8 added to its
  // offset.
  EXPECT_EQ(VytFrameList::FindLabel(m, mm.sprite + 8, "START"), 0) << "labels compare like member names";
  EXPECT_EQ(VytFrameList::FindLabel(m, mm.sprite + 8, "none"), -1);
  // The level-0 holder shows the movie.
  VytCIH* level0 = VytGetLevel(0);
  EXPECT_EQ(level0->getVtblIndex(), static_cast<uint32_t>(kVytCIHMovie));
  EXPECT_EQ(host().count("11:main>"), 1);
  int32_t w, h;
  VytGetMovieSize(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  // The record and image pointers above are not used past this point; the checks that follow read
  // the buffers of the two HeldMovie objects.
  VytShutdown();
  EXPECT_EQ(main.imageBytes(), main.original) << "main is byte for byte as stored";
  EXPECT_EQ(lib.imageBytes(), lib.original) << "lib is byte for byte as stored";
  // The counts match the characters: one of kind 1 in main, one exported sound, and two of kind 7,
  // which are main's character 3 and lib's character 1.
  EXPECT_EQ(host().count("30:"), 1);
  EXPECT_EQ(host().count("23:"), 1);
  EXPECT_EQ(host().count("27:"), 2);
  EXPECT_EQ(host().count("9:"), 2);
  EXPECT_EQ(host().count("10:"), 2);
  // The same bytes load again.
  ASSERT_TRUE(VytInitialise(nullptr));
  // Loading again depends on the restored bytes, since a record whose mark is not in its stored
  // form is refused, as BrokenImagesAreRefusedWhole shows.
  VytLoadMovie("main", "_level0");
  Settle();
  ASSERT_NE(VytLoadQueue::Find("main"), nullptr);
  EXPECT_EQ(VytLoadQueue::Find("main")->state, kVytMovieReady);
}

TEST_F(MovieImageTest, PreparedStreamsHoldValuesAndRestoreOnUnprepare) {
  MainMovie mm = mainMovie();
  HeldMovie& main = Hold("main", mm.files);
  char error[200] = "";
  VytMovieImage* m = VytRelocateMovie(main.image(), main.imageSize, main.constants(), main.constantSize,
                                      nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  // The sprite stream's Push: "x", 2.5, true, undefined, register 1, pool entry 0.
  uint32_t f = (mm.spriteStream + 1 + 3) & ~3u;
  // The Push's second field holds the offset of an array of words, one for each operand, and
  // EntryValue turns such a word into a value.
  uint32_t array = m->Word(f + 4);
  VytValue* v[6];
  for (int i = 0; i < 6; ++i) v[i] = m->EntryValue(m->Word(array + 4 * i));
  ASSERT_TRUE(isString(v[0]));
  EXPECT_STREQ(c_string(v[0])->Text().c_str(), "x");
  EXPECT_TRUE(isFloat(v[1]));
  EXPECT_FLOAT_EQ(c_float(v[1])->value, 2.5f);
  EXPECT_TRUE(isBoolean(v[2]) && c_boolean(v[2])->value);
  EXPECT_EQ(v[3], VytUndefinedValue()) << "undefined is the one undefined value, not a copy";
  EXPECT_TRUE(isRegister(v[4]) && c_register(v[4])->index == 1);
  EXPECT_TRUE(isLookup(v[5]) && c_lookup(v[5])->index == 0);
  // The nested function bodies were prepared too.
  bool sawInner = false, sawSeven = false;
  // "inner" is pushed in the body of outer and 7 in the function nested inside that body, so
  // finding both shows that preparation went two levels deep.
  for (uint32_t i = 0; i < m->constantCount; ++i) {
    VytValue* c = m->constants[i].value;
    sawInner |= isString(c) && c_string(c)->Text() == "inner";
    sawSeven |= isInteger(c) && c_integer(c)->value == 7;
  }
  EXPECT_TRUE(sawInner);
  EXPECT_TRUE(sawSeven);
  // The With end is the image offset of the first action after the block.
  ASSERT_NE(mm.withField, 0u);
  // The prepared field is an offset from the start of the image, so it can index the image
  // directly.
  uint32_t end = m->Word(mm.withField);
  EXPECT_GT(end, mm.withField);
  EXPECT_EQ(main.image()[end], 0x9B) << "the DefineFunction after @after";
  EXPECT_EQ(m->Word(m->movieRecord + vytimg::kRecCounter), m->constantCount);

  VytUnrelocateMovie(m);
  EXPECT_EQ(main.imageBytes(), main.original);
}

TEST_F(MovieImageTest, UnprepareWritesTheMarksIntoFunctionPools) {
  VytMovieBuilder b;
  uint32_t s = b.Actions("function f() { pushone }");
  b.MainFrames({{b.ActionCommand(s)}});
  HeldMovie& movie = Hold("f", b.Build());
  // The pool's count is the fifth word of the function's fields and the array word follows it.
  // With the opcode at 8 the fields start at 12, the count is at 28 and the array at 32.
  uint32_t pool = ((s + 1 + 3) & ~3u) + 16;
  char error[200] = "";
  VytMovieImage* m = VytRelocateMovie(movie.image(), movie.imageSize, movie.constants(), movie.constantSize,
                                      nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  // The definition is never run here, so the words are changed by hand. Otherwise the marks could
  // simply be left over from the stored image and the check would prove nothing.
  m->SetWord(pool, 3);  // what running the definition leaves there
  m->SetWord(pool + 4, 1234);
  VytUnrelocateMovie(m);
  EXPECT_EQ(vytWord(movie.imageBytes(), pool), kVytPoolCountMark);
  EXPECT_EQ(vytWord(movie.imageBytes(), pool + 4), kVytPoolArrayMark);
}

TEST_F(MovieImageTest, AbsentCharactersStayZeroThroughEveryWalk) {
  VytMovieBuilder b;
  b.Character(2, 1, {0, 0, 0, 0, 0});
  // The table gets entries 0 to 3 while only character 2 has a record, which leaves gaps before
  // and after it.
  b.CharacterCount(4);
  HeldMovie& movie = Hold("gaps", b.Build());
  char error[200] = "";
  VytMovieImage* m = VytRelocateMovie(movie.image(), movie.imageSize, movie.constants(), movie.constantSize,
                                      nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  // Binding is called by hand because this movie does not pass through the load queue; the gaps
  // thus meet relocating, binding and unrelocating.
  VytBindImports(*m, nullptr);
  for (uint32_t i : {0u, 1u, 3u}) {
    EXPECT_EQ(m->CharOffset(i), 0u);
    EXPECT_EQ(m->chars[i].owner, nullptr);
  }
  EXPECT_EQ(host().count("29:"), 1);
  VytUnrelocateMovie(m);
  EXPECT_EQ(movie.imageBytes(), movie.original);
}

// Each case breaks a sound movie in one way; the loader must refuse it and leave the bytes alone.
TEST_F(MovieImageTest, BrokenImagesAreRefusedWhole) {
  // build describes the movie, and spoil edits the finished bytes for damage that is made after
  // building. error is a piece of the expected message; a null one asks only for the refusal.
  struct Case {
    const char* name;
    std::function<void(VytMovieBuilder&)> build;
    std::function<void(testkit::VytMovieFiles&)> spoil;
    const char* error;
  };
  auto none = [](testkit::VytMovieFiles&) {};
  // Puts the stream into a one-frame sprite, so that the loader reaches it through a frame
  // command.
  auto sprite = [](VytMovieBuilder& b, const std::string& src) {
    uint32_t s = b.Actions(src);
    b.Sprite(1, {{b.ActionCommand(s)}});
    return s;
  };
  // Shared by reference between the build and the spoil of one case: build stores an offset here
  // and spoil, which runs later, reads it.
  uint32_t at = 0;
  std::vector<Case> cases = {
      {"unknown kind", [](VytMovieBuilder& b) { b.Character(1, 11, {0, 0, 0}); }, none, "unknown kind"},
      {"already loaded", [](VytMovieBuilder& b) { b.Character(1, 6, {0}); },
       [](testkit::VytMovieFiles& f) {
         for (uint32_t p = 0; p + 4 <= f.image.size(); p += 4)
           if (vytWord(f.image, p) == 0x09876543u) {
             testkit::vytSetWord(f.image, p, 0x1234);
             break;
           }
       },
       "stored form"},
      {"record cut short", [&](VytMovieBuilder& b) { at = b.Character(1, 4, {0}); }, none, nullptr},
      {"handle word not stored", [](VytMovieBuilder& b) { b.Character(1, 6, {0}); },
       [](testkit::VytMovieFiles& f) {
         // A kind of 6 followed by the stored mark finds the start of the record, which puts the
         // handle word at p + 8.
         for (uint32_t p = 0; p + 12 <= f.image.size(); p += 4)
           if (vytWord(f.image, p) == 6 && vytWord(f.image, p + 4) == 0x09876543u) {
             testkit::vytSetWord(f.image, p + 8, 77);
             break;
           }
       },
       "stored form"},
      {"import over a record", [](VytMovieBuilder& b) { b.Character(1, 6, {0}); b.Import("lib", "x", 1); }, none,
       "record of its own"},
      {"export out of range", [](VytMovieBuilder& b) { b.CharacterCount(2); b.Export("x", 5); }, none,
       "out of range"},
      {"unknown action", [&](VytMovieBuilder& b) { sprite(b, "pushone op 0x01"); }, none, "unknown action"},
      {"branch outside", [&](VytMovieBuilder& b) { sprite(b, "jump @x pushone @x"); },
       [&](testkit::VytMovieFiles& f) {
         for (uint32_t p = 0; p < f.image.size(); ++p)
           if (f.image[p] == 0x99) {
             // The first 0x99 byte is the jump, and its distance lies in the aligned word behind
             // it; 4096 leads far beyond this small stream.
             testkit::vytSetWord(f.image, (p + 4) & ~3u, 4096);
             break;
           }
       },
       "no action of the stream"},
      {"branch into a field", [&](VytMovieBuilder& b) { sprite(b, "jump @x gotoframe 3 @x"); },
       [&](testkit::VytMovieFiles& f) {
         for (uint32_t p = 0; p < f.image.size(); ++p)
           if (f.image[p] == 0x99) {
             // The distance counts from the end of the jump's field. That end is aligned, so
             // GotoFrame's opcode is at distance 0 and its field at distance 4.
             testkit::vytSetWord(f.image, (p + 4) & ~3u, 4);  // into GotoFrame's data
             break;
           }
       },
       "no action of the stream"},
      {"missing constant", [&](VytMovieBuilder& b) { sprite(b, "push record:99"); }, none, "does not exist"},
      {"body past the stream", [&](VytMovieBuilder& b) { sprite(b, "function f() { pushone }"); },
       [&](testkit::VytMovieFiles& f) {
         for (uint32_t p = 0; p < f.image.size(); ++p)
           if (f.image[p] == 0x9B) {
             // The fourth word of the function's fields gives the extent of the body, and 1 << 20
             // reaches far past the image.
             testkit::vytSetWord(f.image, ((p + 4) & ~3u) + 12, 1u << 20);
             break;
           }
       },
       "no action of the stream"},
      {"stream shared", [](VytMovieBuilder& b) {
         // Streams are prepared in place, so two commands naming the same one would have it
         // rewritten twice.
         uint32_t s = b.Actions("push 1");
         b.Sprite(1, {{b.ActionCommand(s), b.ActionCommand(s)}});
       }, none, "shared"},
      {"stream off the end", [&](VytMovieBuilder& b) {
         at = b.ActionCommand(b.Actions("pushone"));
         b.Sprite(1, {{at}});
       },
       [&](testkit::VytMovieFiles& f) {
         // The offset is taken before the insert, so it names the first appended byte. The
         // command's second word is then pointed there, and the stream is still going when the
         // image ends.
         uint32_t end = static_cast<uint32_t>(f.image.size());
         f.image.insert(f.image.end(), {0x4C, 0x4C, 0x4C, 0x4C});
         testkit::vytSetWord(f.image, at + 4, end);
       },
       "runs off the image"},
      {"character table outside", [](VytMovieBuilder& b) { b.CharacterCount(1); },
       [](testkit::VytMovieFiles& f) {
         // The constant file's word at 20 locates the movie record in the image, and the record's
         // word at 24 locates the character table.
         uint32_t rec = vytWord(f.constants, 20);
         testkit::vytSetWord(f.image, rec + 24, 0xFFFFFF00u);
       },
       "character table"},
      {"constant file short", [](VytMovieBuilder&) {}, [](testkit::VytMovieFiles& f) { f.constants.resize(16); },
       "constant file"},
  };
  for (auto& c : cases) {
    VytMovieBuilder b;
    c.build(b);
    testkit::VytMovieFiles files = b.Build();
    c.spoil(files);
    // Made after the spoiling, so files.image still holds the spoilt bytes to compare with once
    // the loader has refused them.
    HeldMovie movie(files);
    char error[200] = "";
    VytMovieImage* m = VytRelocateMovie(movie.image(), movie.imageSize, movie.constants(), movie.constantSize,
                                        nullptr, error, sizeof error);
    EXPECT_EQ(m, nullptr) << c.name;
    if (m) VytUnrelocateMovie(m);
    if (c.error) {
      EXPECT_NE(std::string(error).find(c.error), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(movie.imageBytes(), files.image) << c.name << ": a refused image is left untouched";
  }
  // A misaligned image is refused before anything is read.
  HeldMovie movie(vyttest::simpleMovie());
  std::vector<uint8_t> shifted(movie.imageSize + 1);
  std::memcpy(shifted.data() + 1, movie.image(), movie.imageSize);
  char error[200] = "";
  uint8_t* base = shifted.data() + 1;
  // If data() + 1 happens to be aligned, data() itself is not, so one of the two serves on any
  // allocation. The copy then no longer starts at base, which does not matter because the refusal
  // comes before any read.
  if (reinterpret_cast<uintptr_t>(base) % 4 == 0) base = shifted.data();
  EXPECT_EQ(VytRelocateMovie(base, movie.imageSize, movie.constants(), movie.constantSize, nullptr, error,
                             sizeof error),
            nullptr);
}

TEST_F(MovieImageTest, LaterLabelOfTheSameTextWins) {
  VytMovieBuilder b;
  // Frames 0 and 2 carry the same label and 2 is expected; the bare sprite covers a list without
  // labels.
  uint32_t sprite = b.Sprite(1, {{b.LabelCommand("a")}, {}, {b.LabelCommand("a")}});
  uint32_t bare = b.Sprite(2, {{}, {}});
  HeldMovie& movie = Hold("labels", b.Build());
  char error[200] = "";
  VytMovieImage* m = VytRelocateMovie(movie.image(), movie.imageSize, movie.constants(), movie.constantSize,
                                      nullptr, error, sizeof error);
  ASSERT_NE(m, nullptr) << error;
  EXPECT_EQ(VytFrameList::FindLabel(*m, sprite + 8, "a"), 2);
  EXPECT_EQ(VytFrameList::FindLabel(*m, bare + 8, "a"), -1);
  VytUnrelocateMovie(m);
  EXPECT_EQ(movie.imageBytes(), movie.original);
}

}  // namespace
