// What reaches Windows from the real executable, read from Wine's relay
// trace of its calls: before its first record the tool asks for
// RedirectionGuard, with the call looked up at run time; every opening of
// the run log comes right after its name's attributes were asked for, asks
// for a link at its name to be opened itself, not followed, and judges
// that very handle before anything is written to it; and a link at the
// log's name that the attributes show (a link to a folder, under Wine) is
// never opened. Under Wine a link to a file cannot be shown to a Windows
// program, and SetProcessMitigationPolicy does nothing, so the calls are
// the proof. And what replacing a file costs in calls, against making it
// anew.
//
// The tool is run with WINEDEBUG=+relay in its environment; Wine writes the
// trace to the standard error that the tool inherits from this program,
// which the test's command line sends to RELAY_TRACE.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include <windows.h>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The relay trace's lines written by a run of the tool on archive into
// destination, with temp as its temporary folder; the run must succeed.
std::vector<std::string> traced_lines(const fs::path& archive, const fs::path& destination, const fs::path& temp)
{
    const fs::path trace = windows_path_of(RELAY_TRACE);
    const size_t before = read_file(trace).size();
    SetEnvironmentVariableW(L"WINEDEBUG", L"+relay");
    const tool_run run = run_tool(archive, destination.wstring(), temp);
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);

    std::istringstream text(read_file(trace).substr(before));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// The relay trace's lines written by a run of the tool on a small archive
// into a fresh folder, with temp as its temporary folder (a fresh one when
// empty).
std::vector<std::string> traced_run(const fs::path& temp = {})
{
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "a/x", .data = "x"}}));
    return traced_lines(archive, scratch / "dest", temp.empty() ? scratch.path() : temp);
}

// The index of the first line from index first on that matches pattern,
// or lines.size().
size_t find_line(const std::vector<std::string>& lines, const std::regex& pattern, size_t first = 0)
{
    for (size_t i = first; i < lines.size(); ++i)
        if (std::regex_search(lines[i], pattern))
            return i;
    return lines.size();
}

// The index of the last line before index before that matches pattern, or
// lines.size().
size_t find_line_before(const std::vector<std::string>& lines, const std::regex& pattern, size_t before)
{
    for (size_t i = before; i-- > 0;)
        if (std::regex_search(lines[i], pattern))
            return i;
    return lines.size();
}

// The arguments of a traced call, as numbers. The trace shows each as the
// whole 64-bit register, whose upper half is left undefined for a 32-bit
// argument: only the lower half is kept.
std::vector<DWORD> arguments_of(const std::string& listed)
{
    std::vector<DWORD> arguments;
    std::istringstream text(listed);
    for (std::string argument; std::getline(text, argument, ',');)
        arguments.push_back(static_cast<DWORD>(std::stoull(argument, nullptr, 16)));
    return arguments;
}

class RelayTrace : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lines_ = traced_run(); }
    static std::vector<std::string> lines_;
};

std::vector<std::string> RelayTrace::lines_;

// An opening of the run log, with its thread, its path and its arguments
// after the path.
const std::regex log_opening(R"(^([0-9a-f]+):Call KERNEL32\.CreateFileW\([0-9a-f]+ (L".*\\\\ZemraUnzip\.log"),)"
                             R"(([0-9a-f,]+)\))");

// A question for the run log's attributes, with its thread and its path.
const std::regex log_attributes(R"(^([0-9a-f]+):Call KERNEL32\.GetFileAttributesW\([0-9a-f]+ )"
                                R"((L".*\\\\ZemraUnzip\.log")\))");

TEST_F(RelayTrace, RedirectionGuardIsAskedForBeforeTheFirstRecord)
{
    const size_t lookup = find_line(lines_, std::regex(R"(:Call KERNEL32\.GetProcAddress\([0-9a-f]+,[0-9a-f]+ )"
                                                       R"("SetProcessMitigationPolicy"\))"));
    ASSERT_LT(lookup, lines_.size()) << "SetProcessMitigationPolicy is not looked up at run time";
    const std::regex policy_call(R"(:Call KERNEL32\.SetProcessMitigationPolicy\(([0-9a-f]+),[0-9a-f]+,([0-9a-f]+)\))");
    const size_t call = find_line(lines_, policy_call, lookup);
    ASSERT_LT(call, lines_.size()) << "RedirectionGuard is not asked for";
    std::smatch policy;
    std::regex_search(lines_[call], policy, policy_call);
    // ProcessRedirectionTrustPolicy, and the policy's 4 bytes.
    EXPECT_EQ(arguments_of(policy[1].str() + "," + policy[2].str()), (std::vector<DWORD>{16, 4})) << lines_[call];
    EXPECT_LT(call, find_line(lines_, log_opening)) << "asked for only after the first record";
}

