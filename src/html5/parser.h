// A whole-document HTML parser following the WHATWG HTML parsing algorithm, with
// the scripting flag enabled (noscript holds raw text) and no encoding sniffing:
// the input is taken as UTF-8.
//
// parse() never fails: every input yields a document with one html element.
// Parse errors are recovered from as the standard prescribes and not reported.
// Any input takes time linear in its length, and the tree holds at most one
// copied node (formatting elements reopened, the adoption agency's copies,
// selectedcontent's) per eight input bytes, plus 4096: past that the tree
// differs from the standard's, its text being all there (see tree_builder.h).
// No rule recurses. Each call builds its own Document and shares nothing, so
// documents may be parsed on several threads at once.
#pragma once

#include <cstddef>
#include <string_view>

#include "html5/dom.h"

namespace pellomantix::html5 {

// Node indices are 32-bit, so an input longer than this is refused with a
// Fault: callers check the size first.
inline constexpr std::size_t kMaxInputSize = 4'294'967'295;

// `input` is borrowed: text nodes may point into it, so it must outlive the
// returned Document. A U+FEFF at its start is skipped; CR LF and lone CR become LF.
Document parse(std::string_view input);

}  // namespace pellomantix::html5
