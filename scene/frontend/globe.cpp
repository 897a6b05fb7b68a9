/*
 * Runs an interactive globe: a textured sphere that turns, moves and scales between views while
 * countries change colour. GLOBE_init builds the tables, then GLOBE_sceneLoad reads country ids
 * out of the model's texture and remembers where to paint them. Selection and zoom calls merely
 * start tweens and fades in the shared g_globe; GLOBE_draw steps them by the clock, repaints the
 * texture and places the sphere. It also works out the visible rim, which GLOBE_drawRing then
 * uses, so the ring has to be drawn after the globe. Until GLOBE_init succeeds, and again after
 * GLOBE_release, the calls that change or draw the globe do nothing.
 */
#include "scene/frontend/globe.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/sys.h"
#include "platform/core/timer.h"
#include "platform/memory/mem.h"
#include "platform/shape/shape.h"
#include "qvgl/render/tar.h"
#include "scene/core/sgr.h"
#include "scene/graph/lighting.h"
#include "scene/graph/models.h"
#include "scene/graph/texture_pool.h"
#include "scene/match/render_data.h"

namespace {

// --- Constant tables ------------------------------------------------------------------------------------

// Each country's turn of the globe that shows it (pitch, yaw in degrees) and the red step k of its colour
// offset (1, k / 255, 0, 0). Rows 0 and 1 belong to no continent.
struct CountryRow {
  int16_t pitch, yaw;
  uint8_t k;
};
// The row index is the country id that the texture encodes, and kContinentRows cuts the table into
// ranges, so moving a row changes both. Row 62, for example, is {34, -17, 45}.
const CountryRow kCountries[GLOBE_COUNTRIES] = {
    {0, 0, 35}, {0, 0, 35}, {19, -19, 25}, {-27, -30, 35}, {-12, -20, 45}, {-43, -43, 35}, {-6, -15, 45},
    {-14, -29, 25}, {-3, 7, 35}, {-14, -36, 45}, {-6, -32, 35}, {-22, -32, 25}, {-22, -32, 45}, {-11, -12, 35},
    {12, -48, 25}, {-18, -26, 35}, {-12, -17, 25}, {-8, -3, 45}, {-19, -54, 35}, {-12, -6, 25}, {15, -30, 45},
    {-32, -51, 35}, {-5, -9, 25}, {16, -10, 25}, {-4, -19, 35}, {-9, -24, 45}, {-20, -47, 25}, {-3, 0, 35},
    {-44, -45, 35}, {-2, -50, 25}, {-12, -18, 45}, {19, -27, 35}, {-18, -49, 25}, {-33, -45, 25}, {-36, -48, 45},
    {8, -68, 35}, {22, -133, 45}, {4, -131, 35}, {11, -94, 25}, {18, -68, 35}, {15, -61, 25}, {18, -157, 35},
    {21, -143, 45}, {20, -144, 25}, {11, -65, 35}, {16, -90, 45}, {7, -64, 25}, {23, -86, 35}, {3, -123, 25},
    {23, -37, 35}, {25, -19, 25}, {22, -62, 35}, {30, -33, 25}, {22, -67, 35}, {36, -45, 45}, {33, -21, 25},
    {26, -35, 35}, {25, -40, 45}, {28, -33, 35}, {17, -50, 25}, {23, -38, 35}, {38, -30, 25}, {34, -17, 45},
    {41, -42, 35}, {44, -10, 25}, {42, -42, 35}, {31, -19, 55}, {24, -62, 25}, {35, -30, 15}, {20, -41, 35},
    {30, -36, 45}, {46, 5, 25}, {35, -11, 35}, {14, -52, 25}, {24, -29, 35}, {25, -94, 45}, {39, -41, 25},
    {29, -27, 35}, {37, -42, 35}, {32, -23, 45}, {24, -38, 25}, {18, -32, 35}, {29, -46, 25}, {34, -22, 35},
    {37, -11, 55}, {42, -28, 35}, {34, -38, 25}, {21, -8, 35}, {26, -43, 35}, {38, -55, 45}, {26, -29, 25},
    {38, -14, 45}, {27, -38, 25}, {30, -34, 35}, {28, -32, 25}, {22, -13, 45}, {41, -35, 25}, {29, -24, 35},
    {22, -50, 25}, {32, -48, 35}, {33, -14, 25}, {27, 59, 35}, {-8, 67, 35}, {-4, 72, 25}, {-3, 74, 45},
    {-4, 70, 25}, {0, 60, 35}, {1, 82, 35}, {-6, 69, 25}, {-9, 63, 35}, {-1, 46, 35}, {-5, 44, 35}, {-7, 45, 45},
    {21, 60, 25}, {-53, -166, 35}, {-36, 165, 45}, {-59, 168, 35}, {-27, -177, 25}, {-36, 133, 45}, {-36, 175, 35},
    {-53, 41, 35}, {-37, 48, 45}, {-34, 31, 35}, {-51, 54, 25}, {-13, 57, 35}, {-18, 62, 45}, {-43, 41, 25},
    {-30, 60, 35}, {-53, 39, 25}, {-7, 50, 45},
};

// The continents' first and last country rows, continents 1..6.
const int32_t kContinentRows[GLOBE_CONTINENTS][2] = {{0, -1}, {2, 34}, {35, 48}, {49, 100}, {101, 113}, {120, 129}, {114, 119}};
// Pitch and yaw in degrees that bring a continent to the front, indexed by continent. Entry 0 only
// fills the place of the invalid continent 0.
const float kContinentTurn[GLOBE_CONTINENTS][2] = {{0, 0}, {0, -28}, {10, -108}, {30, -50}, {30, 72}, {-16, 50}, {-45, -158}};

// Components run alpha, red, green, blue. This colour marks the countries of the current continent
// while the globe is zoomed out.
constexpr GlobeColour kHighlight = {1.0f, 0.2157f, 0.0f, 0.0f};
// The colour GLOBE_prepareTexture adds a country's red step to.
constexpr GlobeColour kBase = {1.0f, 0.1373f, 0.0f, 0.0f};
constexpr GlobeColour kSelected = {1.0f, 0.9216f, 0.7608f, 0.4118f};
constexpr GlobeColour kOcean = {0.6f, 0.3373f, 0.4078f, 0.4824f};
constexpr GlobeColour kNeutral = {1.0f, 0.6588f, 0.6588f, 0.6588f};

// The sphere's radius at scale 1; GLOBE_computeRim multiplies it by the current scale.
constexpr float kRadius = 100.0f;
constexpr int32_t kSwatchSize = 4;
const Vec3 kOutPosition = {74.0f, -30.0f, -92.0f};
const Vec3 kInPosition = {60.0f, -26.0f, 0.0f};

// --- Tweens -----------------------------------------------------------------------------------------------

// A cubic in s (0..1) per component, started from the current value and velocity and ending at rest on
// the target.
template <int N>
struct Tween {
  // s goes from 0 to 1 as timeLeft falls from duration to 0. It is kept between frames because a
  // tween that takes over reads the value and pace at this point.
  float timeLeft = 0.0f, duration = 0.0f, s = 0.0f;
  bool active = false;
  float coefficients[N][4] = {};  // s^3, s^2, s, 1

