// The mutation run: damaged and hostile archives, made deterministically
// from valid ones, each run through the tool as an installer would run it.
// For every mutant the tool must end by itself with 0 or 1603, keep its run
// log to whole records of its catalogue (each failure line with its reason
// record), exit 1603 exactly when it logged an error, and write nothing
// outside the destination folder.
//
//   mutation_run [--mutants=N] [--seed=S] [--max-seconds=T] [--timeout-ms=M]
//   mutation_run --archive=PATH      (checks one saved archive)
//
// Mutant i is made from seed S+i alone, so --seed=S+i --mutants=1 makes it
// again. A failing mutant's bytes are kept in the build folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "mutator.h"
#include "run_checks.h"
#include "tool_harness.h"
#include "zip_builder.h"

namespace zemra::test {
namespace {

namespace fs = std::filesystem;

struct options {
    std::uint64_t mutants = 300;
    std::uint64_t seed = 1;
    double max_seconds = 0; // 0: no limit
    DWORD timeout_ms = 30000;
    std::optional<fs::path> archive;
};

std::optional<options> parse_options(int argc, char** argv)
{
    options chosen;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (!arg.starts_with(name))
                return std::nullopt;
            return std::string(arg.substr(name.size()));
        };
        if (auto v = value("--mutants="))
            chosen.mutants = std::strtoull(v->c_str(), nullptr, 10);
        else if (auto v = value("--seed="))
            chosen.seed = std::strtoull(v->c_str(), nullptr, 10);
        else if (auto v = value("--max-seconds="))
            chosen.max_seconds = std::strtod(v->c_str(), nullptr);
        else if (auto v = value("--timeout-ms="))
            chosen.timeout_ms = static_cast<DWORD>(std::strtoul(v->c_str(), nullptr, 10));
        else if (auto v = value("--archive="))
            chosen.archive = fs::path(*v);
        else {
            std::fprintf(stderr, "unknown argument %s\n", argv[i]);
            return std::nullopt;
        }
    }
    return chosen;
}

// Small archives from other projects that the tool extracts whole, as
// further starting points: Zip64 records, data descriptors without
// signatures, prefixes, symbolic links, duplicate names.
std::vector<std::string> corpus_bases()
{
    static constexpr const char* names[] = {
        "libarchive-test_compat_zip_1.zip",
        "libarchive-test_compat_zip_3.zip",
        "libarchive-test_read_format_zip_symlink.zip",
        "libarchive-test_read_format_zip_with_invalid_traditional_eocd.zip",
        "libarchive-test_read_format_zip_zip64a.zip",
        "libarchive-test_read_format_zip_padded1.zip",
        "libarchive-test_read_format_zip_sfx.zip",
        "libarchive-test_read_format_zip_filename_utf8_jp.zip",
        "go-go-no-datadesc-sig.zip",
        "commons-compress-COMPRESS-227.zip",
        "commons-compress-COMPRESS-228.zip",
    };
    std::vector<std::string> bases;
    const fs::path folder = windows_path_of(ZEMRA_CORPUS_DIR);
    for (const char* name : names)
        if (fs::exists(folder / name))
            bases.push_back(read_file(folder / name));
    return bases;
}

