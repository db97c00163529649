// Runs a Windows program as an installer does: an exact command line, a
// chosen temporary folder, and the full 32-bit exit code.
#pragma once

#include <string>

#include <windows.h>

namespace zemra::runner {

struct process_result {
    bool started = false;  // CreateProcessW succeeded
    bool finished = false; // ended by itself within the time allowed
    DWORD exit_code = 0;   // GetExitCodeProcess, when finished
};

// Starts application with command_line exactly as given (the program's own
// name included, as the program will see it), with TMP and TEMP set to
// temp_folder unless it is empty, and waits up to timeout_ms. A program that
// is still running then is terminated and reported as not finished.
process_result run_process(const std::wstring& application, const std::wstring& command_line,
                           const std::wstring& temp_folder, DWORD timeout_ms);

// The folder holding the running program.
std::wstring program_folder();

} // namespace zemra::runner