  float Value(int i) const {
    const float* c = coefficients[i];
    return ((c[0] * s + c[1]) * s + c[2]) * s + c[3];
  }
  // Per second, so that a tween started over another of a different length goes on at the same pace.
  float Velocity(int i) const {
    // The derivative is per unit of s, so dividing by the duration gives units per second. A tween
    // of no length has no pace.
    const float* c = coefficients[i];
    return duration > 0.0f ? ((3.0f * c[0] * s + 2.0f * c[1]) * s + c[2]) / duration : 0.0f;
  }
  void Start(const float* current, const float* target, float seconds) {
    float p[N], v[N];
    Current(current, seconds, p, v);
    StartFrom(p, v, target, seconds);
  }
  // Where a new tween of the given length starts: the running one's value and pace, else the value given
  // at rest. The velocity is in units of the new tween's s.
  void Current(const float* current, float seconds, float* p, float* v) const {
    // Must run before StartFrom, which overwrites the coefficients read here. A running pace of 10
    // per second going into a 0.7 second tween becomes 7 per unit of s.
    for (int i = 0; i < N; ++i) {
      p[i] = active ? Value(i) : current[i];
      v[i] = active ? Velocity(i) * seconds : 0.0f;
    }
  }
  void StartFrom(const float* p, const float* v, const float* target, float seconds) {
    for (int i = 0; i < N; ++i) {
      const float q = target[i];
      // These solve for value p and slope v at s = 0, and value q and slope 0 at s = 1. From rest
      // at 0 to 10 they are -20, 30, 0, 0: halfway gives -2.5 + 7.5 = 5, and the end gives 10 with
      // slope -60 + 60 = 0.
      coefficients[i][0] = v[i] + 2.0f * p[i] - 2.0f * q;
      coefficients[i][1] = 3.0f * q - 3.0f * p[i] - 2.0f * v[i];
      coefficients[i][2] = v[i];
      coefficients[i][3] = p[i];
    }
    duration = seconds;
    timeLeft = seconds;
    s = 0.0f;
    active = true;
  }
  // One frame on; false when the tween was not running.
  bool Step(float frameTime, float* out) {
    // An idle tween leaves out untouched, so the caller's value stays where the last tween ended.
    if (!active) return false;
    // Stopping at zero makes s exactly 1 on the last step, so a long frame lands on the target and
    // cannot overshoot. The value is written before active is cleared, so that final position is
    // still delivered.
    timeLeft = std::max(0.0f, timeLeft - frameTime);
    s = duration > 0.0f ? 1.0f - timeLeft / duration : 1.0f;
    for (int i = 0; i < N; ++i) out[i] = Value(i);
    if (timeLeft <= 0.0f) active = false;
    return true;
  }
};

// Limits the top only; a negative value passes through.
float clamp1(float v) { return v > 1.0f ? 1.0f : v; }

// Linear, from one colour to another; the alphas are added rather than blended.
struct ColourTimer {
  float timeLeft = 0.0f, duration = 0.0f, s = 0.0f;
  bool active = false;
  GlobeColour from{}, to{}, current{};

