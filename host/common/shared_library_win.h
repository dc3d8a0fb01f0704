// Shared libraries opened at run time, on Windows: a DLL is looked for beside the program
// first (where the zip puts it), then in the system's folders; never in the current
// folder, so a file lying there cannot stand in for it.
#pragma once
#include <windows.h>

#include <string>

#include "host/common/text_win.h"

// The loader's flags have no meaning here: a DLL's symbols are its own.
#ifndef RTLD_LOCAL
#define RTLD_LOCAL 0
#define RTLD_GLOBAL 0
#endif

namespace host {

inline void* OpenSharedLibrary(const std::string& name, int, std::string& error) {
  HMODULE library =
      LoadLibraryExW(Utf8ToWide(name).c_str(), nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (library == nullptr) error = name + ": " + SystemMessage(GetLastError());
  return reinterpret_cast<void*>(library);
}

template <typename Fn>
bool BindFunction(void* library, const std::string& name, const char* function, Fn*& fn,
                  std::string& error) {
  fn = reinterpret_cast<Fn*>(
      reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), function)));
  if (fn == nullptr) error = name + " has no " + function;
  return fn != nullptr;
}

}  // namespace host
