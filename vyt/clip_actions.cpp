// The movie-clip, target and host actions: frame moves, the tell-target, URLs and FSCommands, clip
// duplication and removal, dragging, and trace output. A URL or file name that a script gives is only
// handed to the host's slots; the runtime itself opens nothing.
#include "vyt/clip_actions.h"

#include <cstring>

#include "vyt/action_frame.h"
#include "vyt/action_queue.h"
#include "vyt/display.h"
#include "vyt/form_encoding.h"
#include "vyt/holder.h"
#include "vyt/input_queue.h"
#include "vyt/interpreter.h"
#include "vyt/movie_loader.h"
#include "vyt/runtime.h"
#include "vyt/user_functions.h"

namespace {

VytClipOps g_ops{};

VytActionInterpreter& I() { return VytInterpreter(); }
bool hasOperands(int n) { return I().depth - I().stackBase >= n; }
const VytUserFunctions* host() { return VytGetUserFunctions(); }

QVStringC textOf(VytValue* v) {
  QVStringC t;
  ToText(v, t);
  return t;
}

// A holder with an instance record, or none.
VytCIH* clipOf(VytValue* v) {
  if (!isCIH(v)) return nullptr;
  VytCIH* h = static_cast<VytCIH*>(v);
  return h->instance ? h : nullptr;
}

// The clip an action addresses: the tell-target when it is a holder, else the frame's target.
VytCIH* addressed(VytActionFrame& f) {
  if (isCIH(f.tellTarget)) return clipOf(f.tellTarget);
  return clipOf(f.target);
}

void setPlaying(VytCIH* clip, bool on) {
  if (on)
    clip->instance->flags |= kVytClipPlaying;
  else
    clip->instance->flags &= ~kVytClipPlaying;
}

void gotoAndSet(VytCIH* clip, int32_t frame, bool play) {
  if (g_ops.gotoFrame) g_ops.gotoFrame(clip, frame);
  setPlaying(clip, play);
}

int32_t findLabel(VytValue* v, const QVStringC& label) {
  if (!vytIs(v, kVytCIHSprite) && !vytIs(v, kVytCIHMovie)) return -1;
  VytCIH* clip = clipOf(v);
  return clip && g_ops.findFrameLabel ? g_ops.findFrameLabel(clip, label) : -1;
}

// The frame a text or an integer on the stack names (-1: none): a text is a path whose last part is
// a label of the clip the path names.
int32_t frameOfValue(VytActionFrame& f, VytValue* v) {
  if (isInteger(v)) return c_integer(v)->value;
  if (!isString(v)) return -1;
  VytValue* object = nullptr;
  QVStringC label;
  I().SplitTargetPath(f.target, f.tellTarget, c_string(v)->Text(), &object, &label);
  return object ? findLabel(object, label) : -1;
}

// ---- frame actions ----------------------------------------------------------------------------------

void gotoFrame(VytActionFrame& f) {
  int32_t frame = static_cast<int32_t>(VytTakeActionField(f));
  if (VytCIH* clip = addressed(f)) gotoAndSet(clip, frame, false);
  if (I().depth == 0) VytDrainReleaseAtEnd();
}

void goToLabel(VytActionFrame& f) {
  QVStringC label(f.movie->Text(VytTakeActionField(f)));
  VytValue* clip = isCIH(f.tellTarget) ? f.tellTarget : f.target;
  int32_t frame = findLabel(clip, label);
  if (frame >= 0) gotoAndSet(clipOf(clip), frame, false);
}

void gotoFrame2(VytActionFrame& f) {
  bool play = VytTakeActionField(f) != 0;
  if (!hasOperands(1)) return;
  int32_t frame = frameOfValue(f, I().At(0));
  if (frame != -1)
    if (VytCIH* clip = addressed(f)) gotoAndSet(clip, frame, play);
  I().Pop();
}

void play(VytActionFrame& f) {
  if (isUndefined(f.target) || f.target->getVtblIndex() == kVytCIHEmptyLevel) return;
  if (VytCIH* clip = addressed(f)) setPlaying(clip, true);
}

void stop(VytActionFrame& f) {
  if (f.target->getVtblIndex() == kVytCIHEmptyLevel) return;
  if (VytCIH* clip = clipOf(f.target)) setPlaying(clip, false);
}

template <int Step>
void stepFrame(VytActionFrame& f) {
  VytCIH* clip = clipOf(f.target);
  if (!clip) return;
  gotoAndSet(clip, clip->instance->currentFrame + Step, false);
}

void call(VytActionFrame& f) {
  if (!hasOperands(1)) return;
  int32_t frame = frameOfValue(f, I().At(0));
  I().Pop();
  if (frame == -1) return;
  if (VytCIH* clip = clipOf(f.target))
    if (g_ops.runFrameActions) g_ops.runFrameActions(clip, frame);
}

// ---- tell-target ------------------------------------------------------------------------------------

void setTarget(VytActionFrame& f) {
  QVStringC path(f.movie->Text(VytTakeActionField(f)));
  int n = path.Size();
  const char* s = path.c_str();
  if (n == 0) return VytSetTellTarget(f, nullptr);
  VytValue* result = nullptr;
  if (s[0] == '/' || s[0] == '.') {
    // "/" and "." name the frame's own target; each pair of dots at the start goes one parent up.
    // The rest of the text is not read.
    result = f.target;
    for (int i = 0; i + 1 < n && s[i] == '.' && s[i + 1] == '.'; i += 2) {
      VytCIH* parent = isCIH(result) ? static_cast<VytCIH*>(result)->parent : nullptr;
      if (!parent) break;
      result = parent;
    }
  } else {
    while (n > 0 && s[n - 1] == '/') --n;
    result = I().ResolveTargetPath(f.target, nullptr, QVStringC(s, n));
  }
  VytSetTellTarget(f, result);
}

void setTarget2(VytActionFrame& f) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  QVStringC path = textOf(v);
  VytValue* object = nullptr;
  if (isCIH(v))
    object = v;
  else if (path.Size())
    object = I().ResolveTargetPath(f.target, f.tellTarget, path);
  VytSetTellTarget(f, object);
  I().Pop();
}

