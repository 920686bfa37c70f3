// Damaged configuration and result files: a table of deterministic mutations of
// small CFG, CFGR, APV and APVR files (bit flips, byte and count overwrites,
// truncated, extended and deleted streams, damage to the compound file itself),
// each read by the program's readers, and its reports written, in a child
// process with a bound on time and address space for each case (the cases run
// one after another in a child; one that ends it, a crash or a hang, is
// reported as its own, and a new child carries on with the next). Every case
// ends in one of three ways: the file is accepted and what was read is
// consistent, a "Damaged" error, or another error of ours; never a crash, a
// hang, an error of another kind or memory beyond the bound.
//
// Consistent means: the grids' extents are those of their cells, every cell lies
// in the grid definition, every result has the grid's percentiles and no cell more
// results than the grid has columns; and the objects read, written back, give the
// streams they were read from byte for byte (a stream with bytes left over after
// its data may be longer when the reader said so in a "Warning:" line). The log
// streams are left out of that comparison: writing brings a log up to date.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ResultTestSupport.h"
#include "core/Grid.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ConfigurationResultsGrid.h"
#include "impact/results/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "platform/CompoundFile.h"
#include "reports/APVRReport.h"
#include "reports/CFGRReport.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::WriteReport;

// Path inside the file ("Folder/Stream") and bytes of every stream.
using TStreamBytes = std::map<std::string, std::string>;

void CollectStreams(TCompoundFolderReader& folder, const std::string& prefix, TStreamBytes& out) {
    for (const std::string& name : folder.ChildNames()) {
        if (auto sub = folder.OpenFolder(name)) {
            CollectStreams(*sub, prefix + name + "/", out);
        } else if (auto stream = folder.OpenStream(name)) {
            std::string bytes(static_cast<size_t>(stream->Size()), '\0');
            bytes.resize(stream->Read(bytes.data(), bytes.size()));
            out[prefix + name] = std::move(bytes);
        }
    }
}

TStreamBytes StreamsOf(const std::string& path) {
    TStreamBytes streams;
    CollectStreams(*TCompoundFolderReader::OpenFile(path), "", streams);
    return streams;
}

