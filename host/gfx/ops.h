// The operations of the device layer by name, for the recording device's log and the tests that read
// it.
#pragma once

#include <cstdint>

namespace host::gfx {

// Names each driver, device and resource operation, so that calls can be scripted, logged and
// counted by kind. RecordingScript matches queued answers and log entries on these values, and
// op_name gives the text for printed logs.
enum class Op : uint16_t {
  // Driver
  GetAdapterCount, GetAdapterIdentifier, GetAdapterModeCount, EnumAdapterModes, GetAdapterDisplayMode,
  // DriverGetDeviceCaps is separate from the device's GetDeviceCaps, so counting one never
  // includes the other.
  CheckDeviceType, CheckDeviceFormat, CheckDeviceMultiSampleType, CheckDepthStencilMatch, DriverGetDeviceCaps,
  CreateDevice,
  // Device
  TestCooperativeLevel, GetAvailableTextureMem, GetDeviceCaps, GetDisplayMode, GetCreationParameters, Reset, Present,
  GetBackBuffer, SetGammaRamp, GetGammaRamp, CreateTexture, CreateVertexBuffer, CreateIndexBuffer,
  CreateDepthStencilSurface, CreateImageSurface, CopyRects, SetRenderTarget, BeginScene, EndScene, Clear,
  SetTransform, SetViewport, SetMaterial, SetLight, LightEnable, SetRenderState, ValidateDevice, SetTexture,
  SetTextureStageState, SetPaletteEntries, SetCurrentTexturePalette, DrawPrimitive, DrawIndexedPrimitive,
  DrawPrimitiveUP, DrawIndexedPrimitiveUP, CreateVertexShader, SetVertexShader, DeleteVertexShader,
  SetVertexShaderConstant, SetStreamSource, SetIndices, CreatePixelShader, SetPixelShader, DeletePixelShader,
  SetPixelShaderConstant,
  // Resources
  LockRect, UnlockRect, LockBuffer, UnlockBuffer, DestroyResource, DestroyDevice,
  // Stays last: values run from 0, so it equals the number of operations above.
  Count
};
const char* op_name(Op op);

}  // namespace host::gfx