TEST_F(RelayTrace, EveryLogOpeningAsksTheNameFirstOpensALinkItselfAndJudgesItsHandle)
{
    size_t openings = 0;
    for (size_t i = 0; (i = find_line(lines_, log_opening, i)) < lines_.size(); ++i) {
        ++openings;
        std::smatch opening;
        std::regex_search(lines_[i], opening, log_opening);
        EXPECT_EQ(arguments_of(opening[3]), (std::vector<DWORD>{GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0,
                                                                OPEN_ALWAYS,
                                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, 0}))
            << lines_[i];

        // The thread's call just before: the log's attributes, for the same
        // path.
        const std::string thread = opening[1];
        const size_t asked = find_line_before(lines_, std::regex("^" + thread + R"(:Call KERNEL32\.)"), i);
        ASSERT_LT(asked, lines_.size()) << lines_[i];
        std::smatch attributes;
        EXPECT_TRUE(std::regex_search(lines_[asked], attributes, log_attributes) && attributes[2] == opening[2])
            << "before the log's opening: " << lines_[asked];

        // The handle it returned on that thread, then the thread's next call.
        const size_t returned = find_line(lines_, std::regex("^" + thread + R"(:Ret  KERNEL32\.CreateFileW\(\))"), i);
        ASSERT_LT(returned, lines_.size()) << lines_[i];
        std::smatch handle;
        ASSERT_TRUE(std::regex_search(lines_[returned], handle, std::regex("retval=([0-9a-f]+)")));
        const size_t next = find_line(lines_, std::regex("^" + thread + ":Call "), returned);
        ASSERT_LT(next, lines_.size());
        EXPECT_TRUE(std::regex_search(lines_[next], std::regex(R"(:Call KERNEL32\.GetFileInformationByHandle\()" +
                                                               handle[1].str() + ",")))
            << "after the log's opening: " << lines_[next];
    }
    // The separator, the start time, the arguments and the three start lines.
    EXPECT_EQ(openings, 6u);
}

