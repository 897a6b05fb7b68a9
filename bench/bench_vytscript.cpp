// The UI runtime's interpreter on fourteen scripts assembled with the test kit, beside the same
// algorithms written the way a Lua 5.4 user would write them: a numeric loop, recursive calls, string
// building (Lua joins with table.concat), an object's property read and written, method calls through
// a prototype, timeline variables, _global variables, named locals of a plain function, a closure made
// and called, one closure called repeatedly, an array filled, an array summed, and a loop inside a
// With block. Our scripts are written as the script compiler writes them: register-based functions
// (function2) keep their locals in registers, a plain function keeps them by name.
//
// Both sides' results are checked before anything is timed; a wrong result skips the benchmark with an
// error. Lua is optional: without its library only our side runs.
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
#include "vyt/display.h"
#include "vyt/holder.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"

#if ZEVO_HAVE_LUA
#include <lua.hpp>
#endif

namespace {

// Each shape: our script (defines its function; the call stream stores its result in "result"), the
// Lua function of the same name taking the same count, the count and the expected result.
struct Shape {
  // Ends both benchmark names and is also the Lua global that BM_Lua calls, so it must match a
  // function in kLua letter for letter. Our own function's name stands only inside the script and
  // the call.
  const char* name;
  const char* script;
  // Arguments are pushed last first, then their number and the function's name; "result" lies
  // beneath them all, ready for the closing setvariable. The loop count is written out in this
  // text, so it must be changed together with the count field.
  const char* call;
  // Passed to the Lua function only; our side takes its count from the call text.
  int32_t count;
  // Both sides are held to this one number, so a change to a script's arithmetic has to be made in
  // the Lua function and here too.
  int64_t expected;
};

// The sum of 0 to n - 1, which is what a loop adding its own index gives: n = 5 gives 5 * 4 / 2 =
// 10. One of two neighbouring numbers is even, so the division is exact.
int64_t sumBelow(int64_t n) { return n * (n - 1) / 2; }

// These counts repeat numbers written as plain text in the call streams. Changing only one of the
// two makes our side's check fail, or leaves the two sides doing different amounts of work.
constexpr int32_t kLoopCount = 20000;
// With fib(0) = 0 and fib(1) = 1, fib(18) is 2584, the result written in the table.
constexpr int32_t kFibArgument = 18;
constexpr int32_t kPieces = 1000;
constexpr int32_t kObjectCount = 10000;
constexpr int32_t kMethodCount = 5000;
constexpr int32_t kClosureMade = 2000;
constexpr int32_t kClosureCalls = 5000;
// The length also stands as 5000 in kSetup's fill loop and in the Lua chunk's loop that fills arr.
// ArraySum walks to the array's own length, so all three have to agree for its sum of 12497500.
constexpr int32_t kArrayLength = 5000;

// Objects the shapes work on, made once: a plain object with a member x, a counter made by a
// constructor whose method lives on its prototype, and an array of kArrayLength whole numbers.
const char* const kSetup = R"(
  function2 Counter() flags=0x1 regs=2 { push r:1, "n", 0 setmember }
  push "Counter" getvariable push "prototype" getmember push "add"
  function2 (2:k) flags=0x1 regs=3 {
    push r:1, "n", r:1, "n" getmember push r:2 add2 setmember
    push r:1, "n" getmember return
  }
  setmember
  push "counter", 0, "Counter" newobject setvariable
  push "obj", "x", 1, 1 initobject setvariable
  push "wobj", "x", 0, 1 initobject setvariable
  push 0, "Array" newobject storeregister 1 pop
  push 0 storeregister 2 pop
  @fill push r:2, 5000 less2 branchiffalse @filled
    push r:1, r:2, r:2 setmember
    push r:2 increment storeregister 2 pop
    jump @fill
  @filled push "arr", r:1 setvariable
)";

