// ZemraUnzip ARCHIVE DESTFOLDER: extracts every entry of a ZIP archive
// beneath a folder for an installer. It prints nothing: the exit code says
// whether the whole archive was written (0) or not (1603), and the run log
// in the temporary folder says why.

#include <exception>
#include <string>

#include <windows.h>

#include "extract/extraction_run.h"
#include "log/log_lines.h"
#include "log/run_log.h"
#include "win/library_search.h"
#include "win/local_time.h"
#include "win/redirection_trust.h"

// Arguments reach wmain exactly as typed: no wildcard expansion.
extern "C" {
int _dowildcard = 0;
}

namespace {

// Argument index of argv, as the C runtime split it from the wide command
// line; "" when it is missing. No path passes through the ANSI code page,
// whose best-fit mapping would turn a look-alike into a quote, a slash or
// a dot.
std::wstring argument(int argc, wchar_t** argv, int index)
{
    return index < argc ? std::wstring(argv[index]) : std::wstring();
}

// Writes the run's opening lines and runs the extraction.
int run(int argc, wchar_t** argv)
{
    const std::wstring archive_path = argument(argc, argv, 1);
    const std::wstring destination_folder = argument(argc, argv, 2);
    zemra::log_message(zemra::lines::separator);
    const std::wstring start_time = zemra::local_time_text(L"%Y/%m/%d %H:%M:%S");
    zemra::log_message(zemra::lines::starting, start_time);
    zemra::log_message(zemra::lines::parameters, archive_path, destination_folder);
    return zemra::run_extraction(archive_path, destination_folder);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    zemra::restrict_library_search_to_system32();
    zemra::enforce_redirection_trust();
    try {
        return run(argc, argv);
    } catch (const std::exception&) {
        // Memory ran out: nothing was promised, so the run failed.
        return zemra::install_failure;
    }
}
