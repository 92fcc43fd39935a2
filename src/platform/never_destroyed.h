// never_destroyed.h: one object of a type, built on first use and never destroyed.
#pragma once

#include <new>

namespace korvelux {

// An exposure thread may still use the object while the process
// exits, so it has no destructor to run. It lives in static storage rather
// than on the heap: a library unloaded by its host takes it along, and leak
// checkers see nothing left behind.
template <class T> T &neverDestroyed() {
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *const instance = ::new (static_cast<void *>(storage)) T();
    return *instance;
}

} // namespace korvelux