// The position in this table is the shape's identity: Runtime::calls and the registered benchmarks
// use the same index. A script is run over and over on objects that persist, so each one resets
// what it accumulates: Method sets n to 0 first, and With sets x to 0 because PropWrite leaves
// 9999 in the same wobj. PropRead relies on nobody writing obj's x, which stays 1. ClosureMake
// adds 1 + k for k from 0 to 1999, giving 2000 + 1999000 = 2001000; ClosureCall adds 3 + i over
// 5000 calls, giving 15000 + 12497500 = 12512500.
const Shape kShapes[] = {
    {"Loop", R"(
      function2 loop(1:n) regs=4 {
        push 0 storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1 less2 branchiffalse @done
          push r:2, r:3 add2 storeregister 2 pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2 return
      })",
     R"(push "result", 20000, 1, "loop" callfunction setvariable)", kLoopCount, sumBelow(kLoopCount)},
    {"Fib", R"(
      function2 fib(1:n) regs=2 {
        push r:1, 2 less2 branchiffalse @rec
        push r:1 return
        @rec push r:1, 1 subtract push 1, "fib" callfunction
        push r:1, 2 subtract push 1, "fib" callfunction
        add2 return
      })",
     R"(push "result", 18, 1, "fib" callfunction setvariable)", kFibArgument, 2584},
    {"Build", R"(
      function2 build(1:n) regs=4 {
        push "" storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1 less2 branchiffalse @done
          push r:2, "ab" add2 storeregister 2 pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2 stringlength return
      })",
     R"(push "result", 1000, 1, "build" callfunction setvariable)", kPieces, 2 * kPieces},
    {"PropRead", R"(
      function2 propread(1:o, 2:n) regs=5 {
        push 0 storeregister 3 pop
        push 0 storeregister 4 pop
        @top push r:4, r:2 less2 branchiffalse @done
          push r:3, r:1, "x" getmember add2 storeregister 3 pop
          push r:4 increment storeregister 4 pop
          jump @top
        @done push r:3 return
      })",
     R"(push "result", 10000 push "obj" getvariable push 2, "propread" callfunction setvariable)", kObjectCount,
     kObjectCount},
    {"PropWrite", R"(
      function2 propwrite(1:o, 2:n) regs=4 {
        push 0 storeregister 3 pop
        @top push r:3, r:2 less2 branchiffalse @done
          push r:1, "x", r:3 setmember
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:1, "x" getmember return
      })",
     R"(push "result", 10000 push "wobj" getvariable push 2, "propwrite" callfunction setvariable)",
     kObjectCount, kObjectCount - 1},
    {"Method", R"(
      function2 method(1:c, 2:n) regs=4 {
        push r:1, "n", 0 setmember
        push 0 storeregister 3 pop
        @top push r:3, r:2 less2 branchiffalse @done
          push 1, 1, r:1, "add" callmethod pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:1, "n" getmember return
      })",
     R"(push "result", 5000 push "counter" getvariable push 2, "method" callfunction setvariable)", kMethodCount,
     kMethodCount},
    {"Timeline", R"(
      function2 timeline(1:n) regs=2 {
        push "tsum", 0 setvariable
        push "ti", 0 setvariable
        @top push "ti" getvariable push r:1 less2 branchiffalse @done
          push "tsum", "tsum" getvariable push "ti" getvariable add2 setvariable
          push "ti", "ti" getvariable increment setvariable
          jump @top
        @done push "tsum" getvariable return
      })",
     R"(push "result", 10000, 1, "timeline" callfunction setvariable)", kObjectCount, sumBelow(kObjectCount)},
    {"Global", R"(
      function2 global(2:n) flags=0x100 regs=4 {
        push r:1, "gsum", 0 setmember
        push 0 storeregister 3 pop
        @top push r:3, r:2 less2 branchiffalse @done
          push r:1, "gsum", "gsum" getvariable push r:3 add2 setmember
          push r:3 increment storeregister 3 pop
          jump @top
        @done push "gsum" getvariable return
      })",
     R"(push "result", 10000, 1, "global" callfunction setvariable)", kObjectCount, sumBelow(kObjectCount)},
    {"Locals", R"(
      function locals(n) {
        push "s", 0 definelocal
        push "i", 0 definelocal
        @top push "i" getvariable push "n" getvariable less2 branchiffalse @done
          push "s", "s" getvariable push "i" getvariable add2 setvariable
          push "i", "i" getvariable increment setvariable
          jump @top
        @done push "s" getvariable return
      })",
     R"(push "result", 10000, 1, "locals" callfunction setvariable)", kObjectCount, sumBelow(kObjectCount)},
    {"ClosureMake", R"(
      function2 closuremake(1:n) regs=4 {
        push 0 storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1 less2 branchiffalse @done
          push "k", r:3 definelocal
          push r:2, 1, 1
          function2 (1:x) regs=2 { push r:1 push "k" getvariable add2 return }
          callfunction add2 storeregister 2 pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2 return
      })",
     R"(push "result", 2000, 1, "closuremake" callfunction setvariable)", kClosureMade,
     kClosureMade + sumBelow(kClosureMade)},
    {"ClosureCall", R"(
      function2 closurecall(1:n) regs=5 {
        push "k", 3 definelocal
        function2 (1:x) regs=2 { push r:1 push "k" getvariable add2 return }
        storeregister 4 pop
        push 0 storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1 less2 branchiffalse @done
          push r:2, r:3, 1, r:4 callfunction add2 storeregister 2 pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2 return
      })",
     R"(push "result", 5000, 1, "closurecall" callfunction setvariable)", kClosureCalls,
     3 * kClosureCalls + sumBelow(kClosureCalls)},
    {"ArrayFill", R"(
      function2 arrayfill(1:n) regs=4 {
        push 0, "Array" newobject storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1 less2 branchiffalse @done
          push r:2, r:3, r:3 setmember
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2, "length" getmember return
      })",
     R"(push "result", 5000, 1, "arrayfill" callfunction setvariable)", kArrayLength, kArrayLength},
    {"ArraySum", R"(
      function2 arraysum(1:a) regs=4 {
        push 0 storeregister 2 pop
        push 0 storeregister 3 pop
        @top push r:3, r:1, "length" getmember less2 branchiffalse @done
          push r:2, r:1, r:3 getmember add2 storeregister 2 pop
          push r:3 increment storeregister 3 pop
          jump @top
        @done push r:2 return
      })",
     R"(push "result" push "arr" getvariable push 1, "arraysum" callfunction setvariable)", kArrayLength,
     sumBelow(kArrayLength)},
    {"With", R"(
      function2 withloop(1:o, 2:n) regs=4 {
        push r:1, "x", 0 setmember
        push 0 storeregister 3 pop
        push r:1 with @end
          @top push r:3, r:2 less2 branchiffalse @end
            push "x", "x" getvariable push 1 add2 setvariable
            push r:3 increment storeregister 3 pop
            jump @top
        @end
        push r:1, "x" getmember return
      })",
     R"(push "result", 10000 push "wobj" getvariable push 2, "withloop" callfunction setvariable)", kObjectCount,
     kObjectCount},
};
// Taken from the table, so a new row is registered without further change; it still needs its Lua
// function when Lua is built in.
constexpr int kShapeCount = static_cast<int>(sizeof kShapes / sizeof kShapes[0]);

