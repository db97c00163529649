// The local date and time, as text.
#pragma once

#include <string>

namespace zemra {

// The current local time formatted with wcsftime and format (a result of at
// most 127 characters); "" when the clock cannot be read or converted, or
// the text does not fit.
std::wstring local_time_text(const wchar_t* format);

} // namespace zemra
