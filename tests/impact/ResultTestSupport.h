#pragma once
// Result grids and compound files for the result and configuration tests.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "impact/results/ResultGrid.h"
#include "objects/storage/StructuredStorage.h"
#include "platform/AtomicFile.h"
#include "reports/ReportBase.h"
#include "support/StreamBytes.h"
#include "support/TestSupport.h"

namespace kestro::test {

// Writes a report to its file, put in place whole.
inline void WriteReport(TReportBase& report, const std::string& path) {
    TAtomicTextFile file(path);
    report.WriteToFile(file);
    file.Commit();
}

// A result with the given percentiles and values.
inline std::unique_ptr<TPopulationResult> Result(double pointEstimate, std::vector<float> percentiles = {},
                                                 double population = 0, double delta = 0, double baseline = 0) {
    TVec vec(percentiles.begin(), percentiles.end());
    return TPopulationResult::FromVec(vec, pointEstimate, baseline, population, delta);
}

// Columns named by "Name" under the one key "Name".
inline void AddColumns(TResultGrid& grid, const std::vector<std::string>& names) {
    if (!grid.Infos().HasKey("Name")) grid.Infos().GetKeys().push_back("Name");
    for (const std::string& name : names) grid.Infos().AddNew().SetValue("Name", name);
}

// A cell at the position holding the results in order.
inline TResultGridCell& AddCell(TResultGrid& grid, int32_t column, int32_t row,
                                std::vector<std::unique_ptr<TPopulationResult>> results) {
    TResultGridCell& cell = grid.CellAt(column, row);
    for (auto& r : results) cell.GetResults().Add(std::move(r));
    return cell;
}

template <class... R>
std::vector<std::unique_ptr<TPopulationResult>> Results(R... results) {
    std::vector<std::unique_ptr<TPopulationResult>> list;
    (list.push_back(std::move(results)), ...);
    return list;
}

// Every stream of the root of a compound file, by name.
inline std::map<std::string, std::string> ReadStreams(const std::string& file, const std::vector<std::string>& names) {
    std::map<std::string, std::string> streams;
    TStructuredStorage storage(file, TStorageMode::Read);
    for (const std::string& name : names) {
        auto s = storage.OpenStream(name);
        std::string bytes(static_cast<size_t>(s->Size()), '\0');
        s->ReadBuffer(bytes.data(), bytes.size());
        streams[name] = bytes;
    }
    return streams;
}

// Writes the streams, in the given order, as the compound file File.
inline void WriteStreams(const std::string& file, const std::vector<std::pair<std::string, std::string>>& streams) {
    TStructuredStorage storage(file, TStorageMode::Create);
    for (const auto& [name, bytes] : streams) storage.CreateStream(name)->WriteBuffer(bytes.data(), bytes.size());
    storage.Close();
}

// Rewrites File with the stream Name changed by Change (the other streams
// as they were, in the order Names gives).
inline void ChangeStream(const std::string& file, const std::vector<std::string>& names, const std::string& name,
                         const std::function<void(std::string&)>& change) {
    std::map<std::string, std::string> streams = ReadStreams(file, names);
    change(streams.at(name));
    std::vector<std::pair<std::string, std::string>> ordered;
    for (const std::string& n : names) ordered.emplace_back(n, streams.at(n));
    WriteStreams(file, ordered);
}

}  // namespace kestro::test
