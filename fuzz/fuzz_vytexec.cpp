// Runs arbitrary bytes as one action block of a prepared movie image, against a constant file with one
// record of every kind, with a plain object as the target. A stream the image check refuses is
// skipped; so is one that branches backwards, since a script loop may run for ever by design. Every
// run must end with the stacks balanced and no exception left, and collecting afterwards must give
// back every value the script made. Each stream runs twice, with script functions run from their
// decoded form and without: what the script leaves in its target and traces must be the same.
// fuzz-deps: vyt
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vyt/action_stream.h"
#include "vyt/action_queue.h"
#include "vyt/image_check.h"
#include "vyt/interpreter.h"
#include "vyt/movie_image.h"
#include "vyt/movie_loader.h"
#include "vyt/quick_code.h"
#include "vyt/random.h"
#include "vyt/runtime.h"
#include "vyt/value.h"
#include "vyt_harness.h"

namespace {

using vytfuzz::constantFile;
using vytfuzz::kStream;
using vytfuzz::start;
using vytfuzz::wrap;

// True when some branch of the stream goes backwards (the stream has passed the image check).
bool branchesBack(const uint8_t* image, uint32_t size, uint32_t pos) {
  while (pos < size) {
    uint8_t op = image[pos++];
    if (op == kActEnd) return false;
    VytActionShape shape = VytActionShapeOf(op);
    uint32_t f = (pos + 3u) & ~3u;
    switch (shape.data) {
      case VytActionData::kInvalid: return true;
      case VytActionData::kNone: break;
      case VytActionData::kUnaligned: pos += shape.count; break;
      case VytActionData::kAligned:
        if ((op == kActJump || op == kActIf || op == kActBranchIfFalse) &&
            static_cast<int32_t>(VytReadU32(image + f)) < 0)
          return true;
        pos = f + 4u * shape.count;
        break;
      case VytActionData::kFunction:
      case VytActionData::kFunction2:
      case VytActionData::kTry: pos = f + 4u * shape.count; break;
    }
  }
  return true;
}

std::string g_seen;  // what a run traced and left in its target

void trace(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  g_seen += line;
}

// The target's members as text: names, types and the texts of primitive values (objects differ by
// identity only).
void describe(VytObject* target) {
  VytNativeHash& h = target->members;
  for (int i = h.First(); i >= 0; i = h.Next(i)) {
    VytValue* v = h.GetAt(i);
    g_seen += h.NameAt(i).c_str();
    g_seen += '=';
    g_seen += std::to_string(v ? v->getVtblIndex() : 0);
    if (v && (isInteger(v) || isFloat(v) || isBoolean(v) || vytIs(v, kVytString) || isUndefined(v))) {
      QVStringC t;
      g_seen += ':';
      g_seen += ToText(v, t).c_str();
    }
    g_seen += ';';
  }
}

// One run of the stream in a fresh runtime; false when the stream is not run.
bool runOnce(const uint8_t* data, size_t size, bool quick) {
  static const std::vector<uint8_t> constants = constantFile();
  g_seen.clear();
  // A fresh runtime for every input: scripts may leave values in the global object and prototypes.
  if (!start()) return false;
  VytHostCallbacks().trace = trace;
  VytUseQuickCode(quick);
  VytSeedRandom(4357);
  std::vector<uint8_t> bytes = wrap(data, size);
  std::vector<uint32_t> image(bytes.size() / 4 + 1);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  auto* base = reinterpret_cast<uint8_t*>(image.data());
  char error[200];
  VytMovieImage* m = VytRelocateMovie(base, static_cast<uint32_t>(bytes.size()), constants.data(),
                                      static_cast<uint32_t>(constants.size()), nullptr, error, sizeof error);
  // The record that script functions hold keeps the image; the harness keeps one reference itself.
  static VytMovieData record;
  record.refCount = 1;
  bool ran = m && !branchesBack(base, m->size, kStream);
  if (ran) {
    record.image = m;
    m->record = &record;
    VytObject* target = VytExtObject::CreateNewVytObject();
    target->AddRef();
    VytRunActionBlock(m, kStream, target);
    VytActionInterpreter& in = VytInterpreter();
    if (in.depth != 0 || in.thisDepth != 0 || in.recvDepth != 0 || in.exception || in.callDepth != 0) {
      std::fprintf(stderr, "stacks not balanced after a block\n");
      std::abort();
    }
    describe(target);
    target->Release();
    VytCollectGarbage();
  }
  if (m) VytUnrelocateMovie(m);
  record.image = nullptr;
  VytShutdown();
  VytUseQuickCode(true);
  if (record.refCount != 1) {
    std::fprintf(stderr, "a script function outlived the runtime\n");
    std::abort();
  }
  return ran;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  if (!runOnce(data, size, false)) return 0;
  std::string plain = g_seen;
  runOnce(data, size, true);
  if (g_seen != plain) {
    std::fprintf(stderr, "decoded functions differ from the block loop:\n  %s\n  %s\n", plain.c_str(), g_seen.c_str());
    std::abort();
  }
  return 0;
}
