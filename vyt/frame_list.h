// Frame lists of sprite and movie characters inside a movie image: per frame, a list of command
// records (actions, labels, placements, init actions...). Loading prepares their action streams and
// builds each list's label table; unloading puts the image back as it was.
#pragma once

#include <cstdint>

#include "vyt/qvstring.h"

struct VytImageCheck;
class VytMovieImage;

namespace VytFrameList {
// `list` is the image offset of the frame list (word 2 of its character record).
bool Check(VytImageCheck& check, uint32_t list);
// False when memory for the label table runs out (the walk still completes, so unloading stays whole).
bool Relocate(VytMovieImage& movie, uint32_t list, uint32_t& counter);
void Unrelocate(VytMovieImage& movie, uint32_t list, uint32_t& counter);
// The 0-based frame index of a label, or -1 (also while the list is not loaded).
int FindLabel(const VytMovieImage& movie, uint32_t list, const QVStringC& label);
}  // namespace VytFrameList