// ---- URLs -------------------------------------------------------------------------------------------

constexpr char kCommandPrefix[] = "FSCommand:";
constexpr int kCommandPrefixLength = 10;
constexpr int kUrlBuffer = 260;

bool isCommand(const QVStringC& url) {
  return url.Size() >= kCommandPrefixLength && std::memcmp(url.c_str(), kCommandPrefix, kCommandPrefixLength) == 0;
}

bool endsInMovie(const QVStringC& url) {
  int n = url.Size();
  if (n < 4) return false;
  const char* e = url.c_str() + n - 4;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return e[0] == '.' && lower(e[1]) == 's' && lower(e[2]) == 'w' && lower(e[3]) == 'f';
}

void fsCommand(const QVStringC& url, const QVStringC& argument) {
  const VytUserFunctions* h = host();
  if (h && h->fsCommand) h->fsCommand(url.c_str() + kCommandPrefixLength, argument.c_str());
}

void getUrl(VytActionFrame& f) {
  QVStringC url(f.movie->Text(VytTakeActionField(f)));
  QVStringC target(f.movie->Text(VytTakeActionField(f)));
  if (isCommand(url)) return fsCommand(url, target);
  // The name of a movie to load is at most what the loader's buffer holds.
  if (url.Size() >= kUrlBuffer) url = QVStringC(url.c_str(), kUrlBuffer - 1);
  if (endsInMovie(url)) {
    VytMovieLoader::LoadIntoTarget(QVStringC(url.c_str(), url.Size() - 4).c_str(), target.c_str());
  } else if (url.Size() == 0) {
    VytMovieLoader::LoadIntoTarget("", target.c_str());
  }
}