// malloc(0) may return null, which would look like a failed allocation, so an empty request takes
// one byte.
void* hostAlloc(uint32_t size) { return std::malloc(size ? size : 1); }
void hostFree(void* p) { std::free(p); }

// Load requests waiting for an answer. The loadMovie hook only notes the name and the record here;
// Runtime's constructor hands over the movie once the update has returned, outside the hook.
std::vector<std::pair<std::string, VytMovieData*>> g_requests;

// One runtime with one movie in level 0 holding every script, kept for the whole run: the first frame
// defines the functions and makes the shared objects, each shape's call is a stream of its own.
struct Runtime {
  testkit::VytMovieFiles files;
  // Word vectors rather than bytes, so that the data handed to the runtime starts on a word
  // boundary. They are members because they must outlive the constructor.
  std::vector<uint32_t> image, constants;
  // What the builder returned for each shape's call stream, in kShapes order; Run passes it to
  // VytRunActionBlock.
  std::vector<uint32_t> calls;
  VytCIH* level0 = nullptr;
  // Stays null when level 0 got no instance; BM_Vyt tests it before it calls Run.
  VytMovieImage* movie = nullptr;

  // The order matters: the host callbacks are filled in before the library is initialised, the
  // movie is built and copied before it is requested, and the requests are answered between
  // updates.
  Runtime() {
    VytUserFunctions& t = VytHostCallbacks();
    t.alloc = hostAlloc;
    t.free = hostFree;
    t.loadMovie = [](const char* name, VytMovieData* record) { g_requests.emplace_back(name, record); };
    VytInitParams p;
    p.callStackSize = 64;
    VytInitialise(&p);
    testkit::VytMovieBuilder b;
    // The setup script is the first command of the first frame, ahead of the function definitions,
    // so the shared objects exist by the time a call stream asks for them.
    std::vector<uint32_t> first{b.ActionCommand(b.Actions(kSetup))};
    for (const Shape& s : kShapes) first.push_back(b.ActionCommand(b.Actions(s.script)));
    std::vector<uint32_t> second;
    for (const Shape& s : kShapes) {
      calls.push_back(b.Actions(s.call));
      // The same stream goes into the second frame as well, which makes it part of the movie
      // although playback is stopped before that frame and Run starts the stream directly.
      second.push_back(b.ActionCommand(calls.back()));
    }
    b.MainFrames({first, second});
    files = b.Build();
    // Dividing by 4 and adding one always leaves room for a broken last word: 10 bytes take 3
    // words, and 8 bytes also take 3, one of them spare. The unused tail stays zero.
    image.assign(files.image.size() / 4 + 1, 0);
    constants.assign(files.constants.size() / 4 + 1, 0);
    std::memcpy(image.data(), files.image.data(), files.image.size());
    std::memcpy(constants.data(), files.constants.data(), files.constants.size());
    VytLoadMovie("bench", "_level0");
    // Each turn updates first and then answers the requests noted so far, so a movie delivered in
    // one turn is there for the updates of the next ones.
    for (int i = 0; i < 4; ++i) {
      VytUpdate(0);
      // The sizes passed are the files' true byte counts, not the rounded-up sizes of the word
      // vectors.
      for (auto& r : g_requests)
        VytOnMovieLoaded(r.second, image.data(), static_cast<uint32_t>(files.image.size()), constants.data(),
                         static_cast<uint32_t>(files.constants.size()), nullptr);
      g_requests.clear();
    }
    level0 = VytGetLevel(0);
    movie = level0->instance ? level0->instance->movie->image : nullptr;
    // The first frame ran; stay on it (the call streams are prepared with the second).
    if (level0->instance) level0->instance->flags &= ~kSpritePlaying;
  }
  // Runs one shape's call stream on level 0 and reads back the "result" member that the stream
  // stored there. Kept out of line so that the compiler cannot merge the run into the timing loop;
  // Lua::Call is treated alike. The member lookup is part of the timed work.
  [[gnu::noinline]] int64_t Run(int which) {
    VytRunActionBlock(movie, calls[static_cast<size_t>(which)], level0);
    VytValue* r = level0->instance->members.Lookup("result");
    // A sum may come back as a float and is then cut to a whole number. Any other kind of value
    // gives -1, which no shape expects, so the check reports it.
    return isInteger(r) ? c_integer(r)->value : isFloat(r) ? static_cast<int64_t>(ToNumber(r)) : -1;
  }
};

