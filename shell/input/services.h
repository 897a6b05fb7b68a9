// What the input system calls in subsystems that are built later: the network game session and the
// match command stream (declared with the task loop's services, where their one stand-in lives), the
// match controllers and the match camera. The routines carry the names their owners give them.
//
// STAND-IN: standin_services.cpp defines the controllers and the camera weakly, so the owner's
// definition replaces them at link time. The stand-ins of the session and the command stream, with
// what tests observe of them, are in shell/tasks/standins.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/tasks/services.h"

// Packet type of the lock-step input exchange: the four characters "inpt".
constexpr uint32_t NETGAME_TYPE_INPT = (uint32_t('i') << 24) | (uint32_t('n') << 16) | (uint32_t('p') << 8) | 't';

// ---------------------------------------------------------------------------------------------------
// Match command stream and controllers

constexpr int AICMD_CONTROLLERS = 25;     // controller records (command ids 0..24)
constexpr int AICMD_ASSIGN = 25;          // controller assignment {controller, side, 0, 0}
constexpr int CONTROLLER_RECORD_BYTES = 480;
constexpr int CONTROLLER_COMMAND_BYTES = 96;  // from the record's eighth byte on
constexpr int CONTROLLER_INPUT_BYTES = 48;
// Command ids are bytes and payload sizes 16-bit in the command stream.
static_assert(AICMD_CONTROLLERS <= 256 && AICMD_ASSIGN >= 0 && AICMD_ASSIGN <= 255);
static_assert(CONTROLLER_COMMAND_BYTES >= 0 && CONTROLLER_COMMAND_BYTES <= 65535);

uint8_t* CONTROLLER_get(int number);
uint8_t* CONTROLLER_getInputBlock(int number);

// ---------------------------------------------------------------------------------------------------
// Match camera: the output view block (its heading, in radians, is its eleventh float), or null when no
// match camera exists.
const float* CAMERA_getView();

// ---------------------------------------------------------------------------------------------------
// STAND-IN control (tests only): the view block the camera stand-in answers (null: no camera).
void StandInSetCameraView(const float* view);