void WriteStreams(const std::string& path, const TStreamBytes& streams) {
    TCompoundNode root;
    root.IsFolder = true;
    for (const auto& [name, bytes] : streams) {
        TCompoundNode* folder = &root;
        size_t start = 0;
        for (size_t slash; (slash = name.find('/', start)) != std::string::npos; start = slash + 1) {
            const std::string part = name.substr(start, slash - start);
            TCompoundNode* sub = folder->Find(part);
            if (!sub) {
                sub = folder->Children.emplace_back(std::make_unique<TCompoundNode>()).get();
                sub->Name = part;
                sub->IsFolder = true;
            }
            folder = sub;
        }
        auto& stream = folder->Children.emplace_back(std::make_unique<TCompoundNode>());
        stream->Name = name.substr(start);
        stream->Bytes = bytes;
    }
    WriteCompoundFile(path, root);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// ---------------------------------------------------------------------------
// What a child process does with one file

enum class TKind { CFG, CFGR, APV, APVR };

// The grid's inconsistencies, or nothing.
std::string GridProblem(const std::string& name, const TResultGrid& grid) {
    int32_t columns = 0, rows = 0, cells = 0;
    std::string problem;
    grid.ForEachCell([&](TGridCell& cell) {
        ++cells;
        columns = std::max(columns, cell.Column);
        rows = std::max(rows, cell.Row);
        if (!grid.IsValidCell(cell.Column, cell.Row))
            problem = "a cell at column " + std::to_string(cell.Column) + ", row " + std::to_string(cell.Row) +
                      " outside the definition";
        auto& resultCell = static_cast<TResultGridCell&>(cell);
        if (!resultCell.HasResults()) return;
        TResultCollection& results = resultCell.GetResults();
        if (results.Count() > grid.Infos().Count())
            problem = std::to_string(results.Count()) + " results in a cell of a grid of " +
                      std::to_string(grid.Infos().Count()) + " columns";
        for (int32_t i = 0; i < results.Count(); ++i)
            if (results.GetItem(i).GetPercentileCount() != grid.PercentileCount())
                problem = "a result of " + std::to_string(results.GetItem(i).GetPercentileCount()) +
                          " percentiles in a grid of " + std::to_string(grid.PercentileCount());
    });
    if (columns != grid.MaxColumn() || rows != grid.MaxRow())
        problem = "an extent of " + std::to_string(grid.MaxColumn()) + " x " + std::to_string(grid.MaxRow()) +
                  " for cells reaching " + std::to_string(columns) + " x " + std::to_string(rows);
    if (cells != grid.CellCount()) problem = "a cell count that is not that of its cells";
    return problem.empty() ? "" : name + ": " + problem;
}

constexpr TAPVResultKind ReportedWindowKinds[] = {TAPVResultKind::PooledIncidence,
                                                  TAPVResultKind::Valuation,
                                                  TAPVResultKind::AggregatedValuation,
                                                  TAPVResultKind::PooledValuation,
                                                  TAPVResultKind::QALY,
                                                  TAPVResultKind::AggregatedQALY,
                                                  TAPVResultKind::PooledQALY,
                                                  TAPVResultKind::AggregatedIncidence};

// Reads File as Kind, writes its reports into Work and the objects read back as
// Work/back; returns the inconsistencies found in the grids read.
std::string ReadFile(TKind kind, const std::string& file, const std::string& work) {
    const std::string back = work + "/back";
    std::string problems;
    const auto note = [&problems](const std::string& problem) {
        if (!problem.empty()) problems += problem + "; ";
    };
    switch (kind) {
        case TKind::CFG: {
            TConfiguration configuration;
            configuration.LoadFromFile(file);
            configuration.SaveToFile(back);
            break;
        }
        case TKind::APV: {
            TApvConfiguration configuration;
            configuration.LoadFromFile(file);
            configuration.SaveToFile(back);
            break;
        }
        case TKind::CFGR: {
            std::unique_ptr<TGrid> grid = TGrid::LoadWholeGridFromFile(file, {});
            auto* results = dynamic_cast<TResultGrid*>(grid.get());
            if (!results) return "the file holds no result grid";
            note(GridProblem("the results", *results));
            TCFGRReport report(*results);
            WriteReport(report, work + "/report.csv");
            grid->SaveToFile(back);
            break;
        }
        case TKind::APVR: {
            std::unique_ptr<TAPVConfigurationResult> result = TAPVConfigurationResult::LoadAPVResult(file, {});
            note(GridProblem("the incidence results", *TAPVConfigurationResult::LoadIncidenceResults(file, {})));
            for (TAPVResultKind resultKind : ReportedWindowKinds) {
                TResultGridArray grids = TAPVConfigurationResult::LoadResultKind(file, resultKind, {});
                if (grids.empty()) continue;
                std::vector<TResultGrid*> borrowed;
                for (const auto& grid : grids) {
                    note(GridProblem("a grid of kind " + std::to_string(static_cast<int>(resultKind)), *grid));
                    borrowed.push_back(grid.get());
                }
                TAPVRReport report(borrowed);
                WriteReport(report, work + "/report.csv");
            }
            result->SaveToFile(back);
            break;
        }
    }
    return problems;
}

// The streams (but the logs) that the objects read, written back, do not give as they were
// read; Unstable lists those that the unchanged file does not give back either. Unchanged
// holds the streams that the unchanged file gives back (none while that file is read).
std::string CompareWrittenBack(const TStreamBytes& read, const TStreamBytes& written, bool warned,
                               const std::set<std::string>& unstable, const TStreamBytes& unchanged,
                               std::vector<std::string>* differing = nullptr) {
    std::string problems;
    for (const auto& [name, bytes] : written) {
        if (BaseName(name) == "Log" || unstable.count(name)) continue;
        // A grid definition whose shapefile the Shapefiles folder holds takes the folder's
        // files, not the copy embedded in "MetaData": damage to that copy is not read, and
        // the stream comes back as the unchanged file's does.
        if (BaseName(name) == MetaDataStreamName) {
            const auto given = unchanged.find(name);
            if (given != unchanged.end() && given->second == bytes) continue;
        }
        const auto it = read.find(name);
        std::string problem;
        if (it == read.end()) {
            problem = "is written back but was not in the file";
        } else if (it->second != bytes) {
            std::string was = it->second;
            if (BaseName(name) == GridStreamName) {
                // A cell's centroid comes from the grid definition, not from the record: its
                // bytes are compared as the definition gives them.
                for (size_t at = 20; at + 8 <= was.size() && at + 8 <= bytes.size(); at += 16)
                    was.replace(at, 8, bytes, at, 8);
                if (was == bytes) continue;
            }
            if (warned && was.size() > bytes.size() && was.compare(0, bytes.size(), bytes) == 0) continue;
            size_t at = 0;
            while (at < was.size() && at < bytes.size() && was[at] == bytes[at]) ++at;
            problem = "reads back as " + std::to_string(bytes.size()) + " bytes for " + std::to_string(was.size()) +
                      ", differing from byte " + std::to_string(at);
        }
        if (problem.empty()) continue;
        if (differing) differing->push_back(name);
        problems += "the stream " + name + " " + problem + "; ";
    }
    return problems;
}

// ---------------------------------------------------------------------------
// The cases in child processes

enum TExit : int { Accepted = 10, DamagedError = 11, OtherError = 12, Inconsistent = 13, OverMemory = 14, Foreign = 15 };

constexpr unsigned CaseSeconds = 5;
constexpr int64_t MemoryBound = int64_t{1} << 30;  // address space beyond what the process holds at the start

std::string ReadText(const std::string& path) { return test::ReadWholeFile(path); }

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

struct TCaseOutcome {
    int Status = 0;    // a TExit, or -1 when the process did not exit by itself
    int Signal = 0;    // the signal that ended it
    std::string Text;  // the error or inconsistency, and what it printed
};

// Reads File with its output in Work/output (in the child process that
// RunCases runs it in); the unchanged file's streams that are not given back
// are Unstable, those it gives back Unchanged. Writes the streams that differ
// to Work/differing, and the error or inconsistency to Work/text; returns a TExit.
int ReadCase(TKind kind, const std::string& file, const std::string& work, const std::set<std::string>& unstable,
             const TStreamBytes& unchanged) {
    int status = Accepted;
    try {
        const TStreamBytes read = StreamsOf(file);
        std::string problems = ReadFile(kind, file, work);
        std::fflush(stdout);
        const bool warned = ReadText(work + "/output").find("Warning:") != std::string::npos;
        std::vector<std::string> differing;
        problems += CompareWrittenBack(read, StreamsOf(work + "/back"), warned, unstable, unchanged, &differing);
        std::string list;
        for (const std::string& name : differing) list += name + "\n";
        WriteText(work + "/differing", list);
        if (!problems.empty()) {
            WriteText(work + "/text", problems);
            status = Inconsistent;
        }
    } catch (const std::bad_alloc&) {
        status = OverMemory;
    } catch (const Exception& e) {
        WriteText(work + "/text", e.what());
        status = std::string(e.what()).find("Damaged") != std::string::npos ? DamagedError : OtherError;
    } catch (const std::exception& e) {
        WriteText(work + "/text", std::string("an exception of another kind: ") + e.what());
        status = Foreign;
    }
    return status;
}

// Reads the file FileName of each work folder as ReadCase does, in child
// processes, each file bounded in time and memory.
std::vector<TCaseOutcome> RunCases(TKind kind, const std::vector<std::string>& works, const std::string& fileName,
                                   const std::set<std::string>& unstable, const TStreamBytes& unchanged) {
    const std::vector<test::BoundedOutcome> bounded = test::RunBoundedEach(
        works.size(),
        [&](size_t i) { return ReadCase(kind, works[i] + "/" + fileName, works[i], unstable, unchanged); }, CaseSeconds,
        MemoryBound, [&](size_t i) { return works[i] + "/output"; });
    std::vector<TCaseOutcome> outcomes;
    for (size_t i = 0; i < works.size(); ++i) {
        TCaseOutcome& outcome = outcomes.emplace_back();
        outcome.Status = bounded[i].Status;
        outcome.Signal = bounded[i].Signal;
        outcome.Text = ReadText(works[i] + "/text");
        const std::string printed = ReadText(works[i] + "/output");
        if (!printed.empty()) outcome.Text += " | printed: " + printed.substr(0, 2000);
    }
    return outcomes;
}

// ---------------------------------------------------------------------------
// The mutations

// The cases' own generator (splitmix64): the same table on every run.
struct TCaseRandom {
    uint64_t State;
    uint64_t Next() {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(Next() % n); }
};

enum class TMutation { BitFlip, ByteOverwrite, CountOverwrite, Truncation, Extension, Deletion, FileBitFlip, FileTruncation };
// Counts decide most of what a reader does: they come twice in every round.
constexpr TMutation Mutations[] = {TMutation::BitFlip,     TMutation::ByteOverwrite, TMutation::CountOverwrite,
                                   TMutation::Truncation,  TMutation::Extension,     TMutation::Deletion,
                                   TMutation::FileBitFlip, TMutation::FileTruncation, TMutation::CountOverwrite};
const char* const MutationNames[] = {"bit flip",  "byte overwrite", "count overwrite",     "truncated stream",
                                     "extended stream", "deleted stream", "file bit flip", "truncated file"};

// Writes the mutated copy of Seed (its bytes and streams) as Path; returns what was done.
std::string Mutate(const std::string& seedBytes, const TStreamBytes& seed, size_t index, const std::string& path) {
    TCaseRandom random{index * 7919 + 17};
    const TMutation mutation = Mutations[index % std::size(Mutations)];
    if (mutation == TMutation::FileBitFlip || mutation == TMutation::FileTruncation) {
        std::string bytes = seedBytes;
        std::string what;
        if (mutation == TMutation::FileBitFlip) {
            const size_t at = random.Below(bytes.size());
            const int bit = static_cast<int>(random.Below(8));
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            what = "file bit " + std::to_string(bit) + " of byte " + std::to_string(at) + " flipped";
        } else {
            bytes.resize(random.Below(bytes.size()));
            what = "file truncated to " + std::to_string(bytes.size()) + " bytes";
        }
        WriteText(path, bytes);
        return what;
    }
    TStreamBytes streams = seed;
    auto it = streams.begin();
    std::advance(it, static_cast<long>(random.Below(streams.size())));
    std::string& bytes = it->second;
    std::string what = MutationNames[static_cast<int>(mutation)] + std::string(" in ") + it->first;
    switch (mutation) {
        case TMutation::BitFlip: {
            if (bytes.empty()) break;
            const size_t at = random.Below(bytes.size());
            const int bit = static_cast<int>(random.Below(8));
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << bit));
            what += " at byte " + std::to_string(at) + ", bit " + std::to_string(bit);
            break;
        }
        case TMutation::ByteOverwrite: {
            if (bytes.empty()) break;
            static constexpr unsigned char Values[] = {0x00, 0xFF, 0x80, 0x7F, 0x01};
            const size_t at = random.Below(bytes.size());
            bytes[at] = static_cast<char>(Values[random.Below(std::size(Values))]);
            what += " at byte " + std::to_string(at);
            break;
        }
        case TMutation::CountOverwrite: {
            if (bytes.size() < 4) break;
            const int32_t values[] = {-1,         0x7FFFFFFF, 0x30303034, 1 << 28, 0, 1, 2560,
                                      static_cast<int32_t>(bytes.size()), static_cast<int32_t>(bytes.size() / 4)};
            const int32_t value = values[random.Below(std::size(values))];
            // Counts lie at the starts of records: a quarter of the cases in the first 16 bytes.
            const size_t at = random.Below(4) == 0 ? random.Below(std::min<size_t>(13, bytes.size() - 3))
                                                   : random.Below(bytes.size() - 3);
            std::memcpy(bytes.data() + at, &value, 4);
            what += " at byte " + std::to_string(at) + " with " + std::to_string(value);
            break;
        }
        case TMutation::Truncation:
            bytes.resize(random.Below(bytes.size()));
            what += " to " + std::to_string(bytes.size()) + " bytes";
            break;
        case TMutation::Extension: {
            const size_t extra = 1 + random.Below(32);
            bytes.append(extra, random.Below(2) ? '\0' : '\xFF');
            what += " by " + std::to_string(extra) + " bytes";
            break;
        }
        case TMutation::Deletion:
            streams.erase(it);
            break;
        default:
            break;
    }
    WriteStreams(path, streams);
    return what;
}

