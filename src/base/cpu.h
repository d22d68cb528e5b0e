// The choice, once at load, between a form of an operation compiled for AVX2
// and its baseline form, so that the one module runs on any processor.
#pragma once

#include <vector>

namespace pellomantix {

// Whether the processor runs AVX2 instructions; false where the build cannot ask.
bool processor_has_avx2();

// The forms of one operation that this build and processor can run, fastest
// first: `avx2` (null where the build has none) when the processor has AVX2,
// then `baseline`. Callers use the first; tests compare them all.
template <class Form>
std::vector<Form> runnable_forms(Form avx2, Form baseline) {
  std::vector<Form> forms;
  if (avx2 != nullptr && processor_has_avx2()) forms.push_back(avx2);
  forms.push_back(baseline);
  return forms;
}

}  // namespace pellomantix
