/*
 * Moves a few textured balls along curved arcs inside quads found from location tags, and hands
 * each ball's matrix to the render data. BEACHBALL_setStates must supply the state blocks before
 * BEACHBALL_sceneLoad, which makes a ball, places it and recolours its texture. BEACHBALL_update
 * then advances the balls by the clock, rebuilds each matrix from scratch and copies it out.
 * BEACHBALL_sceneUnload frees the balls and restarts the counts, but keeps the states and the
 * on/off switch for the next scene.
 */
#include "scene/effects/beach_balls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/memory/mem.h"
#include "platform/shape/shape.h"
#include "qvgl/render/tar.h"
#include "scene/effects/effects.h"
#include "scene/effects/tags.h"
#include "scene/graph/models.h"

using SGSM::BeachBall;

namespace {

// Raises the control point, not the ball: between ends of equal height the arc tops out at half of
// this, 250 above them, at t = 0.5.
constexpr float kArcRise = 500.0f;
constexpr float kTimeScale = 0.0125f;
constexpr float kSquashA = 0.66f, kSquashB = 1.24f;
constexpr const char kStandLetters[4] = {'A', 'B', 'C', 'D'};
constexpr const char* kCorners[4] = {"TL", "TR", "BL", "BR"};

// ballCount stays within ballStateCount, itself at most BEACHBALL_MAX. The textures are borrowed:
// unload drops the pointers without freeing them.
struct BeachBallModule {
  SHAPE* ballTextures[BEACHBALL_MAX] = {};
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t (*ballStates)[20] = nullptr;
  int32_t ballStateCount = 0;
  BeachBall** balls = nullptr;
  int32_t ballCount = 0;
  int32_t sceneObjectIndex = 0;
  bool ballsEnabled = true;
};
BeachBallModule g_bb;

float* matrixOf(BeachBall* b) { return b->matrix; }

// The models read the matrix from the ball's state in the render data.
void publish(BeachBall* b) { std::memcpy(b->state, b->matrix, sizeof b->matrix); }

void setIdentity(float m[16]) {
  std::memset(m, 0, sizeof(float) * 16);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Matrices act on row vectors, with the translation in m[12] to m[14], so r takes effect after
// what m already does. The product goes through out because m is still being read.
void multiply(float m[16], const float r[16]) {
  float out[16];
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j)
      out[i * 4 + j] = m[i * 4] * r[j] + m[i * 4 + 1] * r[4 + j] + m[i * 4 + 2] * r[8 + j] + m[i * 4 + 3] * r[12 + j];
  std::memcpy(m, out, sizeof out);
}

// Turns the matrix by `turns` of a full turn about axis 0 (x) or 1 (y).
void turn(float m[16], int32_t axis, float turns) {
  const float a = turns * MATH_TWOPI, c = std::cos(a), s = std::sin(a);
  float r[16];
  setIdentity(r);
  if (axis == 0) {
    r[5] = c, r[6] = s, r[9] = -s, r[10] = c;
  } else {
    r[0] = c, r[2] = -s, r[8] = s, r[10] = c;
  }
  multiply(m, r);
}

int32_t ballClock() { return static_cast<int32_t>(EFFECTS_clock()); }

// Starts the new arc at the matrix's present translation, so the matrix must still hold the last
// position when this runs. Expanding the quadratic Bezier gives position = A*t*t + B*t + C, which
// is what the update evaluates.
void chooseArc(BeachBall* b) {
  const float* m = matrixOf(b);
  for (int32_t i = 0; i < 3; ++i) b->start[i] = m[12 + i];
  EFFECTS_randomPointInQuad(b->end, b->area[0], b->area[1], b->area[2], b->area[3]);
  for (int32_t i = 0; i < 3; ++i) b->control[i] = (b->start[i] + b->end[i]) * 0.5f;
  b->control[1] += kArcRise;
  for (int32_t i = 0; i < 3; ++i) {
    b->curveA[i] = b->start[i] - 2.0f * b->control[i] + b->end[i];
    b->curveB[i] = 2.0f * b->control[i] - 2.0f * b->start[i];
    b->curveC[i] = b->start[i];
  }
}

// Both halves of every texel row in the supporters' two colours.
void recolour(SHAPE* texture, TAR* deviceTexture, int32_t team, bool shaded) {
  if (texture == nullptr || SHAPE_bitsperpixel(texture) != 32) return;
  uint32_t colours[2];
  for (int32_t k = 0; k < 2; ++k) {
    uint8_t rgba[4];
    EFFECTS_teamColour(rgba, team, k == 1);
    const int32_t div = shaded ? 2 : 1;
    colours[k] = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0] / div) << 16 | uint32_t(rgba[1] / div) << 8 |
                 uint32_t(rgba[2] / div);
  }
  const int32_t w = SHAPE_width(texture), h = SHAPE_height(texture);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SHAPE_setpixel(texture, x, y, 0, colours[x < w / 2 ? 0 : 1]);
  if (deviceTexture != nullptr) deviceTexture->Refresh();
}

