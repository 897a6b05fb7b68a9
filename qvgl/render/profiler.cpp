/*
 * Charges processor cycles to named counters through nested scopes, keeps a short history per
 * counter and can draw it as bar graphs. A global points at the current scope: beginning another
 * charges and pauses it, and ending that one resumes it, so a cycle is charged to one scope and
 * not to its parents as well. EndFrame measures the frame, has RecordFrame store a sample in the
 * listed counters, then zeroes their totals. Counters link themselves into a global list when
 * constructed, and a start-up object opens a catch-all scope during static initialisation.
 */
#include "qvgl/render/profiler.h"

#include "platform/core/cpu.h"
#include "platform/core/timer.h"
#include "qvgl/render/display.h"
#include "qvgl/render/draw_array.h"
#include "qvgl/render/system.h"
#include "qvgl/render/viewport.h"

bool g_profilerVisible = false;

namespace {

// Head of the counter list, newest first. The null is a constant initialiser, so it is in place
// before counters in other files' statics link themselves in.
ProfileCounter* g_counters = nullptr;
int g_ring = 0;
uint64_t g_previousCycles = 0;
bool g_firstFrame = true;
uint64_t (*g_cycleSource)() = CPU_rdtsc;
ProfileScope* g_currentScope = nullptr;

uint64_t cycles() { return g_cycleSource(); }

}  // namespace

ProfileCounter::ProfileCounter(const char* counterName, uint32_t counterColour) : name(counterName), colour(counterColour) {
  next = g_counters;
  g_counters = this;
}

