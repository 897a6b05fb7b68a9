// Doubles of the renderer's objects that the graphics library calls and that are not built yet.
#include "qvgl/render/render_objects.h"

void Model::Construct(void*) {}
