/*
 * Holds the shot table of the user schemes and gathers the record names that set-ups can ask for.
 * The set-up code indexes the table by scheme number, while CAMERA_listSetupNames walks the fixed
 * list and then the table's name columns, dropping repeats by comparing text. A name used by a
 * set-up has to appear in one of these two places to be listed.
 */
#include "presentation/camera/camera_schemes.h"

#include <cstring>
#include <initializer_list>

// Row n is scheme n, and values are given by position, so they must follow the field order of
// CameraSchemeShots. A row with no indirectName must set indirectAsInPlay, as the last two do,
// because schemeSetup otherwise passes the null name on.
const CameraSchemeShots kCameraSchemes[9] = {
    {30, 350, 0, 4, "Broadcast Pos", nullptr, "Indirect FK Broad", 4, "Broadcast Pos", "Mid Walk Cam Broad",
     "Walk Cam Broad", 4, 7, "Corner Broad", nullptr, false},
    {20, 700, 0, 3, "End to End Pos", "End to End Neg", "Indirect FK Generic", 2, nullptr, "Mid Walk Cam End",
     "Walk Cam End", 2, 6, "Widescreen Neg", "Widescreen Neg", false},
    {20, 350, 0, 4, "AI Custom", nullptr, "Indirect FK Generic", 4, "AI Custom", "Mid Walk Cam Side", "Walk Cam Side", 4,
     7, "Corner Side", nullptr, false},
    {20, 300, 1, 4, "Action Pos", nullptr, "Indirect FK Generic", 4, "Action Pos", nullptr, "Walk Cam Action", 4, 7,
     "Corner Action", nullptr, false},
    {20, 350, 0, 4, "Sideline Pos", nullptr, "Indirect FK Generic", 4, "Sideline Pos", "Mid Walk Cam Side",
     "Walk Cam Side", 4, 7, "Corner Side", nullptr, false},
    {30, 350, 0, 4, "Tele Pos", nullptr, "Indirect FK Generic", 4, "Tele Pos", "Mid Walk Cam Tele", "Walk Cam Tele", 4,
     7, "Corner Tele", nullptr, false},
    {20, 325, 1, 4, "Dynamic Pos", nullptr, "Indirect FK Dynamic", 4, "Dynamic Pos", "Mid Walk Cam Tele",
     "Walk Cam Tele", 4, 7, "Corner Dynamic", nullptr, false},
    {50, 1000, 0, 3, "Widescreen Neg", "Widescreen Neg", nullptr, 3, nullptr, "Mid Walk Cam Tele", "Walk Cam Tele", 4, 6,
     "Widescreen Neg", "Widescreen Neg", true},
    {7, 350, 0, 3, "Overhead Pos", "Overhead Neg", nullptr, 3, nullptr, "Mid Walk Cam Tele", "Walk Cam Tele", 4, 6,
     "Overhead Pos", "Overhead Neg", true},
};


namespace {

// Every record name the set-ups can ask for (the camera data must hold each).
const char* const kSetupNames[] = {
    "Focus float", "Tower Pos", "Throwin Near", "Goalkick Left High Near", "Goalkick Left Low Near",
    "Goalkick Right High Near", "Goalkick Right Low Near", "Goalkick Left High Far", "Goalkick Left Low Far",
    "Goalkick Right High Far", "Goalkick Right Low Far", "Corner Near Start", "Corner Far Start", "Corner Near End",
    "Corner Far End", "Corner Near Goal", "Corner Far Goal", "Torvale Freekick Lob", "Freekick Kick Right",
    "Freekick Kick Left", "Walk Cam", "Penalty High New", "Penalty Low New", "Penalty New", "Penalty Zoom New",
    "Kickoff Pos", "Kickoff Neg", "Mid Walk Cam", "Corner Action", nullptr};

}  // namespace

int32_t CAMERA_listSetupNames(const char** out, int32_t capacity) {
  int32_t n = 0;
  auto add = [&](const char* name) {
    // Null marks a column the scheme does not use, such as the second shot of a one-record kind.
    if (name == nullptr) return;
    for (int32_t i = 0; i < n && i < capacity; ++i)
      if (std::strcmp(out[i], name) == 0) return;
    // Stores the pointer to the string literal itself, so the caller has nothing to free.
    if (n < capacity) out[n] = name;
    ++n;
  };
  // The null entry ends this walk and must stay last in kSetupNames.
  for (const char* const* p = kSetupNames; *p != nullptr; ++p) add(*p);
  for (const CameraSchemeShots& k : kCameraSchemes) {
    // A new name field in CameraSchemeShots must be added here too. "Corner Action" shows the
    // repeat check at work: it is in the fixed list and in row 3, but is stored once.
    for (const char* name : {k.first, k.second, k.indirectName, k.replayName, k.walkWaypoint, k.walkName,
                             k.cornerFirst, k.cornerSecond})
      add(name);
  }
  return n;
}
