// The DLL entry point. The library keeps no global state, so there is
// nothing to set up or tear down; only the per-thread attach and detach
// calls are switched off, since nothing needs them.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}