bool findArea(float area[4][3], int32_t stand, const char* kind) {
  char names[4][40];
  const char* list[4];
  for (int32_t c = 0; c < 4; ++c) {
    std::snprintf(names[c], sizeof names[c], "Beachballs%s%c%s", kind, kStandLetters[stand], kCorners[c]);
    list[c] = names[c];
  }
  return TAG_findQuad(area, list);
}

}  // namespace

void BEACHBALL_setStates(int32_t (*states)[20], int32_t count) {
  g_bb.ballStates = states;
  g_bb.ballStateCount = count < 0 ? 0 : count > BEACHBALL_MAX ? BEACHBALL_MAX : count;
  // Word 16 lies behind the matrix, and publish copies just the first 16 words, so the parity set
  // here lasts.
  for (int32_t i = 0; i < g_bb.ballStateCount; ++i) states[i][16] = i % 2;
}

void BEACHBALL_enable(bool on) { g_bb.ballsEnabled = on; }
bool BEACHBALL_isEnabled() { return g_bb.ballsEnabled; }

void BEACHBALL_sceneLoad(SHAPE* texture, TAR* deviceTexture) {
  BeachBallModule& m = g_bb;
  // Advanced before any check, so an object that gets no ball still uses up its stand and the
  // later ones keep theirs.
  const int32_t s = m.sceneObjectIndex++;
  // The scene data holds at most four beach-ball objects, one per state; a further one is ignored.
  if (s >= BEACHBALL_MAX || m.ballStates == nullptr || m.ballCount >= m.ballStateCount) {
    PRINT_alert("BEACHBALL: beach-ball object %d has no ball state; it is ignored\n", static_cast<int>(s));
    return;
  }
  if (m.balls == nullptr) {
    m.balls = static_cast<BeachBall**>(
        MEM_alloc("SGSM::BeachBalls", static_cast<int32_t>(sizeof(BeachBall*)) * m.ballStateCount, 0));
    if (m.balls == nullptr) return;
    std::memset(m.balls, 0, sizeof(BeachBall*) * static_cast<size_t>(m.ballStateCount));
  }
  m.ballTextures[s] = texture;
  if (texture != nullptr) {
    m.textureWidth = SHAPE_width(texture);
    m.textureHeight = SHAPE_height(texture);
  }
  const int32_t team = EFFECTS_stands().standOwner[s];
  float area[4][3];
  bool shaded = false;
  if (!findArea(area, s, "Lit")) {
    if (!findArea(area, s, "Shad")) return;
    shaded = true;
  }
  auto* ball = static_cast<BeachBall*>(MEM_allocalign("SGSM::BeachBall", static_cast<int32_t>(sizeof(BeachBall)), 16, 0, 0));
  if (ball == nullptr) return;
  std::memset(ball, 0, sizeof *ball);
  ball->state = m.ballStates[m.ballCount];
  ball->forward = true;
  ball->shaded = shaded;
  std::memcpy(ball->area, area, sizeof area);
  float* matrix = matrixOf(ball);
  setIdentity(matrix);
  for (int32_t i = 0; i < 3; ++i) matrix[12 + i] = area[0][i];
  // The clock starts where the match is, so that the first update steps one frame, not the whole match.
  ball->lastClock = ballClock();
  chooseArc(ball);
  publish(ball);
  recolour(m.ballTextures[m.ballCount], deviceTexture, team, shaded);
  m.balls[m.ballCount++] = ball;
}

