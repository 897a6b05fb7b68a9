// The nine styles of the score display (scene/hud/score.h): each a table of pieces of the score page.
#include <iterator>
#include <new>

#include "scene/hud/score.h"

namespace {

// Turns a style number into a laid-out score display. Each table lists pieces by picture name,
// parent index, side of the parent and, where a piece carries text, the routine and colour that
// draw it. GUMBY_createStyle picks the table, builds the layout from it and, for the generic
// style, adds the zone's panels afterwards. Parent indices count from 0 within the same table and
// point to earlier rows, so inserting or removing a row means renumbering the parents after it.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGold = 0xFFFFCC00u;
constexpr uint32_t kGrey = 0xFFDDDDDDu;
constexpr uint32_t kGreen = 0xFF55FF55u;
constexpr uint32_t kNavy = 0xFF0A1F47u;
constexpr uint32_t kBlue = 0xFF2078F0u;

// Parent -1 marks the piece that hangs on no other; it carries no text.
constexpr HudLayoutPiece root(const char* name) { return {name, -1, HUD_PLACE_ROOT, 0, nullptr, 0, false}; }
// Without a text routine the piece is a picture only, and its colour stays 0.
constexpr HudLayoutPiece right(const char* name, int8_t parent, HudTextCallback text = nullptr, uint32_t colour = 0) {
  return {name, parent, HUD_PLACE_RIGHT, 0, text, colour, false};
}
constexpr HudLayoutPiece below(const char* name, int8_t parent, HudTextCallback text = nullptr, uint32_t colour = 0) {
  return {name, parent, HUD_PLACE_BELOW, 0, text, colour, false};
}

// Pieces 1 and 2 are the continent panels, filled from the home zone.
const HudLayoutPiece kGeneric[] = {
    root("gen1"),
    right(nullptr, 0, GUMBY_drawClock, kBlack),
    right(nullptr, 1),
    right("gen2", 2, GUMBY_drawHomeName, kGold),
    right("gen3", 3, GUMBY_drawHomeScore, kGrey),
    right("gen4", 4),
    right("gen5", 5, GUMBY_drawAwayScore, kGrey),
    right("gen6", 6, GUMBY_drawAwayName, kGold),
    right("gen7", 7),
    below("gen8", 1),
};

// Stacked in rows: piece 5 starts the home row (5 to 8), piece 9 hangs below it and starts the
// away row (9 to 11), and piece 12 closes the box below 9. The clock, piece 2, sits under piece 1.
const HudLayoutPiece kFirstNational[] = {
    root("bra1"),
    right("br1a", 0),
    below("bra2", 1, GUMBY_drawClock, kGreen),
    right("bra3", 2),
    below("bra4", 2),
    below("bra5", 4, GUMBY_drawHomeName, kGreen),
    right("bra7", 5),
    right("bra9", 6, GUMBY_drawHomeScore, kGrey),
    right("br11", 7),
    below("bra6", 5, GUMBY_drawAwayName, kGreen),
    right("bra8", 9),
    right("br10", 10, GUMBY_drawAwayScore, kGrey),
    below("br12", 9),
};

// A single row in which each piece hangs on the one before, so the order of the table is the order
// on screen.
const HudLayoutPiece kSecondNational[] = {
    root("eng1"),
    right("eng2", 0, GUMBY_drawClock, kGrey),
    right("eng3", 1, GUMBY_drawHomeName, kGold),
    right("eng4", 2, GUMBY_drawHomeScore, kGrey),
    right("eng5", 3, GUMBY_drawAwayScore, kGrey),
    right("eng6", 4, GUMBY_drawAwayName, kGold),
    right("eng7", 5),
};

// The home row is pieces 4 to 7 and the away row 8 to 10. The away row hangs below 4, the first
// home piece, not below the last one, so both rows start at the same piece.
const HudLayoutPiece kThirdNational[] = {
    root("fr01"),
    right("fr02", 0),
    below("fr03", 1, GUMBY_drawClock, kGrey),
    right("fr04", 2),
    below("fr05", 2, GUMBY_drawHomeName, kGold),
    right("fr06", 4),
    right("fr07", 5, GUMBY_drawHomeScore, kGrey),
    right("fr11", 6),
    below("fr08", 4, GUMBY_drawAwayName, kGold),
    right("fr09", 8),
    right("fr10", 9, GUMBY_drawAwayScore, kGrey),
    below("fr12", 8),
};

// Same structure, routines and colours as kSecondNational; only the picture names differ.
const HudLayoutPiece kFourthNational[] = {
    root("ger1"),
    right("ger2", 0, GUMBY_drawClock, kGrey),
    right("ger3", 1, GUMBY_drawHomeName, kGold),
    right("ger4", 2, GUMBY_drawHomeScore, kGrey),
    right("ger5", 3, GUMBY_drawAwayScore, kGrey),
    right("ger6", 4, GUMBY_drawAwayName, kGold),
    right("ger7", 5),
};

// Piece 4 is a plain picture between the two scores, so the away score and name sit at 5 and 6.
const HudLayoutPiece kFifthNational[] = {
    root("ita1"),
    right("ita2", 0, GUMBY_drawClock, kGrey),
    right("ita3", 1, GUMBY_drawHomeName, kGold),
    right("ita4", 2, GUMBY_drawHomeScore, kGrey),
    right("ita5", 3),
    right("ita6", 4, GUMBY_drawAwayScore, kGrey),
    right("ita7", 5, GUMBY_drawAwayName, kGold),
    right("ita8", 6),
};

// The clock ends this row, at piece 6, after a plain piece that parts it from the away name.
const HudLayoutPiece kSixthNational[] = {
    root("spa1"),
    right("spa2", 0, GUMBY_drawHomeName, kNavy),
    right("spa3", 1, GUMBY_drawHomeScore, kBlue),
    right("spa4", 2, GUMBY_drawAwayScore, kBlue),
    right("spa5", 3, GUMBY_drawAwayName, kNavy),
    right("spa6", 4),
    right("spa7", 5, GUMBY_drawClock, kBlack),
};

// Piece 2 is a plain picture between the clock and the home name, which shifts the names and
// scores one index on.
const HudLayoutPiece kSeventhNational[] = {
    root("usa1"),
    right("usa2", 0, GUMBY_drawClock, kGrey),
    right("usa3", 1),
    right("usa4", 2, GUMBY_drawHomeName, kGrey),
    right("usa5", 3, GUMBY_drawHomeScore, kBlack),
    right("usa6", 4, GUMBY_drawAwayScore, kBlack),
    right("usa7", 5, GUMBY_drawAwayName, kGrey),
    right("usa8", 6),
};

// Three rows, started by pieces 1, 3 and 6, each below the start of the row above: clock, home
// side, away side.
const HudLayoutPiece kFinals[] = {
    root("root"),
    right("top1", 0, GUMBY_drawClock, kGold),
    right("top2", 1),
    below("mid1", 1, GUMBY_drawHomeName, kGold),
    right("mid2", 3, GUMBY_drawHomeScore, kGrey),
    right("mid3", 4),
    below("bot1", 3, GUMBY_drawAwayName, kGold),
    right("bot2", 6, GUMBY_drawAwayScore, kGrey),
    right("bot3", 7),
};

// The count travels with the pointer because the array's length is lost once only its address is
// kept.
struct StyleTable {
  const HudLayoutPiece* pieces;
  int32_t count;
};
// The index is the style number, so the order here must match the numbers in the render data's
// score style. std::size keeps each count in step when a table gains or loses rows.
const StyleTable kStyles[SCORE_STYLES] = {
    {kGeneric, static_cast<int32_t>(std::size(kGeneric))},
    {kFirstNational, static_cast<int32_t>(std::size(kFirstNational))},
    {kSecondNational, static_cast<int32_t>(std::size(kSecondNational))},
    {kThirdNational, static_cast<int32_t>(std::size(kThirdNational))},
    {kFourthNational, static_cast<int32_t>(std::size(kFourthNational))},
    {kFifthNational, static_cast<int32_t>(std::size(kFifthNational))},
    {kSixthNational, static_cast<int32_t>(std::size(kSixthNational))},
    {kSeventhNational, static_cast<int32_t>(std::size(kSeventhNational))},
    {kFinals, static_cast<int32_t>(std::size(kFinals))},
};

// The continent panels of zones 1 to 6.
const char* const kZonePanels[6][2] = {{"afr1", "afr2"}, {"asi1", "asi2"}, {"eur1", "eur2"},
                                       {"nam1", "nam2"}, {"sam1", "sam2"}, {"oce1", "oce2"}};

}  // namespace

ScoreDisplayStyle* GUMBY_createStyle(int32_t style, int32_t zone, const RM2D::Sheet* page) {
  // This check guards the index into kStyles: only 0 to 8 pass.
  if (style < 0 || style >= SCORE_STYLES) return nullptr;
  // With nothrow, lack of memory gives null instead of an exception. The caller owns the result
  // and deletes it.
  ScoreDisplayStyle* s = new (std::nothrow) ScoreDisplayStyle;
  if (!s) return nullptr;
  s->layout.Build(page, kStyles[style].pieces, kStyles[style].count);
  // Zones count from 1 and the panel table from 0: zone 3 reads kZonePanels[2] and puts "eur1" on
  // piece 1, under the clock text, and "eur2" on piece 2. For other zones both pieces keep their
  // null names.
  if (style == 0 && zone >= 1 && zone <= 6) {
    s->layout.SetPicture(1, kZonePanels[zone - 1][0]);
    s->layout.SetPicture(2, kZonePanels[zone - 1][1]);
    // Placed again once both pictures are set, because pieces 2, 3 and 9 hang on the two panels
    // and were first laid out while these had no picture.
    s->layout.Place();
  }
  return s;
}
