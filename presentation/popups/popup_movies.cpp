// The pop-up movies: one of five UI movies per pop-up type, loaded into the root level; the movie's data
// query; and the interruption of a running pop-up.
#include <cstdio>
#include <cstring>

#include "foundation/tunables/game_keys.h"
#include "presentation/popups/popups.h"

namespace {

// All links are null until POPUP_setMovieLinks is called, so each use tests its pointer first.
PopupMovieLinks g_links = {};

const char* const kFixture = "popups/fixture";
const char* const kStats = "popups/stats";
const char* const kSubstitution = "popups/substitu";
const char* const kLineup = "popups/lineup";
const char* const kFormation = "popups/formatio";

// Appends text to out at *at, false when it does not fit.
bool append(char* out, size_t size, size_t* at, const char* text, bool escape) {
  for (const char* c = text; *c != '\0'; ++c) {
    char buffer[4] = {*c, '\0'};
    // These three characters would break the list of name=value pairs, so "A=B" is written as
    // "A%3DB".
    if (escape && (*c == '&' || *c == '=' || *c == '%')) std::snprintf(buffer, sizeof buffer, "%%%02X", *c);
    const size_t n = std::strlen(buffer);
    // The comparison keeps a byte for the terminator: in a buffer of 8 with 5 used, a three-byte
    // escape is refused.
    if (*at + n >= size) return false;
    std::memcpy(out + *at, buffer, n);
    *at += n;
  }
  out[*at] = '\0';
  return true;
}

// Only the value is escaped; the name is written as it is and must not hold a separator.
bool field(char* out, size_t size, size_t* at, const char* name, const char* value) {
  return append(out, size, at, "&", false) && append(out, size, at, name, false) && append(out, size, at, "=", false) &&
         append(out, size, at, value, true);
}

bool fieldInt(char* out, size_t size, size_t* at, const char* name, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return field(out, size, at, name, text);
}

}  // namespace

// POPUP_show opens the movie with the type it was asked for, even when a composite settled on a
// member. This works because a composite and its members share a movie: 40 may become 20 or 1, and
// all three use the fixture movie.
const char* POPUP_movieFor(int32_t type) {
  if (type < 0 || type >= POPUP_TYPES) return nullptr;
  if (type <= 5 || type == 9 || (type >= 13 && type <= 20) || type == 40 || type == 44) return kFixture;
  if (type == 12) return kSubstitution;
  if (type == 36 || type == 37) return kLineup;
  if (type == 38 || type == 39 || type == 45) return kFormation;
  return kStats;
}

void POPUP_setMovieLinks(const PopupMovieLinks& links) { g_links = links; }

void POPUP_openMovie(int32_t type) {
  const char* movie = POPUP_movieFor(type);
  if (movie != nullptr && g_links.loadMovie != nullptr) g_links.loadMovie(movie, "_level0");
}

void POPUP_interruptMovie() {
  if (g_links.guiInitialised != nullptr && g_links.guiInitialised() && g_links.callFunction != nullptr)
    g_links.callFunction("DoInterrupt");
}

// Until hooks are installed POPUP_show refuses every type.
void POPUP_installMovieHooks() { POPUP_setHooks(POPUP_openMovie, POPUP_interruptMovie); }

bool POPUP_getPopupData(char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  size_t at = 0;
  const PopupState& s = POPUP_getState();
  if (!append(out, size, &at, "rtype=obj", false)) return false;
  // A stopped pop-up sends only the stop field, without type or texts.
  if (s.stop != 0) return fieldInt(out, size, &at, "stop", 1);
  // The duration is counted in sixtieths of a second and sent in milliseconds: 90 becomes 1500.
  bool ok = fieldInt(out, size, &at, "stop", 0) && fieldInt(out, size, &at, "popupType", s.type) &&
            fieldInt(out, size, &at, "duration", s.duration * 1000 / 60);
  for (int32_t i = 0; i < POPUP_TEXTS && ok; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "string%d", i + 1);
    ok = field(out, size, &at, name, s.texts[i]);
  }
  ok = ok && fieldInt(out, size, &at, "homeTeamID", kHomeTeam.Get()) &&
       fieldInt(out, size, &at, "awayTeamID", kAwayTeam.Get());
  const int32_t t = s.type;
  // The sound belongs to the query, so each successful query for these types plays it again. The
  // type tested is the member a composite chose.
  if (ok && g_links.playFrontEndSfx != nullptr &&
      (t == 0 || t == 1 || t == 13 || (t >= 15 && t <= 20) || (t >= 36 && t <= 39)))
    g_links.playFrontEndSfx(7);
  return ok;
}
