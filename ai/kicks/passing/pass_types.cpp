// The eighteen pass-type rows. The angles are the nearest single-precision values of the fractions of
// a turn they stand for.
#include "ai/kicks/passing/pass_types.h"

namespace {

constexpr float deg(float d) { return d / 360.0f; }

constexpr PassTypeRow kRows[PASS_TYPE_ROWS] = {
    {0.0f, 3200.0f, 1.0f / 3.0f, 1.0f / 3.0f, 1.0f, 1.0f, 0},      // basic exclusion, all kinds but 3
    {288.0f, 960.0f, 1.0f / 12.0f, deg(23.0f), 0.5f, 0.7f, 0},      // ground pass, first window
    {240.0f, 768.0f, 1.0f / 8.0f, 1.0f / 8.0f, 0.3f, 0.5f, 0},      // ground pass, second window
    {480.0f, 2400.0f, 1.0f / 12.0f, deg(23.0f), 0.5f, 0.7f, 0},     // ground pass, long window
    {0.0f, 3200.0f, 5.0f / 12.0f, 1.0f / 6.0f, 1.0f, 1.0f, 0},      // basic exclusion of the through pass
    {480.0f, 1680.0f, 1.0f / 12.0f, deg(22.0f), 0.3f, 1.0f, 1},     // through pass, first window
    {288.0f, 960.0f, 1.0f / 8.0f, 1.0f / 12.0f, 0.3f, 1.0f, 1},     // through pass, short window
    {192.0f, 480.0f, deg(100.0f), deg(100.0f), 0.5f, 1.0f, 1},      // through pass, last resort
    {384.0f, 1440.0f, deg(80.0f), deg(80.0f), 0.5f, 1.0f, 1},       // not selected by any kind
    {1200.0f, 2880.0f, deg(12.0f), deg(12.0f), 1.0f, 1.0f, 0},      // through pass, long window
    {960.0f, 1440.0f, 1.0f / 12.0f, deg(22.0f), 0.3f, 1.0f, 1},     // lofted through ball, first window
    {720.0f, 1440.0f, deg(80.0f), deg(80.0f), 0.5f, 1.0f, 1},       // not selected by any kind
    {1200.0f, 2880.0f, deg(12.0f), 1.0f / 12.0f, 1.0f, 1.0f, 1},    // lofted through ball, long window
    {0.0f, 1920.0f, deg(23.0f), deg(23.0f), 1.0f, 1.0f, 0},         // free-kick pass
    {0.0f, 480.0f, 1.0f / 4.0f, 1.0f / 4.0f, 1.0f, 1.0f, 0},        // ground pass, short fallback
    {0.0f, 288.0f, deg(110.0f), deg(110.0f), 1.0f, 1.0f, 0},        // ground pass, shortest fallback
    {0.0f, 2048.0f, 1.0f / 8.0f, 1.0f / 8.0f, 1.0f, 1.0f, 0},       // back to the goalkeeper
    {0.0f, 1680.0f, deg(23.0f), deg(12.0f), 1.0f, 1.0f, 0},         // not selected by any kind
};

// The rows live in program storage; the table of pointers says whether they are built.
const PassTypeRow* g_rows[PASS_TYPE_ROWS];

}  // namespace

void PassTypeTable::Init() {
  for (int32_t i = 0; i < PASS_TYPE_ROWS; ++i) g_rows[i] = &kRows[i];
}

void PassTypeTable::Release() {
  for (const PassTypeRow*& r : g_rows) r = nullptr;
}

const PassTypeRow* PassTypeTable::Row(int32_t index) {
  return index >= 0 && index < PASS_TYPE_ROWS ? g_rows[index] : nullptr;
}
