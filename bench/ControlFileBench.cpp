// The control file's front end on the inputs that once grew out of bounds: one line of
// many unknown options (each warned about and skipped) and a ring of variables, each
// naming the next, whose cycle must be found. Each runs at two sizes ten times apart
// beside plain C++ of the same work in the same rounds: equal ratios at both sizes mean
// the cost grows with the input, not with its square.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "BenchSupport.h"
#include "cmd/ControlFileParser.h"
#include "cmd/ParameterReader.h"
#include "cmd/ParameterTables.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace control_file_bench {
namespace {

using kestro::bench::CompareInRounds;

// Standard output goes to /dev/null while work runs, so that the warnings cost their
// writes but do not flood the report.
template <class Work>
void Quietly(Work&& work) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    close(null);
    work();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// "SetActiveSetup -Unknown0 v -Unknown1 v ...": count options that no command knows.
std::string UnknownOptionsLine(int count) {
    std::string line = "SetActiveSetup";
    for (int i = 0; i < count; ++i) line += " -Unknown" + std::to_string(i) + " v";
    return line;
}

// The same work by hand: the line split at blanks, each option looked up among the
// command's options and warned about.
size_t PlainUnknownOptions(const std::string& line, const std::unordered_set<std::string>& known) {
    std::vector<std::string> tokens;
    for (size_t pos = 0; pos < line.size();) {
        size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string::npos) break;
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string::npos) end = line.size();
        tokens.emplace_back(line, start, end - start);
        pos = end;
    }
    size_t warned = 0;
    for (size_t i = 1; i + 1 < tokens.size(); i += 2) {
        if (known.count(tokens[i])) continue;
        const std::string warning = "Warning: Unknown option " + tokens[i] + " is ignored.";
        std::fwrite(warning.data(), 1, warning.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ++warned;
    }
    return warned;
}

void ControlFileUnknownOptionsOnOneLine(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string line = UnknownOptionsLine(count);
    const std::unordered_set<std::string> known{"-ActiveSetup"};
    CompareInRounds(state, count,
                    {{"plain", [&] { Quietly([&] { benchmark::DoNotOptimize(PlainUnknownOptions(line, known)); }); }},
                     {"kestro", [&] {
                          Quietly([&] {
                              kestro::TControlFileParser parser;
                              parser.SetLines({line});
                              parser.NextToken();
                              kestro::TParameterReader reader;
                              reader.AddParameters(kestro::ActiveSetupParameters);
                              parser.ReadParameters(reader);
                          });
                      }}});
}
BENCHMARK(ControlFileUnknownOptionsOnOneLine)->Arg(30000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);

// "Variables", then %V0% naming %V1%, ..., the last naming %V0%, then "Commands".
std::vector<std::string> VariableRing(int count) {
    std::vector<std::string> lines{"Variables"};
    for (int i = 0; i < count; ++i)
        lines.push_back("%V" + std::to_string(i) + "% x%V" + std::to_string((i + 1) % count) + "%");
    lines.push_back("Commands");
    return lines;
}

// The same work by hand: names and values split off, each value's references found
// between '%' signs, and a depth-first walk without recursion that stops at the first
// variable met again on its own path.
bool PlainRingHasCycle(const std::vector<std::string>& lines) {
    std::unordered_map<std::string_view, size_t> index;
    std::vector<std::string_view> values;
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::string_view line = lines[i];
        size_t blank = line.find(' ');
        index.emplace(line.substr(0, blank), values.size());
        values.push_back(line.substr(blank + 1));
    }
    std::vector<std::vector<size_t>> edges(values.size());
    for (size_t v = 0; v < values.size(); ++v)
        for (size_t open = values[v].find('%'); open != std::string_view::npos;) {
            size_t close = values[v].find('%', open + 1);
            if (close == std::string_view::npos) break;
            auto it = index.find(values[v].substr(open, close - open + 1));
            if (it != index.end()) edges[v].push_back(it->second);
            open = values[v].find('%', close + 1);
        }
    std::vector<char> state(values.size(), 0);
    bool cycle = false;
    for (size_t start = 0; start < values.size(); ++start) {
        if (state[start]) continue;
        std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto& [v, edge] = stack.back();
            if (edge < edges[v].size()) {
                size_t w = edges[v][edge++];
                if (state[w] == 1) cycle = true;
                if (!state[w]) {
                    state[w] = 1;
                    stack.push_back({w, 0});
                }
                continue;
            }
            state[v] = 2;
            stack.pop_back();
        }
    }
    return cycle;
}

void ControlFileVariableRing(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> lines = VariableRing(count);
    CompareInRounds(state, count,
                    {{"plain", [&] { benchmark::DoNotOptimize(PlainRingHasCycle(lines)); }},
                     {"kestro", [&] {
                          kestro::TControlFileParser parser;
                          parser.SetLines(lines);
                          parser.ParseVariables();
                          // A value naming the ring is refused at once.
                          bool refused = false;
                          Quietly([&] {
                              try {
                                  parser.SubstituteVariables("a %V17% b");
                              } catch (const kestro::Exception&) {
                                  refused = true;
                              }
                          });
                          if (!refused) throw std::logic_error("the ring was not found");
                      }}});
}
BENCHMARK(ControlFileVariableRing)->Arg(2001)->Arg(20001)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace control_file_bench
