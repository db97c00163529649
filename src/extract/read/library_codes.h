// What the codes of minizip, of zlib (which minizip passes through from
// its decompressor) and of ISA-L (which inflates deflated entries) mean, in
// the words of the run log's reason record.
#pragma once

#include <string>

namespace zemra {

// "minizip error -103, a record of the archive is damaged or contradicts
// another (UNZ_BADZIPFILE)", or zlib's likewise, for a code a minizip call
// returned: minizip's own codes (UNZ_ERRNO -1, UNZ_EOF 0,
// UNZ_END_OF_LIST_OF_FILE -100, UNZ_PARAMERROR -102, UNZ_BADZIPFILE -103,
// UNZ_INTERNALERROR -104, UNZ_CRCERROR -105) and zlib's that
// unzReadCurrentFile and unzOpenCurrentFile pass on (Z_STREAM_ERROR -2 to
// Z_VERSION_ERROR -6). Any other code is given as minizip's, unnamed.
std::wstring library_reason(int code);

// "ISA-L error -1, the compressed data are damaged: a block header is not
// valid deflate (ISAL_INVALID_BLOCK)", or likewise, for the status with
// which ISA-L's inflate failed: ISAL_INVALID_BLOCK -1, ISAL_INVALID_SYMBOL
// -2, ISAL_INVALID_LOOKBACK -3, or ISAL_END_INPUT 1 for compressed data
// that end before their stream does. Any other status is given unnamed.
std::wstring inflate_reason(int status);

} // namespace zemra