// Built at the first call, which BM_Vyt makes before its timing loop, so loading the movie is not
// measured. All our shapes then share this one runtime and its objects.
Runtime& runtime() {
  static Runtime r;
  return r;
}

// Does one untimed run for the check, which also warms the caches, and then times whole calls: one
// iteration of Loop is 20000 turns of the script's loop, not one.
void BM_Vyt(benchmark::State& state, int which) {
  Runtime& r = runtime();
  const Shape& s = kShapes[which];
  if (!r.movie) return state.SkipWithError("the movie did not load");
  int64_t got = r.Run(which);
  if (got != s.expected) {
    std::string e = std::string("wrong result ") + std::to_string(got) + ", expected " + std::to_string(s.expected);
    return state.SkipWithError(e.c_str());
  }
  for (auto _ : state) benchmark::DoNotOptimize(r.Run(which));
}

#if ZEVO_HAVE_LUA
// The functions take only the count and fetch their objects from globals (obj, wobj, counter,
// arr), where our call streams pass the object as an argument. Lua arrays start at 1, so index i
// of our array is i + 1 here, with the same values 0 to 4999. Fib is a wrapper round a lower-case
// fib, so that the recursion goes through a global name as ours does. ArraySum ignores its
// argument.
const char* const kLua = R"(
  function Loop(n)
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
  function Fib(n) return fib(n) end
  function Build(n)
    local t, i = {}, 0
    while i < n do
      t[#t + 1] = "ab"
      i = i + 1
    end
    return #table.concat(t)
  end
  obj = {x = 1}
  wobj = {x = 0}
  function PropRead(n)
    local o, s, i = obj, 0, 0
    while i < n do
      s = s + o.x
      i = i + 1
    end
    return s
  end
  function PropWrite(n)
    local o, i = wobj, 0
    while i < n do
      o.x = i
      i = i + 1
    end
    return o.x
  end
  Counter = {}
  Counter.__index = Counter
  function Counter.new() return setmetatable({n = 0}, Counter) end
  function Counter:add(k)
    self.n = self.n + k
    return self.n
  end
  counter = Counter.new()
  function Method(n)
    local c, i = counter, 0
    c.n = 0
    while i < n do
      c:add(1)
      i = i + 1
    end
    return c.n
  end
  function Timeline(n)
    tsum = 0
    ti = 0
    while ti < n do
      tsum = tsum + ti
      ti = ti + 1
    end
    return tsum
  end
  function Global(n)
    gsum = 0
    local i = 0
    while i < n do
      gsum = gsum + i
      i = i + 1
    end
    return gsum
  end
  function Locals(n)
    local s = 0
    local i = 0
    while i < n do
      s = s + i
      i = i + 1
    end
    return s
  end
  function ClosureMake(n)
    local s, i = 0, 0
    while i < n do
      local k = i
      local f = function(x) return x + k end
      s = s + f(1)
      i = i + 1
    end
    return s
  end
  function ClosureCall(n)
    local k = 3
    local f = function(x) return x + k end
    local s, i = 0, 0
    while i < n do
      s = s + f(i)
      i = i + 1
    end
    return s
  end
  function ArrayFill(n)
    local a, i = {}, 0
    while i < n do
      a[i + 1] = i
      i = i + 1
    end
    return #a
  end
  arr = {}
  for i = 1, 5000 do arr[i] = i - 1 end
  function ArraySum(n)
    local a, s, i = arr, 0, 0
    while i < #a do
      s = s + a[i + 1]
      i = i + 1
    end
    return s
  end
  function With(n)
    local o, i = wobj, 0
    o.x = 0
    while i < n do
      o.x = o.x + 1
      i = i + 1
    end
    return o.x
  end
)";

