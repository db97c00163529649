// A program started from a folder that others can write to must load no
// library from there: a DLL planted beside it or in its current folder
// under the name of one Windows would load must never run.
#include <gtest/gtest.h>

#include "process_run.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The libraries a process like the tool loads under Wine (seen with
// WINEDEBUG=+loaddll, the shell's chain included), the tool's own imports,
// and the names planted most often against installers on Windows.
const char* const planted_names[] = {
    // loaded into the tool's process
    "kernel32", "kernelbase", "msvcrt", "ucrtbase", "ntdll", "win32u", "advapi32", "sechost",
    "shell32", "shcore", "shlwapi", "user32", "gdi32", "imm32", "version", "zlib1",
    // loaded by installers' helpers on Windows, planted in the wild
    "uxtheme", "dwmapi", "cryptbase", "cryptsp", "profapi", "userenv", "propsys", "wldp",
    "windows.storage", "kernel.appcore", "ntmarta", "sspicli", "bcrypt", "rsaenh", "msasn1",
    "crypt32", "wintrust", "setupapi", "cfgmgr32", "ole32", "oleaut32", "combase", "rpcrt4",
    "comctl32", "apphelp", "dbghelp", "dbgcore", "winmm", "iphlpapi", "netapi32", "mpr",
    "secur32", "wtsapi32", "powrprof", "edputil", "textshaping", "urlmon", "wininet",
};

// Copies the planted library under every name into folder.
void plant_libraries(const fs::path& folder)
{
    const fs::path library = fs::path(runner::program_folder()) / "planted_library.dll";
    fs::create_directories(folder);
    for (const char* name : planted_names)
        fs::copy_file(library, folder / (std::string(name) + ".dll"));
}

// The markers left in folder by planted libraries that were loaded.
std::vector<std::string> markers_in(const fs::path& folder)
{
    std::vector<std::string> markers;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.path().extension() == ".loaded")
            markers.push_back(item.path().filename().string());
    return markers;
}

// Runs the tool from its own copy in app_folder, with current_folder as
// the current folder.
runner::process_result run_from(const fs::path& app_folder, const fs::path& current_folder,
                                const std::wstring& arguments, const fs::path& temp_folder)
{
    const fs::path tool = app_folder / "ZemraUnzip.exe";
    fs::copy_file(tool_path(), tool);
    const fs::path previous = fs::current_path();
    fs::current_path(current_folder);
    const auto result = runner::run_process(tool.wstring(), quote_argument(tool.wstring()) + L" " + arguments,
                                            temp_folder.wstring(), 120000);
    fs::current_path(previous);
    return result;
}

TEST(Planting, NoLibraryIsLoadedFromTheProgramsOrTheCurrentFolder)
{
    scratch_folder scratch;
    const fs::path app = scratch / "app";
    const fs::path current = scratch / "current";
    plant_libraries(app);
    plant_libraries(current);
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "docs/", .data = ""},
                                   {.name = "docs/a/b/guide.txt", .data = "guide"},
                                   {.name = "x/y.txt", .data = std::string(100000, 'y')}}));
    const fs::path dest = scratch / "dest";

    const auto result = run_from(app, current,
                                 quote_argument(archive.wstring()) + L" " + quote_argument(dest.wstring()),
                                 scratch.path());

    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(tree_of(dest), (std::vector<std::string>{"docs/", "docs/a/", "docs/a/b/", "docs/a/b/guide.txt",
                                                       "x/", "x/y.txt"}));
    EXPECT_EQ(markers_in(app), std::vector<std::string>{}) << "loaded from the program's folder";
    EXPECT_EQ(markers_in(current), std::vector<std::string>{}) << "loaded from the current folder";
}

} // namespace
} // namespace zemra::test
