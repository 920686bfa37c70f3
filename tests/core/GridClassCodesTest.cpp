/*
 * Checks how stored class bytes read back as grid and cell class codes, and how TClassCodeTable
 * links C++ classes to codes. The low seven bits of a byte pick the code and the high bit is
 * ignored. Bytes without a code throw EGridFileError. The table maps exact dynamic classes to
 * codes for writing and codes to factories for reading, so a class can write one code and read
 * back as another class.
 */
#include <gtest/gtest.h>

#include "core/GridClassCodes.h"

using namespace kestro;

TEST(GridClassCodes, StoredBytesReadAsTheirClasses) {
    struct Case {
        uint8_t stored;
        TGridClassCode readAs;
    };
    // Stored 4 and 5 both read as MonitorModelRelativeGrid, and 3 and 6 both read as
    // MonitorDirectGrid. Byte 136 is 128 + 8.
    const Case cases[] = {
        {0, TGridClassCode::Grid},
        {1, TGridClassCode::AirQualityGrid},
        {2, TGridClassCode::ModelDirectGrid},
        {3, TGridClassCode::MonitorDirectGrid},
        {4, TGridClassCode::MonitorModelRelativeGrid},
        {5, TGridClassCode::MonitorModelRelativeGrid},
        {6, TGridClassCode::MonitorDirectGrid},
        {7, TGridClassCode::ResultGrid},
        {8, TGridClassCode::ConfigurationResultsGrid},
        {129, TGridClassCode::AirQualityGrid},  // the high bit is ignored
        {136, TGridClassCode::ConfigurationResultsGrid},
    };
    for (const Case& c : cases) EXPECT_EQ(GridCodeReadAs(c.stored), c.readAs) << int(c.stored);
    // Byte 137 is 128 + 9, so masking the high bit does not save it: 9 has no class.
    for (uint8_t stored : {9, 127, 137, 255}) EXPECT_THROW(GridCodeReadAs(stored), EGridFileError);

    // Cell codes 0 to 4 read as themselves whether or not the high bit is set.
    for (uint8_t code = 0; code <= 4; ++code) {
        EXPECT_EQ(static_cast<uint8_t>(CellCodeReadAs(code)), code);
        EXPECT_EQ(static_cast<uint8_t>(CellCodeReadAs(code | 128)), code);
    }
    EXPECT_THROW(CellCodeReadAs(5), EGridFileError);
}

namespace {

// The virtual destructor makes the hierarchy polymorphic, so typeid on a created object reports
// its dynamic class. Definition records the argument that Create passed to the factory.
struct Grid {
    explicit Grid(int definition) : Definition(definition) {}
    virtual ~Grid() = default;
    int Definition;
};
struct MonitorDirect : Grid {
    using Grid::Grid;
};
struct USMonitorDirect : MonitorDirect {
    using MonitorDirect::MonitorDirect;
};
struct Unlisted : MonitorDirect {
    using MonitorDirect::MonitorDirect;
};

template <class T>
std::unique_ptr<Grid> Make(int definition) {
    return std::make_unique<T>(definition);
}

}  // namespace

TEST(GridClassCodes, TableComparesExactClassesAndCreatesWhatACodeReadsAs) {
    // Writes links an exact class to the code written for it, and Reads links a code to the
    // factory used when reading.
    TClassCodeTable<TGridClassCode, Grid, int> table;
    table.Writes<Grid>(TGridClassCode::Grid);
    table.Writes<MonitorDirect>(TGridClassCode::MonitorDirectGrid);
    table.Writes<USMonitorDirect>(TGridClassCode::MonitorDirectGrid);
    table.Reads(TGridClassCode::Grid, &Make<Grid>);
    table.Reads(TGridClassCode::MonitorDirectGrid, &Make<MonitorDirect>);

    // A US variant writes its base's code and reads back as the base class.
    USMonitorDirect us(3);
    // USMonitorDirect has its own Writes entry, which points to the base class's code.
    const TGridClassCode written = table.CodeOf(us);
    EXPECT_EQ(written, TGridClassCode::MonitorDirectGrid);
    // Create hands its second argument to the factory, so the object read back has Definition 42,
    // not the 3 it was written with.
    auto read = table.Create(GridCodeReadAs(static_cast<uint8_t>(written)), 42);
    EXPECT_EQ(typeid(*read), typeid(MonitorDirect));
    EXPECT_EQ(read->Definition, 42);
    // Code 6 is never written but reads as a monitor-direct grid.
    EXPECT_EQ(typeid(*table.Create(GridCodeReadAs(6), 1)), typeid(MonitorDirect));

    // An heir without its own entry writes 0.
    EXPECT_EQ(table.CodeOf(Unlisted(1)), TGridClassCode::Grid);
    // A code whose class is not in the table cannot be read.
    EXPECT_THROW(table.Create(TGridClassCode::ResultGrid, 1), EGridFileError);
}