std::string text_of(const fs::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Anything under the scratch folder that the run had no business making:
// everything but the archive, the log, the destination folder's contents
// and the untouched sibling, parent and current folders.
std::string find_escape(const fs::path& scratch, const fs::path& destination)
{
    static const std::set<std::string> expected{
        "m.zip", "tmp", "tmp/ZemraUnzip.log", "in", "in/dest", "in/sibling", "in/sibling/canary.txt", "cwd"};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(scratch, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (error)
            return "cannot list the scratch folder: " + error.message();
        const std::string relative = text_of(it->path().lexically_relative(scratch));
        if (!expected.contains(relative))
            return "wrote outside the destination: " + relative;
        if (it->path() == destination)
            it.disable_recursion_pending();
    }
    if (read_file(scratch / "in" / "sibling" / "canary.txt") != "canary")
        return "changed a file outside the destination";
    return "";
}

// The short name of the line that ended a run's log, for the tally.
std::string last_line_kind(const tool_run& run)
{
    if (run.log_lines.size() <= 6)
        return run.exit_code == 0 ? "extracted" : "no error line";
    const std::wstring& line = run.log_lines.back();
    const std::wstring kind = line.substr(0, line.find(L':', line.find(L':') + 1));
    return std::string(kind.begin(), kind.end()) + (run.exit_code == 0 ? " (exit 0)" : "");
}

// The names in the roots of drives C: (the prefix's own) and Z: (the Unix
// root), where a path that escaped every folder would land.
std::set<std::wstring> root_names()
{
    std::set<std::wstring> names;
    for (const wchar_t* root : {L"C:\\", L"Z:\\"}) {
        std::error_code error;
        for (const auto& item : fs::directory_iterator(root, error))
            names.insert(item.path().wstring());
    }
    return names;
}

struct verdict {
    std::string failure; // "" when every promise held
    std::string kind;
};

// Runs the tool on archive bytes in a fresh scratch folder, with the
// destination at <scratch>/in/dest, a sibling folder holding a canary, its
// own TMP and its own current folder, and judges the run.
verdict run_once(const std::string& bytes, DWORD timeout_ms)
{
    static const std::set<std::wstring> roots = root_names();
    scratch_folder scratch;
    const fs::path archive = scratch / "m.zip";
    const fs::path destination = scratch / "in" / "dest";
    fs::create_directories(scratch / "in" / "sibling");
    fs::create_directories(scratch / "tmp");
    fs::create_directories(scratch / "cwd");
    write_file(scratch / "in" / "sibling" / "canary.txt", "canary");
    write_file(archive, bytes);

    const fs::path previous = fs::current_path();
    fs::current_path(scratch / "cwd");
    const tool_run run = run_tool_with_line(L"\"" + archive.wstring() + L"\" \"" + destination.wstring() + L"\"",
                                    scratch / "tmp", timeout_ms);
    fs::current_path(previous);

    verdict result;
    result.failure = judge_run(run, archive.wstring(), destination.wstring());
    if (result.failure.empty())
        result.failure = find_escape(scratch.path(), destination);
    if (result.failure.empty() && root_names() != roots)
        result.failure = "a name appeared or went in the root of C: or Z:";
    if (!result.failure.empty() && !run.log_lines.empty()) {
        result.failure += "\n  log:";
        for (const std::wstring& line : run.log_lines)
            result.failure += "\n    " + std::string(line.begin(), line.end());
    }
    result.kind = last_line_kind(run);
    return result;
}

fs::path save_mutant(const std::string& bytes, std::uint64_t seed)
{
    const fs::path folder = windows_path_of(ZEMRA_MUTANTS_DIR);
    fs::create_directories(folder);
    const fs::path path = folder / ("mutant-" + std::to_string(seed) + ".zip");
    write_file(path, bytes);
    return path;
}

int run_mutants(const options& chosen)
{
    std::vector<std::string> bases = built_bases();
    for (std::string& base : corpus_bases())
        bases.push_back(std::move(base));
    std::printf("%zu base archives; mutants %llu from seed %llu\n", bases.size(),
                static_cast<unsigned long long>(chosen.mutants), static_cast<unsigned long long>(chosen.seed));

    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::map<std::string, unsigned long> tally;
    unsigned long failures = 0;
    std::uint64_t done = 0;
    for (; done < chosen.mutants; ++done) {
        if (chosen.max_seconds > 0 && seconds() > chosen.max_seconds) {
            std::printf("time limit of %.0f s reached\n", chosen.max_seconds);
            break;
        }
        const std::uint64_t seed = chosen.seed + done;
        const mutant made = make_mutant(bases, seed);
        const verdict result = run_once(made.bytes, chosen.timeout_ms);
        ++tally[result.kind];
        if (!result.failure.empty()) {
            ++failures;
            const fs::path saved = save_mutant(made.bytes, seed);
            std::printf("FAILED mutant seed %llu: %s\n  changes:", static_cast<unsigned long long>(seed),
                        result.failure.c_str());
            for (const std::string& change : made.changes)
                std::printf(" [%s]", change.c_str());
            std::printf("\n  saved as %s\n  again: mutation_run --seed=%llu --mutants=1\n",
                        text_of(saved).c_str(), static_cast<unsigned long long>(seed));
            std::fflush(stdout);
        }
        if ((done + 1) % 1000 == 0) {
            std::printf("%llu mutants, %lu failed, %.0f s\n", static_cast<unsigned long long>(done + 1), failures,
                        seconds());
            std::fflush(stdout);
        }
    }
    std::printf("%llu mutants run in %.1f s, %lu failed\nhow the runs ended:\n",
                static_cast<unsigned long long>(done), seconds(), failures);
    for (const auto& [kind, count] : tally)
        std::printf("  %6lu  %s\n", count, kind.c_str());
    return failures ? 1 : 0;
}

int check_archive(const options& chosen)
{
    const verdict result = run_once(read_file(*chosen.archive), chosen.timeout_ms);
    std::printf("%s: %s\n", text_of(*chosen.archive).c_str(),
                result.failure.empty() ? ("ok, " + result.kind).c_str() : result.failure.c_str());
    return result.failure.empty() ? 0 : 1;
}

} // namespace
} // namespace zemra::test

int main(int argc, char** argv)
{
    using namespace zemra::test;
    const auto chosen = parse_options(argc, argv);
    if (!chosen)
        return 2;
    try {
        return chosen->archive ? check_archive(*chosen) : run_mutants(*chosen);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mutation_run: %s\n", error.what());
        return 2;
    }
}
