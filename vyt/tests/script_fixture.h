// Runs assembled scripts against a movie loaded in level 0, and reads back what they left in its
// variables.
#pragma once

#include <string>

#include "runtime_fixture.h"
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"

namespace vyttest {

class ScriptTest : public RuntimeTest {
protected:
  // Assembles the blocks into one movie, loads it into level 0 and answers the stream offsets.
  std::vector<uint32_t> Load(const std::vector<std::string>& sources) {
    testkit::VytMovieBuilder b;
    std::vector<uint32_t> streams;
    // Streams are prepared when a frame names them; they sit in a second frame that the stopped
    // timeline never reaches, so nothing runs them until a test does.
    std::vector<uint32_t> commands;
    for (const std::string& s : sources) {
      streams.push_back(b.Actions(s));
      commands.push_back(b.ActionCommand(streams.back()));
    }
    b.MainFrames({{b.BackgroundCommand(0)}, commands});
    Hold("script" + std::to_string(loads_), b.Build());
    VytLoadMovie(("script" + std::to_string(loads_++)).c_str(), "_level0");
    Settle();
    level0 = VytGetLevel(0);
    if (!level0->instance) {
      for (auto& l : host().log) ADD_FAILURE() << l;
      return streams;
    }
    image = level0->instance->movie->image;
    level0->instance->flags &= ~kSpritePlaying;
    return streams;
  }
  // Loads one block and runs it as a frame block of level 0.
  void Run(const std::string& source) {
    uint32_t s = Load({source})[0];
    ASSERT_TRUE(level0->instance) << "the movie did not load";
    VytRunActionBlock(image, s, level0);
  }
  VytValue* Var(const char* name) { return level0->instance->members.Lookup(name); }
  std::string Text(const char* name) {
    QVStringC t;
    return ToText(Var(name), t).c_str();
  }
  int32_t Int(const char* name) {
    VytValue* v = Var(name);
    EXPECT_TRUE(isInteger(v)) << name << " holds " << Text(name);
    return isInteger(v) ? c_integer(v)->value : -999999;
  }
  int Traces(const std::string& part) const {
    int n = 0;
    for (auto& l : host().log)
      if (l.rfind("5:", 0) == 0 && l.find(part) != std::string::npos) ++n;
    return n;
  }

  VytCIH* level0 = nullptr;
  VytMovieImage* image = nullptr;
  int loads_ = 0;
};

}  // namespace vyttest
