// Starts and exits at once, like bench-bare-start, but imports shell32 as
// the tool must (for SHCreateDirectory): under Wine, loading shell32 also
// loads user32 and its companions, a cost every run of the tool pays once.
#include <windows.h>
#include <shlobj.h>

int main(int argc, char**)
{
    // Never true; it only makes the import real.
    if (argc < 0)
        return SHCreateDirectory(nullptr, L"");
    return 0;
}
