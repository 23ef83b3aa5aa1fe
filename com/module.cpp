#include "com/module.h"

namespace velmora::com {

CComModule& CComModule::instance() noexcept {
  static CComModule module;
  return module;
}

}  // namespace velmora::com