  // Halfway from red 0.2157 to 0.9216 gives 0.5687. Two opaque colours add up to alpha 2, cut to
  // 1, so the fade stays opaque throughout. The caller checks active first, as this does not.
  void Step(float frameTime) {
    timeLeft = std::max(0.0f, timeLeft - frameTime);
    s = duration > 0.0f ? 1.0f - timeLeft / duration : 1.0f;
    if (timeLeft <= 0.0f) active = false;
    current = {clamp1(from.a + to.a), clamp1(from.r * (1.0f - s) + to.r * s), clamp1(from.g * (1.0f - s) + to.g * s),
               clamp1(from.b * (1.0f - s) + to.b * s)};
  }
};

// row points into the constant table. colour is the base colour the country goes back to when
// deselected, while shown is the one last painted, which differs during a fade or a highlight.
// swatchTexel is an index into the whole texture.
struct Country {
  const CountryRow* row;
  GlobeColour colour;
  GlobeColour shown;
  int32_t swatchTexel;  // 0 = none
};

// countries is an array of country ids owned by this entry: GLOBE_init allocates it and
// GLOBE_release frees it. A count of 0 makes the loops over it do nothing.
struct Continent {
  int32_t countryCount;
  int32_t* countries;
};

// Assigning a fresh Globe{} is how the state is reset. That drops the pointers without freeing
// them, so the tables have to be freed beforehand.
struct Globe {
  bool active = false;
  Country* countries = nullptr;
  Continent* continents = nullptr;
  ColourTimer* timers = nullptr;
  // Country 62 lies in rows 49 to 100, the range of continent 3 below, so the two defaults agree.
  int32_t selectedCountry = 62;
  int32_t currentContinent = 3;
  int32_t zoomedIn = 0;
  Vec3 position = kOutPosition;
  float scale = 1.0f;
  float pitch = 0.0f, yaw = 0.0f;
  // Below zero means that no frame has been drawn yet; GLOBE_draw then takes a frame time of 0.
  float clock = -1.0f;
  float frameTime = 0.0f;
  // Pitch and yaw share one tween, so they arrive together.
  Tween<2> turn;
  Tween<1> scaleTween;
  Tween<3> positionTween;
  float radius = kRadius, inverseRadius = 1.0f / kRadius;
  // In view space, with the eye at the origin, unlike position above, which is in the scene's
  // space.
  Vec3 rimCentre = {0, 0, 0};
  float rimRadius = 0.0f;
  // Borrowed from the model's texture image, as is the device texture below: GLOBE_release forgets
  // both and frees neither.
  uint32_t* texels = nullptr;
  int32_t width = 0, height = 0;
  TAR* deviceTexture = nullptr;
};

Globe g_globe;
// Published to the render methods by address: they live as long as the program.
float g_planeEquation[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float g_fresnelColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Country 0 passes although it belongs to no continent, whereas continent 0 is refused by the
// check below.
bool validCountry(int32_t c) { return c >= 0 && c < GLOBE_COUNTRIES; }
bool validContinent(int32_t k) { return k >= 1 && k < GLOBE_CONTINENTS; }

uint32_t channel(float v) {
  const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
  return static_cast<uint32_t>(std::lround(c * 255.0f));
}
// Alpha goes in the top byte and blue in the lowest. The ocean colour becomes 153, 86, 104, 123,
// which is 0x9956687B.
uint32_t pack(const GlobeColour& c) { return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b); }

// The 4 x 4 texels from the country's first one, rows of the texture's width; texels past the texture's
// end or its right edge are left alone.
void paintSwatch(int32_t country, const GlobeColour& colour) {
  if (!validCountry(country) || g_globe.countries == nullptr) return;
  Country& c = g_globe.countries[country];
  // Recorded before the texture is checked, so GLOBE_getShownColour answers correctly even for a
  // country without a swatch.
  c.shown = colour;
  if (c.swatchTexel <= 0 || g_globe.texels == nullptr || g_globe.width <= 0) return;
  const uint32_t packed = pack(colour);
  const int64_t total = static_cast<int64_t>(g_globe.width) * g_globe.height;
  // The column of the first texel, which keeps a swatch from wrapping onto the next row. With a
  // width of 256 and first texel 510 the column is 254, so two texels are written per row instead
  // of four.
  const int32_t x0 = c.swatchTexel % g_globe.width;
  for (int32_t y = 0; y < kSwatchSize; ++y)
    for (int32_t x = 0; x < kSwatchSize && x0 + x < g_globe.width; ++x) {
      const int64_t at = static_cast<int64_t>(c.swatchTexel) + static_cast<int64_t>(y) * g_globe.width + x;
      if (at < total) g_globe.texels[at] = packed;
    }
}

// A fade of one country's swatch; one already running goes on from the colour shown now.
void fade(int32_t country, const GlobeColour& from, const GlobeColour& to, float seconds) {
  if (!validCountry(country) || g_globe.timers == nullptr) return;
  ColourTimer& t = g_globe.timers[country];
  // The given start colour is used only when no fade is running; otherwise the swatch would jump.
  t.from = t.active ? t.current : from;
  t.to = to;
  // Set at once because another fade may begin before the next frame, and it would take its start
  // from here. Nothing is painted until GLOBE_advance steps the timer.
  t.current = t.from;
  t.duration = seconds;
  t.timeLeft = seconds;
  t.s = 0.0f;
  t.active = true;
}

void turnTo(float pitch, float yaw, float seconds) {
  const float shown[2] = {g_globe.pitch, g_globe.yaw};
  const float target[2] = {pitch, yaw};
  float p[2], v[2];
  // Start is split into its two halves here so that the start angle can be shifted in between
  // while the pace is kept.
  g_globe.turn.Current(shown, seconds, p, v);
  // The short way round: a start more than half a turn from its target is moved a turn towards it.
  for (int i = 0; i < 2; ++i) {
    // Going from yaw 72 to -158 is 230 degrees, so the start becomes -288 and the globe turns 130
    // degrees the other way. The shown angle can therefore lie outside -180..180 during a tween;
    // it ends on the target as given.
    if (target[i] - p[i] > 180.0f) p[i] += 360.0f;
    else if (p[i] - target[i] > 180.0f) p[i] -= 360.0f;
  }
  g_globe.turn.StartFrom(p, v, target, seconds);
}

void turnToCountry(int32_t country, float seconds) {
  // The index is not checked here: callers pass a country that has already been validated.
  const CountryRow& r = kCountries[country];
  turnTo(r.pitch, r.yaw, seconds);
}

void moveTo(const Vec3& position, float scale, float seconds) {
  const float p[3] = {g_globe.position.x, g_globe.position.y, g_globe.position.z};
  const float q[3] = {position.x, position.y, position.z};
  // Both tweens get the same length, so the move and the change of size finish together.
  g_globe.positionTween.Start(p, q, seconds);
  g_globe.scaleTween.Start(&g_globe.scale, &scale, seconds);
}

// Null for an invalid continent or when the tables are not allocated. A continent that is returned
// may still have no countries.
const Continent* continentOf(int32_t k) { return validContinent(k) && g_globe.continents ? &g_globe.continents[k] : nullptr; }

bool inContinent(int32_t k, int32_t country) {
  const Continent* c = continentOf(k);
  if (c == nullptr) return false;
  for (int32_t i = 0; i < c->countryCount; ++i)
    if (c->countries[i] == country) return true;
  return false;
}

template <typename T>
T* allocate(const char* tag, int32_t count) {
  // The memory is cleared because GLOBE_release walks the continents by their pointers: an entry
  // that was never filled has to read as null. Null is returned when the allocation fails.
  void* p = MEM_alloc(tag, static_cast<int32_t>(sizeof(T)) * count, 0);
  if (p != nullptr) std::memset(p, 0, sizeof(T) * static_cast<size_t>(count));
  return static_cast<T*>(p);
}

SGSM::ModelInstance* instanceOf(void* instance) { return static_cast<SGSM::ModelInstance*>(instance); }

void enableParts(SGSM::ModelInstance* instance, bool on) {
  if (instance == nullptr) return;
  // Bounded by the part array's capacity as well as by the instance's own count; empty places are
  // skipped.
  for (int32_t i = 0; i < instance->partCount && i < SGSM::kMaxPartsPerInstance; ++i)
    if (instance->parts[i] != nullptr) SGSM_setPartEnabled(instance->parts[i], on);
}

void copyMatrix(float* out, const Mat44& m) { std::memcpy(out, m.m, sizeof m.m); }

}  // namespace

