// The drawing side of the platform's bitmap-font text: each font page becomes a texture, every glyph of
// a string a textured quad in screen coordinates collected into one vertex and index batch, drawn with
// one indexed draw from system memory. The game installs the hooks (QVGL::GetTextHooks) at start-up.
//
// The batch holds QvglSystem::GetFontGlyphCapacity glyphs (1,024); a longer string is drawn in several
// batches.
//
// Game thread only; nothing is locked.
#pragma once

#include <cstdint>

#include "platform/text/text.h"

class TAR;

namespace QVGL {

void FontPrepare(TEXT_FONT* font);
int FontRelease(TEXT_FONT* font);
void FontBegin(TEXT_FONT* font);
// Returns the vertices in the batch.
int FontDrawGlyph(TEXT_FONT* font, const TEXT_GLYPH* glyph, float x, float y);
void FontDrawGlyphRun(TEXT_FONT* font, const TEXT_GLYPHPOS* runs, int count);
void FontEnd(TEXT_FONT* font);
// The shape type font pages are converted to when the device cannot take them (0: the back buffer's).
void SetFontShapeType(int type);
const TEXT_HOOKS* GetTextHooks();
const TEXT_BATCHHOOKS* GetTextBatchHooks();

// What the backend keeps of a prepared font (null for one it does not know).
TAR* GetFontTexture(const TEXT_FONT* font);
const SHAPE* GetFontShape(const TEXT_FONT* font);
bool FontWasConverted(const TEXT_FONT* font);
int GetPreparedFontCount();

}  // namespace QVGL

// A copy of the shape in the font shape type with its height raised to a power of two (new rows
// clear); null when it cannot be converted. Freed with SHAPE_free.
SHAPE* FONT_convertshapetype(const SHAPE* shape);
