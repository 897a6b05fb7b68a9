// The UI runtime's interpreter on three scripts assembled with the test kit (a numeric loop, recursive
// calls, string building) beside the same algorithms written the same way in Lua 5.4: locals in
// registers and in Lua locals, the recursive function found by name in both. Lua is optional: without
// its library only our side runs.
//
// Run pinned to one core (taskset -c N) and compare within one run.
// bench-deps: vyt testkit_base lua5.4
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testkit/vyt_movie_writer.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"

#if ZEVO_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

constexpr int kLoopCount = 20000;
constexpr int kFibArgument = 18;
constexpr int kPieces = 1000;

const char* const kLoop = R"(
  function2 loop(1:n) regs=4 {
    push 0 storeregister 2 pop
    push 0 storeregister 3 pop
    @top push r:3, r:1 less2 branchiffalse @done
      push r:2, r:3 add2 storeregister 2 pop
      push r:3 increment storeregister 3 pop
      jump @top
    @done push r:2 return
  }
  push "result", 20000, 1, "loop" callfunction setvariable
)";

const char* const kFib = R"(
  function2 fib(1:n) regs=2 {
    push r:1, 2 less2 branchiffalse @rec
    push r:1 return
    @rec push r:1, 1 subtract push 1, "fib" callfunction
    push r:1, 2 subtract push 1, "fib" callfunction
    add2 return
  }
  push "result", 18, 1, "fib" callfunction setvariable
)";

const char* const kBuild = R"(
  function2 build(1:n) regs=4 {
    push "" storeregister 2 pop
    push 0 storeregister 3 pop
    @top push r:3, r:1 less2 branchiffalse @done
      push r:2, "ab" add2 storeregister 2 pop
      push r:3 increment storeregister 3 pop
      jump @top
    @done push r:2 stringlength return
  }
  push "result", 1000, 1, "build" callfunction setvariable
)";

void* hostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void hostFree(void* p) { std::free(p); }

std::vector<std::pair<std::string, VytMovieData*>> g_requests;

// One runtime with one movie in level 0 holding the three scripts, kept for the whole run.
struct Runtime {
  testkit::VytMovieFiles files;
  std::vector<uint32_t> image, constants;
  std::vector<uint32_t> streams;
  VytCIH* level0 = nullptr;
  VytMovieImage* movie = nullptr;

  Runtime() {
    VytUserFunctions& t = VytHostCallbacks();
    t.alloc = hostAlloc;
    t.free = hostFree;
    t.loadMovie = [](const char* name, VytMovieData* record) { g_requests.emplace_back(name, record); };
    VytInitParams p;
    p.callStackSize = 64;
    VytInitialise(&p);
    testkit::VytMovieBuilder b;
    std::vector<uint32_t> commands;
    for (const char* s : {kLoop, kFib, kBuild}) {
      streams.push_back(b.Actions(s));
      commands.push_back(b.ActionCommand(streams.back()));
    }
    b.MainFrames({commands});
    files = b.Build();
    image.assign(files.image.size() / 4 + 1, 0);
    constants.assign(files.constants.size() / 4 + 1, 0);
    std::memcpy(image.data(), files.image.data(), files.image.size());
    std::memcpy(constants.data(), files.constants.data(), files.constants.size());
    VytLoadMovie("bench", "_level0");
    for (int i = 0; i < 4; ++i) {
      VytUpdate(0);
      for (auto& r : g_requests)
        VytOnMovieLoaded(r.second, image.data(), static_cast<uint32_t>(files.image.size()), constants.data(),
                         static_cast<uint32_t>(files.constants.size()), nullptr);
      g_requests.clear();
    }
    level0 = VytGetLevel(0);
    movie = level0->instance ? level0->instance->movie->image : nullptr;
  }
  int32_t Run(int which) {
    VytRunActionBlock(movie, streams[static_cast<size_t>(which)], level0);
    VytValue* r = level0->instance->members.Lookup("result");
    return ToInteger(r);
  }
};

Runtime& runtime() {
  static Runtime r;
  return r;
}

void BM_VytLoop(benchmark::State& state) {
  Runtime& r = runtime();
  for (auto _ : state) benchmark::DoNotOptimize(r.Run(0));
  if (r.Run(0) != static_cast<int32_t>(static_cast<int64_t>(kLoopCount) * (kLoopCount - 1) / 2))
    state.SkipWithError("wrong sum");
}
void BM_VytFib(benchmark::State& state) {
  Runtime& r = runtime();
  for (auto _ : state) benchmark::DoNotOptimize(r.Run(1));
  if (r.Run(1) != 2584) state.SkipWithError("wrong fib");
}
void BM_VytBuild(benchmark::State& state) {
  Runtime& r = runtime();
  for (auto _ : state) benchmark::DoNotOptimize(r.Run(2));
  if (r.Run(2) != 2 * kPieces) state.SkipWithError("wrong length");
}
BENCHMARK(BM_VytLoop);
BENCHMARK(BM_VytFib);
BENCHMARK(BM_VytBuild);

#if ZEVO_HAVE_LUA
const char* const kLua = R"(
  function loop(n)
    local s, i = 0, 0
    while i < n do
      s = s + i
      i = i + 1
    end
    return s
  end
  function fib(n)
    if n < 2 then return n end
    return fib(n - 1) + fib(n - 2)
  end
  function build(n)
    local s, i = "", 0
    while i < n do
      s = s .. "ab"
      i = i + 1
    end
    return #s
  end
)";

struct Lua {
  lua_State* L;
  Lua() : L(luaL_newstate()) {
    luaL_openlibs(L);
    luaL_dostring(L, kLua);
  }
  ~Lua() { lua_close(L); }
  lua_Integer Call(const char* fn, int arg) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, arg);
    lua_call(L, 1, 1);
    lua_Integer v = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return v;
  }
};

Lua& lua() {
  static Lua l;
  return l;
}

void BM_LuaLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lua().Call("loop", kLoopCount));
}
void BM_LuaFib(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lua().Call("fib", kFibArgument));
}
void BM_LuaBuild(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(lua().Call("build", kPieces));
}
BENCHMARK(BM_LuaLoop);
BENCHMARK(BM_LuaFib);
BENCHMARK(BM_LuaBuild);
#endif

}  // namespace