// --- Set-up -------------------------------------------------------------------------------------------------

void GLOBE_registerVariables() {
  SGR_publishSymbol("RM::Globe::PlaneEquation", g_planeEquation);
  SGR_publishSymbol("RM::Globe::FresnelColour", g_fresnelColour);
}

void GLOBE_init() {
  // Frees the previous globe first, since the reset below would lose its tables. It also comes
  // before the lighting call, because releasing turns the forced lighting off again.
  if (g_globe.active) GLOBE_release();
  SGR_forceDirectionalLighting(1);
  g_globe = Globe{};
  // The plane lives outside Globe, so the reset above does not reach it.
  for (float& v : g_planeEquation) v = 1.0f;
  Globe& g = g_globe;
  g.countries = allocate<Country>("Effects::RM::Globe::gp_Countries", GLOBE_COUNTRIES);
  g.continents = allocate<Continent>("Effects::RM::Globe::gp_Continents", GLOBE_CONTINENTS);
  g.timers = allocate<ColourTimer>("Effects::RM::Globe::g_ColourTimerArray", GLOBE_COUNTRIES);
  if (g.countries == nullptr || g.continents == nullptr || g.timers == nullptr) {
    PRINT_alert("The globe could not be set up: out of memory\n");
    GLOBE_release();
    return;
  }
  for (int32_t i = 0; i < GLOBE_COUNTRIES; ++i) {
    g.timers[i] = ColourTimer{};
    // The zero marks the swatch as not yet found, which GLOBE_prepareTexture relies on.
    g.countries[i] = {&kCountries[i], kNeutral, kNeutral, 0};
  }
  for (int32_t k = 1; k < GLOBE_CONTINENTS; ++k) {
    // Both ends of the range are included: continent 1 runs from row 2 to 34, which makes 33
    // countries.
    const int32_t first = kContinentRows[k][0], count = kContinentRows[k][1] - first + 1;
    Continent& c = g.continents[k];
    c.countries = allocate<int32_t>("Effects::RM::Globe::gp_Countries[].countries", count);
    // The count stays 0 when the list could not be allocated, so this continent is merely empty
    // and the rest of the globe works.
    if (c.countries == nullptr) continue;
    c.countryCount = count;
    for (int32_t i = 0; i < count; ++i) c.countries[i] = first + i;
  }
  g.active = true;
}

