// The generators' read-back of a model object (tools, not the game): the object is loaded through the
// graphics library's loader after the render-method package, every symbol resolves, every "Model" of the
// spec is found and nothing is reported; otherwise std::runtime_error names the object and the reason.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "qvgl/render/hooks.h"
#include "qvgl/render/loader.h"
#include "qvgl/render/symbols.h"
#include "qvgl/render/viewport.h"
#include "testkit/model_writer.h"

namespace sample {

inline std::vector<std::string>& modelCheckReports() {
  static std::vector<std::string> reports;
  return reports;
}

inline void keepModelCheckReport(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  modelCheckReports().push_back(text);
}

inline void checkModelObject(const std::vector<uint8_t>& package, const std::vector<uint8_t>& object, const std::string& name,
                             const testkit::ModelObjectSpec& spec) {
  modelCheckReports().clear();
  QVGL::SetReportHook(keepModelCheckReport);
  // The matrices the models' draws read and the skin buffer the skinned ones blend their palettes from,
  // as the graphics system and the scene renderer publish them at start-up.
  static float skinBuffer[102 * 16];
  static const bool published = (ViewPort::PublishMatrices(), QVGL::AddSymbol("QVGLAnimationBuffer", skinBuffer), true);
  (void)published;
  std::vector<uint8_t> rm = package, image = object;
  DynamicLoader first, second;
  first.Load(rm.data(), static_cast<uint32_t>(rm.size()), nullptr);
  second.Load(image.data(), static_cast<uint32_t>(image.size()), nullptr);
  std::string missing;
  for (const testkit::ModelSpec& m : spec.models) {
    void* address = nullptr;
    if (!second.GetAddr("Model", m.name.c_str(), &address) || !address) missing += " " + m.name;
  }
  second.Unload();
  first.Unload();
  QVGL::SetReportHook(nullptr);
  if (!modelCheckReports().empty()) {
    std::string all;
    for (const std::string& r : modelCheckReports()) all += r;
    throw std::runtime_error(name + " does not load: " + all);
  }
  if (!missing.empty()) throw std::runtime_error(name + " lacks the models" + missing);
}

}  // namespace sample
