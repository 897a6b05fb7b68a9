// Stand-in of the renderer's objects until they are built: nothing is kept, loaded or drawn.
#include "qvgl/render/display.h"
#include "qvgl/render/render_objects.h"

void Model::Construct(void*) {}
