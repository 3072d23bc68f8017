// The DLL's entry point. Loading and unloading do nothing: the library's one
// record is static and starts with no volume open.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE /*hInstance*/, DWORD /*reason*/, LPVOID /*reserved*/) {
  return TRUE;
}
