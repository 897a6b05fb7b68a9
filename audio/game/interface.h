// What the rest of the game calls in the game audio. Every routine is harmless when the tunable
// "AUDIO" is 0.
#pragma once

namespace Audio {
// Start-up at boot, and the deferred part of it run once when the front end starts.
void Init();
void InitDeferred();
void Shutdown();
// The crowd of the coming match, between the front end and the match.
void PrepareCrowd();
void EnterMatch();
void LeaveMatch();
// The match audio state when a match restarts.
void ResetState();
void StopMusic();
// Per-frame service: 0 from the front end, 1 after each match render.
void Service(int flag);
// Every sound paused while the window has lost the focus.
void PauseAll();
void ResumeAll();
}  // namespace Audio

// The match audio director, at match start.
void AiAUDIO_init();
