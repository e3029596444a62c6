// An engine library that is broken in the way a damaged runtime folder is:
// it loads, but lacks the engine's entry point.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
