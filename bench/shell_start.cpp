// Starts and exits at once, like bench-bare-start, but imports shell32 (for
// SHCreateDirectory): under Wine, loading shell32 also loads user32 and its
// companions, the start-up cost a program pays for the shell's folder
// creation. The tool makes its folders with CreateDirectoryW instead.
#include <windows.h>
#include <shlobj.h>

int main(int argc, char**)
{
    // Never true; it only makes the import real.
    if (argc < 0)
        return SHCreateDirectory(nullptr, L"");
    return 0;
}
