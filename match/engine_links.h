// Puts the built parts of the match (the ball, the players, teams and controllers) behind the engine's
// hooks, the ball's player hooks and the command stream's hooks. The game installs them once before
// the engine is set up; tests that want an engine of their own install their own hooks instead.
#pragma once

// Installs the engine, ball and command-stream hooks of the built match parts. A step goes to every
// part (each does its own share); a query is answered by the first part that knows it, else neutrally.
void MATCH_installHooks();