void getUrl2(VytActionFrame& f) {
  if (!hasOperands(2)) return;
  VytValue* targetValue = I().At(0);
  QVStringC url = textOf(I().At(1));
  if (isCommand(url)) {
    fsCommand(url, textOf(targetValue));
  } else if (url.Size() == 0 || endsInMovie(url)) {
    QVStringC target = textOf(targetValue);
    VytValue* named = I().ResolveVariable(f.target, f.tellTarget, target, true, false);
    if (isCIH(named)) DotTargetPath(static_cast<VytCIH*>(named), target);
    if (url.Size() > 3) url = QVStringC(url.c_str(), url.Size() - 4);
    VytMovieLoader::LoadIntoTarget(url.c_str(), target.c_str());
  } else {
    VytValue* object = targetValue;
    if (isString(targetValue)) object = I().ResolveVariable(f.target, f.tellTarget, c_string(targetValue)->Text(), true, false);
    object->AddRef();
    I().LoadVariablesFromHost(object, f.tellTarget, &url);
    object->Release();
  }
  I().Pop();
  I().Pop();
}

// ---- clips ------------------------------------------------------------------------------------------

void cloneSprite(VytActionFrame& f) {
  if (!hasOperands(3)) return;
  int32_t depth = ToInteger(I().At(0));
  VytCloneSprite(f.target, f.tellTarget, I().At(2), I().At(1), depth, nullptr);
  for (int i = 0; i < 3; ++i) I().Pop();
}

void removeSprite(VytActionFrame& f) {
  if (!hasOperands(1)) return;
  VytValue* v = I().ResolveTargetValue(f.target, f.tellTarget, I().At(0));
  if (isCIH(v) && static_cast<VytCIH*>(v)->parent && g_ops.removeFromParent)
    g_ops.removeFromParent(static_cast<VytCIH*>(v));
  I().Pop();
}

void startDrag(VytActionFrame& f) {
  VytActionInterpreter& in = I();
  if (!hasOperands(3)) return in.PopAboveBase(in.stackBase);
  VytValue* target = in.At(0);
  VytValue* lockCentre = in.At(1);
  VytValue* constrain = in.At(2);
  if (isString(target)) {
    VytValue* object = nullptr;
    QVStringC variable;
    in.SplitTargetPath(f.target, f.tellTarget, c_string(target)->Text(), &object, &variable);
    target = in.ResolveVariable(object, f.tellTarget, variable, true, false);
  }
  VytAnimationPoolData& d = VytPool();
  // Only clips are dragged; anything else ends a drag.
  VytCIH* clip = isCIH(target) ? static_cast<VytCIH*>(target) : nullptr;
  VytSetPoolRef(d.dragged, clip);
  d.dragOffsetX = d.dragOffsetY = 0;
  d.dragLeft = d.dragTop = d.dragRight = d.dragBottom = -9999;
  // Only the class counts: any integer, 0 included, is a set flag.
  if (!isInteger(lockCentre) && clip) {
    float mx = 0, my = 0;
    if (g_ops.mousePosition) g_ops.mousePosition(&mx, &my);
    float x = g_ops.getProperty ? g_ops.getProperty(clip, 0) : 0;
    float y = g_ops.getProperty ? g_ops.getProperty(clip, 1) : 0;
    d.dragOffsetX = mx - x;
    d.dragOffsetY = my - y;
  }
  if (isInteger(constrain) && hasOperands(7)) {
    d.dragLeft = ToNumber(in.At(6));
    d.dragTop = ToNumber(in.At(5));
    d.dragRight = ToNumber(in.At(4));
    d.dragBottom = ToNumber(in.At(3));
    for (int i = 0; i < 7; ++i) in.Pop();
  } else {
    for (int i = 0; i < 3; ++i) in.Pop();
  }
}

void endDrag(VytActionFrame&) { VytSetPoolRef(VytPool().dragged, nullptr); }