void GLOBE_release() {
  Globe& g = g_globe;
  if (g.countries != nullptr || g.continents != nullptr || g.timers != nullptr) SGR_forceDirectionalLighting(0);
  // The lists hang off the continents table, so they go before it. Null checks throughout let this
  // clean up a set-up that failed halfway, and the final reset leaves nothing for a second call to
  // free.
  if (g.continents != nullptr)
    for (int32_t k = 0; k < GLOBE_CONTINENTS; ++k)
      if (g.continents[k].countries != nullptr) MEM_free(g.continents[k].countries);
  if (g.timers != nullptr) MEM_free(g.timers);
  if (g.continents != nullptr) MEM_free(g.continents);
  if (g.countries != nullptr) MEM_free(g.countries);
  g = Globe{};
}

bool GLOBE_isActive() { return g_globe.active; }

// --- The texture --------------------------------------------------------------------------------------------

void GLOBE_prepareTexture(uint32_t* texels, int32_t width, int32_t height) {
  // Reads the ids and overwrites the ocean texels and swatches in the same buffer, so it needs the
  // image as loaded, not one it has already painted. A width or height of 0 or less leaves the
  // globe without texels. The caller refreshes the device texture.
  Globe& g = g_globe;
  if (!g.active) return;
  g.texels = width > 0 && height > 0 ? texels : nullptr;
  g.width = g.texels ? width : 0;
  g.height = g.texels ? height : 0;
  const int64_t total = static_cast<int64_t>(g.width) * g.height;
  const uint32_t ocean = pack(kOcean);
  for (int64_t i = 0; i < total; ++i) {
    const uint32_t t = g.texels[i];
    // The country id: red and green as 0..1, R x 16 + G x 256, cut towards zero.
    const float r = static_cast<float>((t >> 16) & 0xff) / 255.0f, gr = static_cast<float>((t >> 8) & 0xff) / 255.0f;
    // Green 60 and red 32 give 60.24 + 2.01 = 62.24, country 62. Dividing by 255 puts whole ids
    // slightly above the integer, so the cut does not drop them to the one below.
    const int32_t id = static_cast<int32_t>(r * 16.0f + gr * 256.0f);
    // The first texel found in scan order becomes the country's swatch; later ones are left as
    // they are, as are ids beyond the table.
    if (id == 0) g.texels[i] = ocean;
    else if (id < GLOBE_COUNTRIES && g.countries[id].swatchTexel == 0 && i <= INT32_MAX)
      g.countries[id].swatchTexel = static_cast<int32_t>(i);
  }
  for (int32_t k = 1; k < GLOBE_CONTINENTS; ++k) {
    const Continent& c = g.continents[k];
    for (int32_t i = 0; i < c.countryCount; ++i) {
      Country& country = g.countries[c.countries[i]];
      // A step of 45 on the base red of 35 gives 80 out of 255. Countries in no continent are not
      // reached here and keep the neutral colour.
      const float step = country.row->k / 255.0f;
      country.colour = {clamp1(kBase.a + 1.0f), clamp1(kBase.r + step), clamp1(kBase.g), clamp1(kBase.b)};
    }
  }
  // The map starts neutral although the base colours are now set; those appear once the globe
  // zooms in on a continent.
  for (int32_t i = 1; i < GLOBE_COUNTRIES; ++i) paintSwatch(i, kNeutral);
}

void GLOBE_sceneLoad(void* instance, void*) {
  SGSM::ModelInstance* model = instanceOf(instance);
  if (!g_globe.active || model == nullptr) return;
  SGSM::TexturePage* page = SGSM_getInstancePage(model, 0);
  SHAPE* image = page != nullptr ? page->image : nullptr;
  enableParts(model, false);
  // The swatches are addressed row by row as 32-bit values, so any other depth, or a swizzled
  // layout, would be painted in the wrong places. The lights below are set in either case.
  if (image == nullptr || SHAPE_bitsperpixel(image) != 32 || SHAPE_isswizzled(image)) {
    PRINT_alert("The globe's texture is missing or not 32-bit texels: the countries are not coloured\n");
  } else {
    GLOBE_prepareTexture(reinterpret_cast<uint32_t*>(SHAPE_pixels(image)), SHAPE_width(image), SHAPE_height(image));
    // The page's texture record shares the device texture of every texture record made from the same
    // image, the globe model's among them: refreshing it puts the painted swatches on the drawn sphere.
    // The page makes that record only on first use, after this load, so it is asked for here.
    g_globe.deviceTexture = SGSM_getPageTAR(page);
    if (g_globe.deviceTexture != nullptr) g_globe.deviceTexture->Refresh();
  }
  for (int set = 0; set < 2; ++set) {
    Vec3 direction = {-0.6f, 1.0f, 0.8f};
    const float grey[4] = {0.6275f, 0.6275f, 0.6275f, 1.0f};
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    SGR_setLight(set, 0, &direction, grey);
    for (int slot = 1; slot <= 2; ++slot) {
      // The direction is read back and passed on, so only the colour of slots 1 and 2 changes:
      // black, leaving slot 0 as the light that contributes.
      Vec3 d = SGR_getLightSet(set).direction[slot];
      SGR_setLight(set, slot, &d, black);
    }
    Vec3 none = {0, 0, 0};
    SGR_setLight(set, 3, &none, black);
  }
}

