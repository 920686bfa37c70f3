// The audit-trail report of a file whose log holds many values (a grid's log with a
// line per monitor or per cell can hold 100,000), at two sizes ten times apart, beside
// plain C++ in the same rounds: the same log read from the same file and every line
// written as "name: value" straight from the lines, with no lookup by name. Equal
// ratios at both sizes mean the report grows with the log, not with its square.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "objects/storage/KestroLog.h"
#include "reports/AuditTrailReport.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace audit_trail_bench {
namespace {

using kestro::bench::CompareInRounds;

// A file of count values (one name in ten repeated in other letter case) and a child
// log of a tenth as many, written once per size and removed at exit.
const std::string& LogFile(int count) {
    static std::map<int, std::string> files;
    auto it = files.find(count);
    if (it != files.end()) return it->second;
    std::string folder = (std::filesystem::temp_directory_path() / "kestro_bench_XXXXXX").string();
    if (!mkdtemp(folder.data())) throw std::runtime_error("cannot make a temporary folder");
    static std::vector<std::string> folders;
    if (folders.empty())
        std::atexit([] {
            for (const auto& f : folders) std::filesystem::remove_all(f);
        });
    folders.push_back(folder);
    kestro::TKestroLoggingObject object;
    auto& log = object.GetLog();
    for (int i = 0; i < count; ++i)
        log.AddValue("Monitor" + std::to_string(i), "value of monitor " + std::to_string(i));
    for (int i = 0; i < count; i += 10) log.AddValue("MONITOR" + std::to_string(i), "again");
    auto child = std::make_unique<kestro::TKestroLog>();
    for (int i = 0; i < count / 10; ++i) child->AddValue("Cell" + std::to_string(i), std::to_string(i));
    log.SetChild("Cells", std::move(child));
    std::string path = folder + "/log.aqg";
    object.SaveToFile(path);
    return files.emplace(count, path).first->second;
}

// Every line of log, last first, as "name: value" lines under its name, children after.
void PlainReport(const kestro::TKestroLog& log, std::string& out, int depth) {
    const auto& lines = log.Lines();
    for (size_t i = lines.size(); i-- > 0;) {
        out.append(static_cast<size_t>(depth), '\t');
        const size_t eq = lines[i].find('=');
        out.append(lines[i], 0, eq);
        out += ": ";
        if (eq != std::string::npos) out.append(lines[i], eq + 1);
        out += "\r\n";
    }
    for (int32_t i = log.ChildCount(); i-- > 0;) {
        out.append(static_cast<size_t>(depth), '\t');
        out += log.ChildName(i) + "\r\n";
        PlainReport(*log.FindChild(log.ChildName(i)), out, depth + 1);
    }
}

void AuditTrailLogOfManyValues(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& file = LogFile(count);
    CompareInRounds(state, count,
                    {{"plain",
                      [&] {
                          auto log = kestro::TKestroLoggingObject::LoadLogFromFile(file);
                          std::string text;
                          PlainReport(*log, text, 1);
                          benchmark::DoNotOptimize(text.size());
                      }},
                     {"kestro", [&] {
                          kestro::TAuditTrailReportForm form;
                          form.LoadFile(file);
                          std::string text;
                          kestro::TAuditTrailReportForm::WriteNode(*form.Roots().front(), text, 0);
                          benchmark::DoNotOptimize(text.size());
                      }}});
}
BENCHMARK(AuditTrailLogOfManyValues)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

}  // namespace audit_trail_bench
