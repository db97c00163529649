// The form of a run's folder of set-aside copies on the disk, which a later
// run reads back when the run that made it was cut off part-way.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zemra::aside_format {

// The folder, beneath the destination folder: this prefix and the run's 16
// lower-case hexadecimal digits.
inline constexpr wchar_t folder_prefix[] = L".~zemra-";
inline constexpr std::size_t digit_count = 16;

// The n-th copy is GROUP\INDEX in the folder, GROUP being n / 32 and INDEX
// n % 32, both in decimal.
inline constexpr std::uint64_t copies_per_group = 32;

// The list of copies in the folder: UTF-16LE with a byte-order mark, this
// first line, then one line for each copy, GROUP\INDEX, a tab and the file
// it was (as the run log shows a path), each line ended by CR LF.
inline constexpr wchar_t list_name[] = L"set-aside.txt";
inline constexpr wchar_t list_heading[] = L"Each line: a copy in this folder, a tab, the file it was.";

// The last line of the list of a run that had finished: every new file is
// on the disk, and the copies are only to be removed.
inline constexpr wchar_t commit_mark[] = L"Committed: every new file is on the disk; these copies may be removed.";

} // namespace zemra::aside_format