// --- Each frame -----------------------------------------------------------------------------------------------

void GLOBE_advance(float frameTime) {
  Globe& g = g_globe;
  if (!g.active) return;
  g.frameTime = frameTime;
  bool painted = false;
  for (int32_t i = 0; i < GLOBE_COUNTRIES; ++i) {
    ColourTimer& t = g.timers[i];
    if (!t.active) continue;
    // The step that ends a fade still yields its target colour, which is painted before the timer
    // is skipped on later frames.
    t.Step(frameTime);
    paintSwatch(i, t.current);
    painted = true;
  }
  // One refresh covers all the swatches painted this frame.
  if (painted && g.deviceTexture != nullptr) g.deviceTexture->Refresh();
  float turn[2];
  if (g.turn.Step(frameTime, turn)) {
    g.pitch = turn[0];
    g.yaw = turn[1];
  }
  g.scaleTween.Step(frameTime, &g.scale);
  float position[3];
  if (g.positionTween.Step(frameTime, position)) g.position = {position[0], position[1], position[2]};
}

// c is the globe's centre in view space, so its length is the distance from the eye. The rim is
// the circle where lines of sight touch the sphere.
void GLOBE_computeRim(const Vec3& c) {
  Globe& g = g_globe;
  const float R = g.scale * kRadius;
  const float D = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
  g.radius = R;
  g.inverseRadius = R > 0.0f ? 1.0f / R : 0.0f;
  // An eye on or inside the globe sees no rim: the plane stays as it was.
  if (!(D > R) || R <= 0.0f) return;
  // Points from the globe's centre to the eye.
  const Vec3 n = {-c.x / D, -c.y / D, -c.z / D};
  g_planeEquation[0] = n.x;
  g_planeEquation[1] = n.y;
  g_planeEquation[2] = n.z;
  // With R = 100 and D = 300 this is 80000 / 300 = 266.67, and the rim's centre lies 10000 / 300 =
  // 33.33 in front of the globe's centre; together they make up D.
  g_planeEquation[3] = (D * D - R * R) / D;
  const float along = R * R / D;
  g.rimCentre = {c.x + n.x * along, c.y + n.y * along, c.z + n.z * along};
  // In hundreds of units, as the ring's scale: for R = 100 and D = 300 the rim is 94.28 wide from
  // its centre, stored as 0.9428. The max keeps rounding from giving the root a negative number.
  g.rimRadius = std::sqrt(std::max(0.0f, R * R - along * along)) * 0.01f;
}

void GLOBE_draw(void* instance, void*) {
  Globe& g = g_globe;
  if (!g.active) return;
  const int frequency = TIMER_frequency();
  // A timer without a frequency gives a constant 0, so the tweens stand still.
  const float now = frequency > 0 ? static_cast<float>(TIMER_get()) / static_cast<float>(frequency) : 0.0f;
  // The first frame, and a clock that went back, move nothing.
  const float frameTime = g.clock < 0.0f || now < g.clock ? 0.0f : now - g.clock;
  g.clock = now;
  // Stepped before the matrix is built, so this frame shows the new turn, scale and position.
  GLOBE_advance(frameTime);

  Mat44 m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // The rotation calls take fractions of a full turn: 90 degrees is passed as 0.25. The order of
  // turn, scale and move matters, as matrix products cannot be swapped.
  MAT44_rotatey(&m, g.yaw / 360.0f, &m);
  MAT44_rotatex(&m, g.pitch / 360.0f, &m);
  const Vec4 scale = {g.scale, g.scale, g.scale, 1.0f};
  MAT44_scale(&m, &scale, &m);
  const Vec4 move = {g.position.x, g.position.y, g.position.z, 1.0f};
  MAT44_translate(&m, &move, &m);
  copyMatrix(g_matchRenderData.shared.globeMatrix, m);

  Mat44 view;
  // Uses the view matrix in force now, so the camera has to be set up before this call.
  SGR_getViewMatrix(&view);
  Vec3 centre;
  MAT44_transformpoint(&g.position, &view, &centre);
  GLOBE_computeRim(centre);

  SGSM::ModelInstance* model = instanceOf(instance);
  // Tested this late so that the animation and the rim go on without a model.
  if (model == nullptr) return;
  // The parts are enabled just for this draw and disabled again after it, the state
  // GLOBE_sceneLoad left them in.
  enableParts(model, true);
  SGSM_drawInstanceLayer(model, 0);
  enableParts(model, false);
}

