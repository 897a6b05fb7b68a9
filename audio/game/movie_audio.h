// The movies' sound: a stream channel of the sound library fed by a movie's audio reader, installed as
// the movie player's audio hooks at audio start-up (with "AUDIO" 0 nothing is installed and movies play
// silently). Game thread only.
#pragma once

namespace Audio {

void InstallMovieAudio();
void RemoveMovieAudio();

}  // namespace Audio
