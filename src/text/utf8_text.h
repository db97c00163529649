// UTF-8 read by the tool's own code, so that the same bytes give the same
// UTF-16 text on every platform. Plain C++: no Windows call.
#pragma once

#include <string>
#include <string_view>

namespace zemra {

// The UTF-16 text of bytes, whole. Each ill-formed sequence becomes one
// U+FFFD per maximal subpart, as the Unicode Standard recommends and
// Windows' own conversion does: nothing is ever dropped, an incomplete
// sequence at the end included. A NUL byte gives a NUL.
std::wstring decode_utf8(std::string_view bytes);

// True when bytes are well-formed UTF-8 throughout (no overlong form, no
// encoded surrogate, nothing above U+10FFFF, no incomplete sequence).
bool is_well_formed_utf8(std::string_view bytes);

// The bytes of text before its first NUL, all of them when it has none: a
// name as a C string would end it.
std::string_view up_to_nul(std::string_view text) noexcept;

} // namespace zemra
