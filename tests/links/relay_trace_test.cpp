// What reaches Windows from the real executable, read from Wine's relay
// trace of its calls: before its first record the tool asks for
// RedirectionGuard, with the call looked up at run time; every opening of
// the run log comes right after its name's attributes were asked for, asks
// for a link at its name to be opened itself, not followed, and judges
// that very handle before anything is written to it; and a link at the
// log's name that the attributes show (a link to a folder, under Wine) is
// never opened. Under Wine a link to a file cannot be shown to a Windows
// program, and SetProcessMitigationPolicy does nothing, so the calls are
// the proof.
//
// The tool is run with WINEDEBUG=+relay in its environment; Wine writes the
// trace to the standard error that the tool inherits from this program,
// which the test's command line sends to RELAY_TRACE.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <windows.h>

#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

// The relay trace's lines written by a run of the tool on a small archive
// into a fresh folder, with temp as its temporary folder (a fresh one when
// empty).
std::vector<std::string> traced_run(const fs::path& temp = {})
{
    const fs::path trace = windows_path_of(RELAY_TRACE);
    const size_t before = read_file(trace).size();
    scratch_folder scratch;
    const fs::path archive = scratch / "a.zip";
    write_file(archive, build_zip({{.name = "a/x", .data = "x"}}));

    SetEnvironmentVariableW(L"WINEDEBUG", L"+relay");
    const tool_run run = run_tool(archive, (scratch / "dest").wstring(), temp.empty() ? scratch.path() : temp);
    SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exit_code, 0u);

    std::istringstream text(read_file(trace).substr(before));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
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

} // namespace
} // namespace zemra::test
