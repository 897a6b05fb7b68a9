// Script functions run from a decoded form. On its first call the body of a function made by
// DefineFunction or DefineFunction2 is decoded once into a flat list of steps with their operands
// read out of the image and every jump resolved. The steps run on a value stack of their own that
// keeps whole numbers and booleans as plain numbers instead of counted values, so that arithmetic,
// comparisons, register moves and branches on them take no reference counting; a call by plain name
// to another such function goes straight to its decoded form without the block loop.
//
// Names read and written by a step (variables, members, methods) are kept where the last search found
// them: the tables it passed without finding the name, each with its layout stamp, and the item that
// held it in the next. While every table passed shows the same stamp and the item still holds the
// same name, the kept item is what the search would find; anything else searches again. A write of a
// whole number into an item holding the only reference to another changes that number in place; an
// append to a string that only a register holds appends in place.
//
// Every step without a fast form runs through the block interpreter's own handler, with the values
// of the running call moved onto the interpreter's value stack for it and back afterwards, so a
// script cannot tell the two apart. A body the decoded form cannot follow (a Try block, a tell-target
// change other than a With block, a jump outside the body or into an action, an action it does not
// know) is never decoded and runs in the block loop as before. Functions made from one function record
// share one decoded form.
#pragma once

#include <cstdint>

#include "vyt/action_frame.h"
#include "vyt/interpreter.h"

struct VytQuickCode;

// Runs a call of `f` (usable, kind 1 or 2) from its decoded form. The `argumentCount` arguments are
// on top of the value stack (the first on top): they are taken off, and the result is pushed as
// InvokeFunction pushes it. False, with nothing done, when the function has no decoded form.
bool VytQuickInvoke(VytScriptFunctionBase* f, VytValue* thisValue, int32_t argumentCount);
// Whether calls use decoded forms (on unless turned off; tests compare the two ways).
void VytUseQuickCode(bool on);
// A function holding a decoded form lets it go; the form's memory goes with its last holder (none:
// nothing).
void VytFreeQuickCode(VytQuickCode* code);
// How many named locals a decoded form keeps in slots of its calls (0: they live in the call's scope).
uint32_t VytQuickLocalCount(const VytQuickCode* code);
// Marks the values the running decoded calls hold, for the collector.
void VytMarkQuickStack();
// A movie image went away: decoded forms made before are no longer used (nor shared).
void VytForgetQuickCode();
// Frees the decoded calls' value stack and the shared forms nobody holds (interpreter shutdown).
void VytQuickShutdown();

// ---- what the block interpreter shares with the decoded form (interpreter.cpp) ----

// The handler of action `op`, none when it has none.
VytActionHandler VytActionHandlerFor(uint8_t op);
// The value arithmetic makes for a whole number or a boolean (shared when small).
VytValue* VytIntegerResult(int32_t i);
VytValue* VytBooleanResult(bool b);
// The function a plain name called from a clip (without a tell-target) names, through the call cache;
// none when the ordinary search must decide.
VytValue* VytFunctionByName(VytValue* object, const QVStringC& name);
// True for a name a call may look up as it stands (no path, no slash, no colon).
bool VytPlainCallName(const QVStringC& name);
// The shared small whole numbers arithmetic makes, kVytSharedIntLow to kVytSharedIntHigh - 1 (none
// before start-up). Counting never frees them, so a register may hold one without a count.
constexpr int32_t kVytSharedIntLow = -256, kVytSharedIntHigh = 4096;
extern VytInteger* g_vytSharedInts;
inline bool VytIsSharedInt(const VytValue* v) {
  return g_vytSharedInts && v >= g_vytSharedInts && v < g_vytSharedInts + (kVytSharedIntHigh - kVytSharedIntLow);
}
// True for a whole number that one reference holds and counting may free: a register holding it is
// its only holder, so a new number may be written into it in place without anybody seeing the change.
inline bool VytIsSoleInteger(const VytValue* v) {
  return v && (v->flags & (kVytClassMask | kVytDefinedBit | kVytCountMask | kVytSaturatedBit)) ==
                  (static_cast<uint32_t>(kVytInteger) | kVytDefinedBit | (1u << kVytCountShift));
}
// Stores a whole number in a register of the running frame.
void VytStoreIntegerRegister(int32_t r, int32_t value);
// True for a string that one reference holds and counting may free: the register or member holding it
// is its only holder, so its text may be changed in place without anybody seeing the change.
inline bool VytIsSoleString(const VytValue* v) {
  return v && (v->flags & (kVytClassMask | kVytDefinedBit | kVytCountMask | kVytSaturatedBit)) ==
                  (static_cast<uint32_t>(kVytString) | kVytDefinedBit | (1u << kVytCountShift));
}
// CallMethod's steps around the call, shared with the decoded form: "super" as the block saw it (once
// per block), then the receiver stack (answers whether the receiver was pushed; Leave pops it).
void VytResolveFrameSuper(VytActionFrame& frame);
bool VytEnterMethodReceiver(VytActionFrame& frame, VytValue* thisValue);
void VytLeaveMethodReceiver(bool pushed);
