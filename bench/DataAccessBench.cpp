// Reading a model table of 100,000 cells with 365 daily values each through
// the text source, as Create AQG ModelDirect reads its input.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/DataSources.h"

// The names of this file apart from those of the other benchmarks, which a unity build
// compiles with it.
namespace data_access_bench {
namespace {

constexpr int Cells = 100000;
constexpr int Days = 365;

// The folder holding model.csv, written once per run and removed at exit.
const std::string& ModelFolder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestro_bench_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        std::FILE* out = std::fopen((pattern + "/model.csv").c_str(), "wb");
        std::fputs("Col,Row,Metric,Values\r\n", out);
        for (int cell = 0; cell < Cells; ++cell) {
            std::fprintf(out, "%d,%d,D24HourMean,\"", cell % 400 + 1, cell / 400 + 1);
            for (int day = 0; day < Days; ++day)
                std::fprintf(out, day ? ",%.3f" : "%.3f", 5.0 + (cell * 7 + day * 13) % 2000 / 100.0);
            std::fputs("\"\r\n", out);
        }
        std::fclose(out);
        std::atexit([] { std::filesystem::remove_all(folder); });
        return pattern;
    }();
    return folder;
}

void DataAccessReadCsvModelTable(benchmark::State& state) {
    const std::string source = kestro::MakeOdbcConnectionString(kestro::TextFilesDataSource, ModelFolder());
    for (auto _ : state) {
        auto data = kestro::OpenDataTable(source, "model.csv");
        int col = data->FieldIndex("Col"), row = data->FieldIndex("Row"), values = data->FieldIndex("Values");
        int64_t checksum = 0;
        for (; !data->Eof(); data->Next())
            checksum +=
                data->AsInteger(col) + data->AsInteger(row) + static_cast<int64_t>(data->AsString(values).size());
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * Cells);
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>(std::filesystem::file_size(ModelFolder() + "/model.csv")));
}
BENCHMARK(DataAccessReadCsvModelTable)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace data_access_bench