struct Lua {
  lua_State* L;
  // False when the chunk failed to compile or to run; BM_Lua must test it, as the functions may
  // then be missing.
  bool ok;
  Lua() : L(luaL_newstate()) {
    // The libraries come before the chunk, because the chunk already calls setmetatable while it
    // loads, to make counter.
    luaL_openlibs(L);
    ok = luaL_dostring(L, kLua) == LUA_OK;
  }
  ~Lua() { lua_close(L); }
  // The function goes on the stack first and its argument after it; lua_call takes both off and
  // leaves one result. The call is unprotected, so an error inside it ends the program instead of
  // returning: fn has to name a function the chunk defined.
  [[gnu::noinline]] lua_Integer Call(const char* fn, int arg) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, arg);
    lua_call(L, 1, 1);
    // Gives 0 for a value that is no whole number; no shape expects 0, so the check catches that.
    lua_Integer v = lua_tointeger(L, -1);
    // Leaves the stack as it was found; without it every iteration would leave one more value
    // behind.
    lua_pop(L, 1);
    return v;
  }
};

Lua& lua() {
  static Lua l;
  return l;
}

// The mirror of BM_Vyt: the load is tested, one untimed call is checked against the same expected
// value, and then whole calls are timed. Finding the function by its name is part of each call.
void BM_Lua(benchmark::State& state, int which) {
  const Shape& s = kShapes[which];
  if (!lua().ok) return state.SkipWithError("the Lua side did not load");
  int64_t got = lua().Call(s.name, s.count);
  if (got != s.expected) {
    std::string e = std::string("wrong result ") + std::to_string(got) + ", expected " + std::to_string(s.expected);
    return state.SkipWithError(e.c_str());
  }
  for (auto _ : state) benchmark::DoNotOptimize(lua().Call(s.name, s.count));
}
#endif

// Ours and Lua's side by side, shape by shape.
[[maybe_unused]] const bool g_registered = [] {
  // This runs during static initialisation, before main starts the benchmarks. kShapes is defined
  // earlier in the same file, so it is already filled in. Shape 0 becomes BM_VytLoop and, with
  // Lua, BM_LuaLoop, both given the index 0.
  for (int i = 0; i < kShapeCount; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_Vyt") + kShapes[i].name).c_str(), BM_Vyt, i);
#if ZEVO_HAVE_LUA
    benchmark::RegisterBenchmark((std::string("BM_Lua") + kShapes[i].name).c_str(), BM_Lua, i);
#endif
  }
  // The value only gives the constant something to hold; the registrations above are what the
  // lambda is run for.
  return true;
}();

}  // namespace