void ProfileCounter::Unlink() {
  // Walks the links themselves, not the counters, so removing the head needs no special case. A
  // counter that is not in the list changes nothing here.
  for (ProfileCounter** p = &g_counters; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
  next = nullptr;
}

void ProfileCounter::StoreSample(uint32_t frameCycles, int ring) {
  float raw = 0.0f, sample = 0.0f;
  if (cyclesThisFrame) {
    if (cyclesThisFrame > highestCycles) highestCycles = cyclesThisFrame;
    silentFrames = 0;
    raw = static_cast<float>(cyclesThisFrame);
    // A counter with 250,000 cycles of a 1,000,000-cycle frame gets 10 pixels. A frame of zero
    // cycles gives 0 instead of a division by zero.
    sample = frameCycles ? raw / static_cast<float>(frameCycles) * 40.0f : 0.0f;
    if (sample > highestSample) highestSample = sample;
  } else if (silentFrames < kRing) {
    // Stops at 32, when the whole ring holds zeros and the overlay can leave the counter out.
    ++silentFrames;
  }
  // The sum gains the new value and loses the one it replaces, so this must run before the slot is
  // overwritten.
  rawSum += raw - rawSamples[ring];
  rawSamples[ring] = raw;
  sampleSum += sample - samples[ring];
  samples[ring] = sample;
}

// The library's two counters, and the scope that charges everything outside other scopes; made first
// so that the scopes of the other libraries' statics find them.
ProfileCounter& Profiler::ProfilerCounter() {
  static ProfileCounter counter("PROFILER", 0xFF00AAAAu);
  return counter;
}
ProfileCounter& Profiler::UnprofiledCounter() {
  static ProfileCounter counter("UNPROFILED", 0xFFFFFF50u);
  return counter;
}

namespace {
ProfileScope& unprofiledScope() {
  static ProfileScope scope(&Profiler::UnprofiledCounter());
  return scope;
}
struct StartUp {
  StartUp() {
    Profiler::ProfilerCounter();
    // Made current before Begin, so that Begin does not look for a parent: this scope is the root.
    g_currentScope = &unprofiledScope();
    g_currentScope->Begin();
  }
} g_startUp;
}  // namespace

void ProfileScope::Begin() {
  // While the profiler's own scope is current, other scopes do not start, so drawing the overlay
  // is charged to PROFILER. Their End then finds them not running.
  if (g_currentScope && g_currentScope != this && g_currentScope->mCounter == &Profiler::ProfilerCounter()) return;
  if (g_currentScope != this) {
    mParent = g_currentScope;
    if (mParent) {
      mParent->mChild = this;
      if (mParent->mRunning) {
        // With a parent started at 100 and a child running from 150 to 180, the parent is charged
        // 50 here, the child 30 in End, and the parent's clock restarts at 180.
        mParent->mCounter->cyclesThisFrame += static_cast<uint32_t>(cycles() - mParent->mStart);
        mParent->mRunning = false;
      }
    }
  }
  g_currentScope = this;
  mStart = cycles();
  mRunning = true;
}

void ProfileScope::End() {
  if (!mRunning) {
    // A scope ended while paused hands its own parent to its child, so the child's End resumes the
    // right scope.
    if (mChild) mChild->mParent = mParent;
    return;
  }
  mCounter->cyclesThisFrame += static_cast<uint32_t>(cycles() - mStart);
  mRunning = false;
  if (mParent && !mParent->mRunning) {
    g_currentScope = mParent;
    mParent->mStart = cycles();
    mParent->mRunning = true;
  }
}

ProfileCounter* Profiler::FirstCounter() { return g_counters; }
int Profiler::RingIndex() { return g_ring; }
void Profiler::SetCycleSource(uint64_t (*source)()) {
  g_cycleSource = source ? source : CPU_rdtsc;
  // Read from the new source at once, and the next frame is skipped, so no sample mixes two
  // clocks.
  g_previousCycles = g_cycleSource();
  g_firstFrame = true;
}

void Profiler::EndFrame() {
  const uint64_t now = cycles();
  const uint32_t frameCycles = static_cast<uint32_t>(now - g_previousCycles);
  g_previousCycles = now;
  ProfileScope scope(&ProfilerCounter());
  // Charges and pauses the current scope, so its cycles up to now are in its counter before the
  // samples are taken.
  scope.Begin();
  if (g_firstFrame) g_firstFrame = false;
  else RecordFrame(frameCycles);
  // Zeroed before the scope ends, so the cycles spent recording and drawing count towards the next
  // frame.
  for (ProfileCounter* c = g_counters; c; c = c->next) c->cyclesThisFrame = 0;
  scope.End();
}

void Profiler::RecordFrame(uint32_t frameCycles) {
  for (ProfileCounter* c = g_counters; c; c = c->next) c->StoreSample(frameCycles, g_ring);
  // After this step g_ring is the oldest sample, which the overlay draws leftmost.
  g_ring = (g_ring + 1) % ProfileCounter::kRing;
  if (g_profilerVisible) DrawOverlay();
}

void Profiler::DrawOverlay() {
  static ViewPort* viewport = nullptr;
  static GouraudBatch* batch = nullptr;
  static PCDisplay* owner = nullptr;
  PCDisplay* display = QVGL::GetDrawingDisplay();
  if (!display) return;
  if (display != owner) {
    // Made for each display drawn on (a display takes its viewports with it when it goes).
    delete batch;
    batch = nullptr;
    viewport = nullptr;
    owner = display;
  }
  if (!viewport) {
    viewport = display->CreateViewPort();
    if (!viewport) return;
    viewport->SetWindow(0, 0, static_cast<float>(display->GetWidth()), static_cast<float>(display->GetHeight()), 0, 1);
    viewport->SetOrthographic(0, 1);
    batch = new GouraudBatch();
    batch->Init();
    batch->GetGeoPrimState().SetDepthTestMethod(8);
  }
  viewport->Begin();
  const float width = static_cast<float>(display->GetWidth());
  // Boxes for all shown counters are flushed first, then the bars, so that no box covers a graph.
  for (int pass = 0; pass < 2; ++pass) {
    float x = 40.0f, y = 380.0f;
    for (ProfileCounter* c = g_counters; c; c = c->next) {
      if (c->silentFrames >= ProfileCounter::kRing) continue;
      float rx = x, ry = y;
      // Wraps to the row above: at width 640 the eighteenth graph would start at 618 and moves to
      // 50, 52 pixels higher. The second test keeps the step positive, without which the loop
      // would not end.
      while (rx > width - 32.0f && width > 72.0f) {
        rx -= width - 72.0f;
        ry -= 52.0f;
      }
      if (pass == 0) {
        batch->SetPrimitiveType(5);
        const float corners[4][2] = {{rx, ry}, {rx + 32, ry}, {rx, ry + 40}, {rx + 32, ry + 40}};
        for (const auto& k : corners) {
          const float p[4] = {k[0], k[1], 0.5f, 1.0f};
          batch->AddVertex(p, 0xFF000000u);
        }
        batch->EndPrimitive();
      } else {
        batch->SetPrimitiveType(2);
        for (int i = 0; i < ProfileCounter::kRing; ++i) {
          const float h = c->samples[(g_ring + i) % ProfileCounter::kRing];
          const float bottom[4] = {rx + static_cast<float>(i), ry + 40, 0.5f, 1.0f};
          const float top[4] = {rx + static_cast<float>(i), ry + 40 - h, 0.5f, 1.0f};
          batch->AddVertex(bottom, c->colour);
          batch->AddVertex(top, c->colour);
        }
      }
      x += 34.0f;
    }
    batch->Flush();
  }
  viewport->End();
}
