// The trace sink, like a debugger's output window: with ZEMLIK_TRACE set in the
// environment to anything but "" or "0", each line also goes to standard error (UTF-8,
// line feed added), with the password of every URL in it masked.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32.h"

#if defined(_WIN32)
namespace platform {
// The system's OutputDebugStringW, and standard error as above.
void TraceOutputDebugStringW(LPCWSTR text);
}  // namespace platform
#else
void OutputDebugStringW(LPCWSTR text);
#endif

namespace platform {

// `text` with the password of every URL in it ("scheme://user:password@host") written as
// "***", for whatever leaves the process for a terminal or a log. The authority of a URL
// ends at a blank, a control character, '/', '?', '#', '"' or the end of the text.
template <class Char>
std::basic_string<Char> MaskPasswords(std::basic_string_view<Char> text) {
  static constexpr Char kScheme[] = {':', '/', '/', 0};
  static constexpr Char kEnds[] = {' ', '/', '?', '#', '"', 0};
  std::basic_string<Char> masked(text);
  for (std::size_t at = masked.find(kScheme); at != masked.npos;
       at = masked.find(kScheme, at + 1)) {
    const std::size_t start = at + 3;
    std::size_t end = start;
    while (end < masked.size() && static_cast<std::make_unsigned_t<Char>>(masked[end]) > 0x1F &&
           std::basic_string_view<Char>(kEnds).find(masked[end]) == std::basic_string_view<Char>::npos) {
      ++end;
    }
    const std::size_t sign = masked.rfind(Char('@'), end - 1);  // end >= start > 0
    if (sign == masked.npos || sign < start) continue;
    const std::size_t colon = masked.find(Char(':'), start);
    if (colon == masked.npos || colon > sign) continue;
    masked.replace(colon + 1, sign - colon - 1, std::basic_string<Char>(3, Char('*')));
  }
  return masked;
}

// Whether ZEMLIK_TRACE asks for trace lines on standard error.
bool TraceMirrored();

}  // namespace platform