// ---------------------------------------------------------------------------

struct TFuzzKind : test::NamedCase {
    TKind Kind;
    const char* Seed;
    size_t Cases;
};

class DamagedFileFuzz : public ::testing::TestWithParam<TFuzzKind> {};

TEST_P(DamagedFileFuzz, EveryMutationIsReadConsistentlyOrRefused) {
    const TFuzzKind& param = GetParam();
    test::TempFolder folder("kestro-fuzz");
    const std::string seedPath = kestro::test::TestDataFolder() + "/damaged-files/" + param.Seed;
    const std::string seedBytes = test::ReadWholeFile(seedPath);
    ASSERT_FALSE(seedBytes.empty()) << seedPath;
    const TStreamBytes seed = StreamsOf(seedPath);

    // The unchanged file is accepted and consistent; the streams it does not give back
    // as they were are left out of the comparison.
    std::set<std::string> unstable;
    TStreamBytes unchanged;
    {
        const std::string work = folder.Path() + "/seed";
        std::filesystem::create_directories(work);
        const std::string file = work + "/" + param.Seed;
        WriteText(file, seedBytes);
        const TCaseOutcome seedOutcome = RunCases(param.Kind, {work}, param.Seed, {}, {}).front();
        std::string differing = ReadText(work + "/differing");
        for (size_t start = 0, end; (end = differing.find('\n', start)) != std::string::npos; start = end + 1)
            unstable.insert(differing.substr(start, end - start));
        // Only streams that do not come back, no inconsistency of the grids.
        bool onlyStreams = seedOutcome.Status == Inconsistent;
        const std::string problems = ReadText(work + "/text");
        for (size_t start = 0, end; (end = problems.find("; ", start)) != std::string::npos; start = end + 2)
            onlyStreams = onlyStreams && problems.compare(start, 11, "the stream ") == 0;
        ASSERT_TRUE(seedOutcome.Status == Accepted || onlyStreams) << seedOutcome.Status << " " << seedOutcome.Text;
        for (const std::string& name : unstable) std::cout << "[ left out ] " << name << " of " << param.Seed << "\n";
        unchanged = StreamsOf(work + "/back");
    }

    // The mutated files, each in a work folder of its own, are read one after another.
    std::vector<std::string> works, whats;
    for (size_t i = 0; i < param.Cases; ++i) {
        const std::string& work = works.emplace_back(folder.Path() + "/case" + std::to_string(i));
        std::filesystem::create_directories(work);
        whats.push_back(Mutate(seedBytes, seed, i + static_cast<size_t>(param.Kind) * 100000, work + "/" + param.Seed));
    }
    const std::vector<TCaseOutcome> outcomes = RunCases(param.Kind, works, param.Seed, unstable, unchanged);

    size_t accepted = 0, damaged = 0, other = 0;
    std::vector<std::string> failures;
    for (size_t i = 0; i < param.Cases; ++i) {
        const TCaseOutcome& outcome = outcomes[i];
        std::string failure;
        switch (outcome.Status) {
            case Accepted: ++accepted; break;
            case DamagedError: ++damaged; break;
            case OtherError: ++other; break;
            case Inconsistent: failure = "accepted, but read inconsistently: "; break;
            case OverMemory: failure = "ran out of its memory bound: "; break;
            case Foreign: failure = "ended with an error of another kind: "; break;
            default:
                failure = outcome.Signal == SIGALRM ? "ran longer than " + std::to_string(CaseSeconds) + " s: "
                          : outcome.Signal      ? "crashed with signal " + std::to_string(outcome.Signal) + ": "
                                                : "ended with status " + std::to_string(outcome.Status) + ": ";
        }
        if (!failure.empty())
            failures.push_back("case " + std::to_string(i) + " (" + whats[i] + ") " + failure + outcome.Text);
        else
            std::filesystem::remove_all(works[i]);
    }
    std::cout << "[ outcome  ] " << param.Seed << ": " << param.Cases << " mutated files, " << accepted
              << " accepted (consistent), " << damaged << " Damaged errors, " << other << " other errors, "
              << failures.size() << " failures\n";
    for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];
    EXPECT_TRUE(failures.empty()) << failures.size() << " cases failed";
    if (!failures.empty()) folder.Keep();
}

INSTANTIATE_TEST_SUITE_P(Readers, DamagedFileFuzz,
                         ::testing::Values(TFuzzKind{{"CFG"}, TKind::CFG, "pm.cfg", 60},
                                           TFuzzKind{{"CFGR"}, TKind::CFGR, "pm.cfgr", 80},
                                           TFuzzKind{{"APV"}, TKind::APV, "pm.apv", 60},
                                           TFuzzKind{{"APVR"}, TKind::APVR, "pm.apvr", 80}),
                         test::CaseName());

}  // namespace
}  // namespace kestro
