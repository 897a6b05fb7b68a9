/*
 * Implements the host's callback table over one global record, so that tests can look at what the
 * runtime asked for. Memory comes from malloc and is listed by address, most other slots append a
 * "slot:detail" line to the log, and a few answer with values the test has set beforehand. A test
 * gets its table from makeTable and reads or adjusts the record through host().
 */
#include "fake_host.h"

#include <cstring>

namespace vyttest {
namespace {

FakeHost g_host;

void* hostAlloc(uint32_t size) {
  FakeHost& h = g_host;
  // Tested before counting, so a refused request leaves allocCalls as it was and later ones keep
  // failing until failAfter is changed.
  if (h.failAfter >= 0 && h.allocCalls >= h.failAfter) return nullptr;
  ++h.allocCalls;
  // malloc(0) may return null, which the runtime would take for a failure, so at least one byte is
  // requested; the size recorded stays 0.
  void* p = std::malloc(size ? size : 1);
  h.blocks[p] = size;
  return p;
}

void hostFree(void* p) {
  if (!p) return;
  auto it = g_host.blocks.find(p);
  if (it == g_host.blocks.end()) {
    // An unknown address means a double free or a foreign pointer, and the test stops here before
    // the heap is damaged.
    std::fprintf(stderr, "fake host: free of a block it never gave\n");
    std::abort();
  }
  g_host.blocks.erase(it);
  std::free(p);
}

void hostTrace(const char* format, ...) {
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  g_host.log.push_back(std::string("5:") + buf);
}

void* newHandle(const char* what, uint32_t index) {
  // Handles are plain numbers counted up from 0x1000 and point to nothing. The first one shows up
  // as 4096 in the log when it is released.
  void* h = reinterpret_cast<void*>(g_host.nextHandle++);
  g_host.log.push_back(std::string(what) + ":" + std::to_string(index));
  return h;
}

// The text is copied into a block from hostAlloc, so it is listed as live until it is freed
// through the table.
char* reply(const std::string& text) {
  char* r = static_cast<char*>(hostAlloc(static_cast<uint32_t>(text.size() + 1)));
  std::memcpy(r, text.c_str(), text.size() + 1);
  return r;
}

}  // namespace

FakeHost& host() { return g_host; }

void resetHost() {
  // Blocks are moved out and back because assigning a fresh record would forget them, and freeing
  // one later would then abort.
  auto blocks = std::move(g_host.blocks);
  g_host = FakeHost();
  g_host.blocks = std::move(blocks);
}

VytUserFunctions makeTable() {
  // The braces zero the table, so slots not filled below are null.
  VytUserFunctions t{};
  t.alloc = hostAlloc;
  t.free = hostFree;
  t.trace = hostTrace;
  t.frameMark = [](const char* text) { g_host.log.push_back(std::string("7:") + text); };
  t.loadMovie = [](const char* name, VytMovieData* record) {
    g_host.log.push_back(std::string("8:") + name);
    // The request is only noted here; nothing is loaded until a test answers through the record's
    // pointer.
    g_host.loadRequests.emplace_back(name, record);
  };
  t.releaseMovie = [](void* handle) {
    g_host.log.push_back("9:" + std::to_string(reinterpret_cast<uintptr_t>(handle)));
  };
  t.releaseConstants = [](const void*) { g_host.log.push_back("10:"); };
  t.moviePlaced = [](const char* movie, const char* target) {
    g_host.log.push_back(std::string("11:") + movie + ">" + target);
  };
  t.fsCommand = [](const char* command, const char* argument) {
    g_host.log.push_back(std::string("12:") + command + "|" + argument);
  };
  t.nativeCall = [](const char* name) {
    g_host.log.push_back(std::string("13:") + name);
    return reply(g_host.nativeReply);
  };
  t.loadVariables = [](VytValue*) {
    g_host.log.push_back("14:");
    return reply(g_host.variablesReply);
  };
  t.loadVarsTransfer = [](const char* a, const char* b, const char* c, const char* d, int flag) {
    g_host.log.push_back(std::string("17:") + a + "|" + b + "|" + c + "|" + d + "|" + std::to_string(flag));
  };
  // Only kind 3 gets the test's number; other kinds read as unknown, -1.
  t.bytesTotal = [](const char*, int kind) { return kind == 3 ? g_host.bytesTotal : -1; };
  t.bytesLoaded = [](const char*, int kind) { return kind == 3 ? g_host.bytesLoaded : -1; };
  t.recordWrite = [](const void* bytes, uint32_t n) {
    auto* p = static_cast<const uint8_t*>(bytes);
    g_host.recording.insert(g_host.recording.end(), p, p + n);
  };
  t.externSet = [](const char* name, const char* value) {
    g_host.log.push_back(std::string("15:") + name + "=" + value);
  };
  t.firstFrameValue = [](uint32_t v) { g_host.log.push_back("4:" + std::to_string(v)); };
  t.soundCreate = [](void*, uint32_t i, const char* name) {
    // A named sound is logged as "22:name:index", one without a name as "22:index".
    return newHandle(name ? ("22:" + std::string(name)).c_str() : "22", i);
  };
  t.soundRelease = [](void* h) { g_host.log.push_back("23:" + std::to_string(reinterpret_cast<uintptr_t>(h))); };
  t.objectCreate = [](void*, uint32_t i) { return newHandle("26", i); };
  t.objectRelease = [](void* h) { g_host.log.push_back("27:" + std::to_string(reinterpret_cast<uintptr_t>(h))); };
  t.objectBind = [](void*, uint32_t i, void* h) {
    g_host.log.push_back("28:" + std::to_string(i) + "=" + std::to_string(reinterpret_cast<uintptr_t>(h)));
  };
  t.shapeCreate = [](void*, uint32_t i) { return newHandle("29", i); };
  t.shapeRelease = [](void* h) { g_host.log.push_back("30:" + std::to_string(reinterpret_cast<uintptr_t>(h))); };
  return t;
}

}  // namespace vyttest