void GLOBE_drawRing(void* instance, void*) {
  Globe& g = g_globe;
  if (!g.active) return;
  // The rim plane's normal, towards the eye, is the ring's third axis.
  const Vec3 nn = {g_planeEquation[0], g_planeEquation[1], g_planeEquation[2]};
  const Vec3 up = {0.0f, 1.0f, 0.0f};
  // The cross product of the normal with up; a second one gives b, at right angles to both. A
  // normal of (0, 0, 1) gives a = (-1, 0, 0) and b = (0, -1, 0).
  Vec3 a = {nn.y * up.z - nn.z * up.y, nn.z * up.x - nn.x * up.z, nn.x * up.y - nn.y * up.x};
  // A normal parallel to up leaves almost no length to normalize, so a fixed axis stands in.
  if (a.x * a.x + a.y * a.y + a.z * a.z < 1e-12f) a = {1.0f, 0.0f, 0.0f};  // looking straight down
  VEC3_normalize(&a, &a);
  Vec3 b = {nn.y * a.z - nn.z * a.y, nn.z * a.x - nn.x * a.z, nn.x * a.y - nn.y * a.x};
  VEC3_normalize(&b, &b);
  const float r = g.rimRadius;
  // The three axes, scaled to the rim, fill the first rows and the rim's centre the last. The
  // result is in view space, like the rim itself.
  const Mat44 m = {{a.x * r, a.y * r, a.z * r, 0, b.x * r, b.y * r, b.z * r, 0, nn.x * r, nn.y * r, nn.z * r, 0,
                    g.rimCentre.x, g.rimCentre.y, g.rimCentre.z, 1}};
  copyMatrix(g_matchRenderData.shared.globeRingMatrix, m);
  if (SGSM::ModelInstance* model = instanceOf(instance)) SGSM_drawInstanceLayer(model, 1);
}

// --- Zoom and selection ---------------------------------------------------------------------------------------

void GLOBE_zoom(int32_t in) {
  Globe& g = g_globe;
  // Asking for the current state does nothing, so repeated calls do not restart the tweens or
  // reset the selection.
  if (!g.active || (in != 0 && in != 1) || in == g.zoomedIn) return;
  const Continent* c = continentOf(g.currentContinent);
  if (in == 1) {
    // Zooming in selects the continent's first country, before the turn and the fades below, which
    // both depend on the selection. An empty continent keeps the old one.
    if (c != nullptr && c->countryCount > 0) g.selectedCountry = c->countries[0];
    moveTo(kInPosition, 0.9f, GLOBE_TRANSITION_SECONDS);
    turnToCountry(g.selectedCountry, GLOBE_TRANSITION_SECONDS);
    for (int32_t i = 0; c != nullptr && i < c->countryCount; ++i) {
      const int32_t k = c->countries[i];
      fade(k, kHighlight, k == g.selectedCountry ? kSelected : g.countries[k].colour, GLOBE_TRANSITION_SECONDS);
    }
  } else {
    moveTo(kOutPosition, 1.0f, GLOBE_TRANSITION_SECONDS);
    if (validContinent(g.currentContinent))
      turnTo(kContinentTurn[g.currentContinent][0], kContinentTurn[g.currentContinent][1], GLOBE_TRANSITION_SECONDS);
    for (int32_t i = 0; c != nullptr && i < c->countryCount; ++i) {
      const int32_t k = c->countries[i];
      // The reverse of the fades above: from the selected or base colour back to the highlight.
      fade(k, k == g.selectedCountry ? kSelected : g.countries[k].colour, kHighlight, GLOBE_TRANSITION_SECONDS);
    }
  }
  g.zoomedIn = in;
}

void GLOBE_selectContinent(int32_t continent) {
  Globe& g = g_globe;
  if (!g.active || !validContinent(continent)) return;
  turnTo(kContinentTurn[continent][0], kContinentTurn[continent][1], GLOBE_TRANSITION_SECONDS);
  // The old continent fades out before the new one fades in. When both are the same, the second
  // fade takes over from the first at its start colour, so the countries stay highlighted.
  if (const Continent* old = continentOf(g.currentContinent))
    for (int32_t i = 0; i < old->countryCount; ++i) fade(old->countries[i], kHighlight, kNeutral, 0.6f);
  const Continent* c = continentOf(continent);
  for (int32_t i = 0; i < c->countryCount; ++i) fade(c->countries[i], kNeutral, kHighlight, 0.6f);
  g.currentContinent = continent;
}

void GLOBE_selectCountry(int32_t country) {
  Globe& g = g_globe;
  if (!g.active || !validCountry(country)) return;
  turnToCountry(country, 0.7f);
  const int32_t previous = g.selectedCountry;
  // Deselecting comes first: choosing the selected country again then replaces this fade with one
  // that ends on the selected colour.
  if (validCountry(previous)) fade(previous, kSelected, g.countries[previous].colour, 0.5f);
  fade(country, validCountry(previous) ? g.countries[previous].colour : kNeutral, kSelected, 0.5f);
  g.selectedCountry = country;
}