void trace(VytActionFrame&) {
  if (!hasOperands(1)) return;
  VytValue* v = I().At(0);
  QVStringC line("VytTrace: ");
  line.Append(VytGetScriptVersion() == 7 && isUndefined(v) ? QVStringC("undefined") : textOf(v));
  line.Append("\n");
  const VytUserFunctions* h = host();
  if (h && h->trace) h->trace("%s", line.c_str());
  I().Pop();
}

}  // namespace

namespace {

// CloneSprite makes the same copy as the duplicateMovieClip method.
void duplicateClip(VytCIH* source, const QVStringC& name, int32_t depth, VytValue* initObject) {
  VytDuplicateClip(source, name, depth, initObject);
}

void pointer(float* x, float* y) {
  *x = static_cast<float>(VytPool().pointerX);
  *y = static_cast<float>(VytPool().pointerY);
}

void loadVariablesIntoClip(VytCIH* clip, const QVStringC& url) {
  VytInterpreter().LoadVariablesFromHost(clip, nullptr, url.Size() ? &url : nullptr);
}

}  // namespace

void VytSetClipOps(const VytClipOps& ops) { g_ops = ops; }

void VytLinkClipActionsToDisplay() {
  g_ops = VytClipOps{[](VytCIH* clip, int32_t frame) { clip->GotoFrame(frame); },
                     VytFindFrameLabel,
                     VytRunFrameActions,
                     duplicateClip,
                     [](VytCIH* clip) { clip->RemoveFromParent(); },
                     VytGetProperty,
                     pointer};
  VytLoadVariablesHook = loadVariablesIntoClip;
  VytTakeInputWords = VytTakeQueuedInput;
}
const VytClipOps& VytGetClipOps() { return g_ops; }

void VytCloneSprite(VytValue* base, VytValue* tellTarget, VytValue* source, VytValue* newName, int32_t depth,
                    VytValue* initObject) {
  VytValue* s = I().ResolveTargetValue(base, tellTarget, source);
  if (!isCIH(s) || !static_cast<VytCIH*>(s)->parent || !g_ops.cloneSprite) return;
  g_ops.cloneSprite(static_cast<VytCIH*>(s), textOf(newName), depth, initObject);
}

void VytActionInterpreter::LoadVariablesFromHost(VytValue* object, VytValue* tellTarget, const QVStringC* url,
                                                 bool membersOnly) {
  const VytUserFunctions* h = host();
  if (!h) return;
  char* reply = nullptr;
  if (url)
    reply = h->nativeCall ? h->nativeCall(url->c_str()) : nullptr;
  else
    reply = h->loadVariables ? h->loadVariables(object) : nullptr;
  if (!reply) return;
  QVStringC name, value;
  for (const char* at = ReadNextPair(reply, name, value); at; at = ReadNextPair(at, name, value)) {
    if (name.Size() == 0) continue;
    VytString* s = VytString::Create();
    if (!s) break;
    s->Text() = value;
    s->AddRef();
    if (!membersOnly)
      SetVariableByName(object, tellTarget, name, s, true, true, false);
    else if (VytNativeHash* members = object->GetMemberHash())
      members->Set(name, s);
    s->Release();
  }
  if (h->free) h->free(reply);
}

void VytInstallClipActions(VytActionHandler* at) {
  at[0x04] = stepFrame<1>;
  at[0x05] = stepFrame<-1>;
  at[0x06] = play;
  at[0x07] = stop;
  at[0x20] = setTarget2;
  at[0x24] = cloneSprite;
  at[0x25] = removeSprite;
  at[0x26] = trace;
  at[0x27] = startDrag;
  at[0x28] = endDrag;
  at[0x81] = gotoFrame;
  at[0x83] = getUrl;
  at[0x8B] = setTarget;
  at[0x8C] = goToLabel;
  at[0x9A] = getUrl2;
  at[0x9E] = call;
  at[0x9F] = gotoFrame2;
}
