// The temporary folder of the process, at any length.
#pragma once

#include <string>

namespace zemra {

// The temporary folder as GetTempPathW reports it, read at whatever length
// it asks for. GetTempPathW reports no folder longer than MAX_PATH (Windows
// documents at most MAX_PATH + 1 characters; Wine reports none): when it
// reports nothing, the folder is read from the variables it reads, in its
// order, TMP, then TEMP, then USERPROFILE, so that a long TMP still names
// the folder. "" when none names one. Not made full.
std::wstring temp_folder();

} // namespace zemra