void BEACHBALL_sceneUnload() {
  BeachBallModule& m = g_bb;
  if (m.balls != nullptr) {
    for (int32_t i = 0; i < m.ballStateCount; ++i)
      if (m.balls[i]) MEM_free(m.balls[i]);
    MEM_free(m.balls);
  }
  m.balls = nullptr;
  m.ballCount = 0;
  m.sceneObjectIndex = 0;
  std::memset(m.ballTextures, 0, sizeof m.ballTextures);
}

// In the first half b climbs from near -1 to 0, in the second on to 0.5, so the ball starts flat
// and ends slightly stretched. For example t = 0.25 gives b = -0.5 and 0.5908 / 0.67, about 0.88,
// while t = 1 gives about 1.06. Up to t = 0.001 the factor is 1.
float BEACHBALL_squash(float t) {
  float b;
  if (t <= 0.001f) b = 0.0f;
  else if (t < 0.5f) b = 2.0f * t - 1.0f;
  else b = t - 0.5f;
  return (b * kSquashA * kSquashB + 1.0f) / (b * kSquashA + 1.0f);
}

void BEACHBALL_update(SGSM::ModelInstance* object) {
  BeachBallModule& m = g_bb;
  if (object != nullptr) SGSM_setInstanceVisible(object, m.ballsEnabled ? 1 : 0);
  if (m.balls == nullptr || !m.ballsEnabled) return;
  const int32_t clock = ballClock();
  for (int32_t i = 0; i < m.ballCount; ++i) {
    BeachBall* b = m.balls[i];
    if (b == nullptr) continue;
    // A second call at the same clock value gives step 0, so the balls neither move nor spin
    // twice.
    const float step = static_cast<float>(clock - b->lastClock) * kTimeScale;
    b->lastClock = clock;
    const float t2 = b->t * b->t;
    // The pace is 0.76 at t = 0, 0.52 at t = 0.4 and a steady 0.27 from about t = 0.57 on.
    const float speed = (0.49f - 1.5f * t2 > 0.0f ? 0.49f - 1.5f * t2 : 0.0f) + 0.27f;
    b->t += b->forward ? speed * step : -speed * step;
    // An overshoot is dropped, not carried over, so even a very long step ends one arc at most.
    // chooseArc has to come before setIdentity below, which wipes the position it starts from.
    if (b->t > 1.0f) {
      b->t = 0.0f;
      chooseArc(b);
    } else if (b->t < 0.0f) {
      b->t = b->forward ? 1.0f : 0.0f;
      chooseArc(b);
      b->forward = !b->forward;
    }
    float* matrix = matrixOf(b);
    setIdentity(matrix);
    if (step > 0.0f) {
      b->spinX += 0.5f;
      b->spinY += 0.1f;
    }
    turn(matrix, 0, b->spinX / 360.0f);
    turn(matrix, 1, b->spinY / 360.0f);
    const float h = BEACHBALL_squash(b->t);
    // Width grows as height shrinks, so that side * side * h stays 1 and the volume with it.
    // Coming after the turns, the scale works along the world's axes: the ball flattens vertically
    // however far it has spun.
    const float side = std::sqrt(1.0f / h);
    const float scale[16] = {side, 0, 0, 0, 0, h, 0, 0, 0, 0, side, 0, 0, 0, 0, 1};
    multiply(matrix, scale);
    const float t = b->t;
    for (int32_t k = 0; k < 3; ++k) matrix[12 + k] = b->curveA[k] * t * t + b->curveB[k] * t + b->curveC[k];
    publish(b);
  }
}

int32_t BEACHBALL_count() { return g_bb.ballCount; }
const BeachBall* BEACHBALL_get(int32_t index) {
  return index >= 0 && index < g_bb.ballCount && g_bb.balls ? g_bb.balls[index] : nullptr;
}