// A country in no continent, such as 0 or 1, changes nothing.
void GLOBE_selectContinentOfCountry(int32_t country) {
  for (int32_t k = 1; k < GLOBE_CONTINENTS; ++k)
    if (inContinent(k, country)) {
      GLOBE_selectContinent(k);
      return;
    }
}

void GLOBE_nextContinent() {
  // Indexed by the current continent, this gives the round 1, 2, 6, 4, 5, 3 and back to 1.
  // kPrevious below is its exact inverse, so the two have to be changed together.
  static const int32_t kNext[GLOBE_CONTINENTS] = {1, 2, 6, 1, 5, 3, 4};
  const int32_t k = g_globe.currentContinent;
  GLOBE_selectContinent(validContinent(k) ? kNext[k] : 1);
}

void GLOBE_previousContinent() {
  static const int32_t kPrevious[GLOBE_CONTINENTS] = {1, 3, 1, 5, 6, 4, 2};
  const int32_t k = g_globe.currentContinent;
  GLOBE_selectContinent(validContinent(k) ? kPrevious[k] : 1);
}

void GLOBE_setCountryColour(int32_t country, const GlobeColour& colour) {
  Globe& g = g_globe;
  if (!g.active || !validCountry(country)) return;
  const GlobeColour old = g.countries[country].colour;
  g.countries[country].colour = colour;
  paintSwatch(country, colour);
  if (g.deviceTexture != nullptr) g.deviceTexture->Refresh();
  // Stops a running fade, so that the new one starts from the old base colour and not from the
  // colour in mid-fade.
  g.timers[country].active = false;
  fade(country, old, colour, 0.5f);
}

void GLOBE_resetCountryColour(int32_t country) {
  if (!g_globe.active || !validCountry(country)) return;
  // This replaces the base colour itself with the highlight or neutral colour; the red step from
  // the country's row is not restored.
  GLOBE_setCountryColour(country, inContinent(g_globe.currentContinent, country) ? kHighlight : kNeutral);
}

float GLOBE_getTransitionTime() { return GLOBE_TRANSITION_SECONDS; }

// --- Read-outs ------------------------------------------------------------------------------------------------

int32_t GLOBE_getSelectedCountry() { return g_globe.selectedCountry; }
int32_t GLOBE_getCurrentContinent() { return g_globe.currentContinent; }
bool GLOBE_isZoomedIn() { return g_globe.zoomedIn == 1; }
// The base colour, not the one on screen; GLOBE_getShownColour gives that. Both answer all zeros
// for an invalid country or an inactive globe.
GlobeColour GLOBE_getCountryColour(int32_t country) {
  return g_globe.active && validCountry(country) ? g_globe.countries[country].colour : GlobeColour{};
}
GlobeColour GLOBE_getShownColour(int32_t country) {
  return g_globe.active && validCountry(country) ? g_globe.countries[country].shown : GlobeColour{};
}
int32_t GLOBE_getSwatchTexel(int32_t country) {
  return g_globe.active && validCountry(country) ? g_globe.countries[country].swatchTexel : 0;
}
void GLOBE_getTurn(float* pitch, float* yaw) {
  if (pitch) *pitch = g_globe.pitch;
  if (yaw) *yaw = g_globe.yaw;
}
float GLOBE_getScale() { return g_globe.scale; }
Vec3 GLOBE_getPosition() { return g_globe.position; }
// Points to static storage, so it stays valid after GLOBE_release and follows later changes.
const float* GLOBE_getPlaneEquation() { return g_planeEquation; }
const float* GLOBE_getFresnelColour() { return g_fresnelColour; }
float GLOBE_getRimRadius() { return g_globe.rimRadius; }
Vec3 GLOBE_getRimCentre() { return g_globe.rimCentre; }

// --- Script functions -----------------------------------------------------------------------------------------

void GuiSetGlobeContinent(int32_t continent) {
  GLOBE_zoom(0);
  GLOBE_selectContinent(continent);
}
void GuiSetGlobeCountry(int32_t country) {
  // Zooming in comes first because it selects the continent's first country, which would otherwise
  // replace the one asked for.
  GLOBE_zoom(1);
  GLOBE_selectCountry(country);
}
void GuiSetGlobeContinentByCountry(int32_t country) {
  // The globe zooms out even when the country turns out to belong to no continent.
  GLOBE_zoom(0);
  GLOBE_selectContinentOfCountry(country);
}
void GuiSetGlobeZoomContinent() { GLOBE_zoom(0); }
void GuiSetGlobeZoomCountry() { GLOBE_zoom(1); }
void GuiSetGlobeCountryBaseColour(int32_t country, int32_t r, int32_t g, int32_t b) {
  // Limits the component to 0..255 first, so 300 counts as 255 and -5 as 0.
  auto unit = [](int32_t v) { return static_cast<float>(v < 0 ? 0 : v > 255 ? 255 : v) / 255.0f; };
  GLOBE_setCountryColour(country, {1.0f, unit(r), unit(g), unit(b)});
}
void GuiSetGlobeCountryResetColour(int32_t country) { GLOBE_resetCountryColour(country); }
void GuiSetGlobeContinentNext() { GLOBE_nextContinent(); }
void GuiSetGlobeContinentPrev() { GLOBE_previousContinent(); }
