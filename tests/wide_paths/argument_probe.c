/* Writes the arguments that the C runtime's narrow start-up split from this
   program's command line into arguments.txt in the temporary folder: their
   count, then each on a line of its own. ZemraUnzip's arguments are
   compared with these, so the probe starts as the tool does: no wildcard
   expansion. */
#include <stdio.h>
#include <string.h>

#include <windows.h>

int _dowildcard = 0;

int main(int argc, char** argv)
{
    wchar_t folder[MAX_PATH] = {0};
    wchar_t path[MAX_PATH + 16] = {0};
    if (GetTempPathW(MAX_PATH, folder) == 0)
        return 1;
    wcscpy(path, folder);
    wcscat(path, L"arguments.txt");
    FILE* out = _wfopen(path, L"wb");
    if (!out)
        return 1;
    fprintf(out, "%d\n", argc - 1);
    for (int index = 1; index < argc; ++index)
        fprintf(out, "%s\n", argv[index]);
    return fclose(out) == 0 ? 0 : 1;
}