TEST(RelayTraceOfALinkAtTheLog, ALinkTheAttributesShowIsNeverOpened)
{
    const std::vector<std::string> lines =
        traced_run(windows_path_of(PLANTED_LINKS_FOLDER) / "log_folder_link" / "temp");

    size_t questions = 0;
    for (size_t i = 0; (i = find_line(lines, log_attributes, i)) < lines.size(); ++i) {
        ++questions;
        std::smatch question;
        std::regex_search(lines[i], question, log_attributes);
        const size_t answer =
            find_line(lines, std::regex("^" + question[1].str() + R"(:Ret  KERNEL32\.GetFileAttributesW\(\))"), i);
        ASSERT_LT(answer, lines.size()) << lines[i];
        std::smatch attributes;
        ASSERT_TRUE(std::regex_search(lines[answer], attributes, std::regex("retval=([0-9a-f]+)")));
        EXPECT_NE(arguments_of(attributes[1])[0] & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << lines[answer];
    }
    EXPECT_EQ(questions, 6u) << "one question for each record";
    EXPECT_EQ(find_line(lines, log_opening), lines.size()) << "the link is opened";
}

// How many times each KERNEL32 function was called, by its name, on every
// thread of the run.
std::map<std::string, long> calls_by_name(const std::vector<std::string>& lines)
{
    const std::regex call(R"(^[0-9a-f]+:Call KERNEL32\.(\w+)\()");
    std::map<std::string, long> counts;
    std::smatch name;
    for (const std::string& line : lines)
        if (std::regex_search(line, name, call))
            ++counts[name[1]];
    return counts;
}

// The calls per file of a fresh run and of a run over its result, in which
// every file is replaced: each function's count for an archive of many
// files in one folder less its count for one of few, over the difference
// in files, so that what a run pays once drops out.
struct calls_per_file {
    std::map<std::string, double> fresh;
    std::map<std::string, double> replaced;
};

calls_per_file count_calls_per_file()
{
    constexpr int few = 10;
    constexpr int many = 50;
    std::map<std::string, long> counts[2][2]; // [many][replaced]
    for (const int files : {few, many}) {
        scratch_folder scratch;
        std::vector<zip_entry> entries{{.name = "app/", .data = ""}};
        for (int i = 0; i < files; ++i)
            entries.push_back({.name = "app/file" + std::to_string(i) + ".js", .data = std::string(100 + i, 'z')});
        const fs::path archive = scratch / "a.zip";
        write_file(archive, build_zip(entries));
        for (const bool replaced : {false, true})
            counts[files == many][replaced] = calls_by_name(traced_lines(archive, scratch / "dest", scratch.path()));
    }
    calls_per_file result;
    for (const bool replaced : {false, true}) {
        std::map<std::string, double>& per_file = replaced ? result.replaced : result.fresh;
        for (const auto& [name, count] : counts[1][replaced])
            per_file[name] = double(count - counts[0][replaced][name]) / (many - few);
        for (const auto& [name, count] : counts[0][replaced])
            per_file.try_emplace(name, double(-count) / (many - few));
    }
    return result;
}

// Each call's count per file, as a test's message shows it.
std::string listed(const std::map<std::string, double>& per_file)
{
    std::ostringstream text;
    for (const auto& [name, count] : per_file)
        if (count != 0)
            text << name << " " << count << "; ";
    return text.str();
}

// A file replaced costs what a new one does, and in its folder of many
// files no call to the file system more than: the move of the earlier file
// into the run's own folder, made while the entry before it is written,
// its share of a batch of lines in the list of copies (written and flushed
// once for many files), and its removal once the run has succeeded. Each
// file, new or replaced, has its data flushed once: FlushFileBuffers, since
// Wine lacks the data-only call.
// Its creation finds the name free at once. No search of its own for the
// name's case: the folder's listing, shared by its files, answers (Wine
// reads a whole folder for each search).
TEST(RelayTraceOfAnUpdate, AReplacedFileCostsAFewCallsMoreThanANewOne)
{
    calls_per_file per_file = count_calls_per_file();
    SCOPED_TRACE("fresh: " + listed(per_file.fresh) + "\nreplaced: " + listed(per_file.replaced));
    EXPECT_EQ(per_file.fresh["CreateFileW"], 1);
    EXPECT_EQ(per_file.fresh["MoveFileExW"], 0);
    EXPECT_EQ(per_file.fresh["DeleteFileW"], 0);

    EXPECT_EQ(per_file.replaced["CreateFileW"], 1) << "a creation that finds the name taken";
    EXPECT_EQ(per_file.replaced["MoveFileExW"], 1);
    EXPECT_EQ(per_file.replaced["DeleteFileW"], 1);
    EXPECT_LT(per_file.replaced["WriteFile"] - per_file.fresh["WriteFile"], 0.1)
        << "a write of the list of copies for each file";
    EXPECT_EQ(per_file.fresh["FlushFileBuffers"], 1) << "each file's data flushed once";
    EXPECT_LT(per_file.replaced["FlushFileBuffers"] - per_file.fresh["FlushFileBuffers"], 0.1)
        << "a flush of the list of copies for each file";
    EXPECT_LT(per_file.replaced["FindFirstFileW"], 0.1) << "a search for each file";
    // Its name in the listing of its folder, and its copy's in the listing
    // of the group folder that is emptied at the end.
    EXPECT_LT(per_file.replaced["FindNextFileW"], 2.1);
    EXPECT_EQ(per_file.replaced["FormatMessageW"], 0) << "a reason made for a file that was replaced";
    for (const char* name : {"GetFileAttributesW", "GetFileAttributesExW", "CreateDirectoryW", "RemoveDirectoryW",
                             "SetFileInformationByHandle", "GetFileInformationByHandle", "CloseHandle"})
        EXPECT_LT(per_file.replaced[name] - per_file.fresh[name], 0.1) << name;
}

} // namespace
} // namespace zemra::test
