#include "base/cpu.h"

namespace pellomantix {

bool processor_has_avx2() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // May run before the runtime's own initialisation of the processor model.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace pellomantix
