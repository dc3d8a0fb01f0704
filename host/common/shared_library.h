// Shared libraries opened at run time, for what a program needs only some of the time
// (SDL's audio, FFmpeg's film writing): a program that never plays or films never maps
// them. A user lists the functions once, X(name) or X(library, name), declares a table
// of pointers named after them (decltype(&::name) name) and fills it with BindFunction.
#pragma once
#ifdef _WIN32
#include "host/common/shared_library_win.h"
#else
#include <dlfcn.h>

#include <string>

namespace host {

// Opens `soname` with every symbol resolved now (RTLD_NOW | flags) and keeps it open for
// the life of the process; a library already mapped is shared. nullptr, with the loader's
// reason in error, when it cannot be loaded.
inline void* OpenSharedLibrary(const std::string& soname, int flags, std::string& error) {
  void* library = dlopen(soname.c_str(), RTLD_NOW | flags);
  if (library == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : soname + ": not found";
  }
  return library;
}

// Points fn at the function `name` of the library; false, with error, when it has none.
template <typename Fn>
bool BindFunction(void* library, const std::string& soname, const char* name, Fn*& fn,
                  std::string& error) {
  fn = reinterpret_cast<Fn*>(dlsym(library, name));
  if (fn == nullptr) error = soname + " has no " + name;
  return fn != nullptr;
}

}  // namespace host
#endif
