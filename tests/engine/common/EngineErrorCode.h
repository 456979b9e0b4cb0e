// The native code of the engine error a call raises; 0 when it raises none.
#pragma once

#include <functional>

#include "engine/common/QuandraException.h"

inline int32_t EngineErrorCode(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}
