#pragma once
// The one-byte grid and cell class codes of the "MetaData" stream of every
// grid file. A writer stores the code of its grid's exact class and of the
// class of its first cell; a reader turns the stored bytes back into the
// classes to create before it reads the other streams. The codes are part of
// every AQG, CFGR and APVR file and never change.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "core/GridFileError.h"

namespace kestro {

// Grid class codes. The US variants of the builders are written with the code
// of their base class; 5 and 6 are never written but read as 4 and 3.
enum class TGridClassCode : uint8_t {
    Grid = 0,                      // TGrid and every class without a code of its own
    AirQualityGrid = 1,            // TAirQualityGrid
    ModelDirectGrid = 2,           // TModelDirectGrid, TUSModelDirectGrid
    MonitorDirectGrid = 3,         // TMonitorDirectGrid, TUSMonitorDirectGrid
    MonitorModelRelativeGrid = 4,  // TMonitorModelRelativeGrid, TUSMonitorModelRelativeGrid
    OldMonitorModelRelativeGrid = 5,
    OldMonitorDirectGrid = 6,
    ResultGrid = 7,                // TResultGrid
    ConfigurationResultsGrid = 8,  // TConfigurationResultsGrid
};

// Cell class codes.
enum class TCellClassCode : uint8_t {
    GridCell = 0,               // TGridCell and the cells of the data grids
    AirQualityGridCell = 1,     // TAirQualityGridCell
    ModelDirectGridCell = 2,    // TModelDirectGridCell
    MonitorDirectGridCell = 3,  // TMonitorDirectGridCell
    ResultGridCell = 4,         // TResultGridCell
};

// The grid class a reader creates for a stored byte: the high bit is ignored,
// 5 reads as 4 and 6 as 3. A byte with no class raises EGridFileError
// ("unknown grid class code <byte>."), the detail of a damaged grid file.
TGridClassCode GridCodeReadAs(uint8_t stored);

// The cell class a reader creates for a stored byte (high bit ignored); the
// same error for a byte with no class ("unknown cell class code <byte>.").
TCellClassCode CellCodeReadAs(uint8_t stored);

// One of the two tables as the grid unit holds it: the code written for each
// exact class, and the factory of the class that each code reads as. A class
// is compared exactly, so an heir without an entry of its own writes 0.
// Args are the constructor arguments of the factories (for grids, the grid
// definition; for cells, nothing).
template <class Code, class Base, class... Args>
class TClassCodeTable {
public:
    using TCode = Code;
    using TFactory = std::unique_ptr<Base> (*)(Args...);

    // Registers the code written for class T.
    template <class T>
    void Writes(Code code) {
        FWriteCodes[std::type_index(typeid(T))] = code;
    }

    // Registers the factory of the class that reads code (nullptr removes
    // it); gives the factory registered before, nullptr when there was none.
    TFactory Reads(Code code, TFactory factory) {
        auto it = FFactories.find(code);
        const TFactory previous = it == FFactories.end() ? nullptr : it->second;
        if (factory)
            FFactories[code] = factory;
        else if (it != FFactories.end())
            FFactories.erase(it);
        return previous;
    }

    // The factory of the class that reads code; nullptr when none does.
    TFactory ReaderOf(Code code) const {
        auto it = FFactories.find(code);
        return it == FFactories.end() ? nullptr : it->second;
    }

    // The code of the object's exact class; code 0 for a class without one.
    Code CodeOf(const Base& object) const {
        auto it = FWriteCodes.find(std::type_index(typeid(object)));
        return it == FWriteCodes.end() ? Code{} : it->second;
    }

    // Creates the class that code reads as (after GridCodeReadAs or
    // CellCodeReadAs). A code whose class is not in the table is an error.
    std::unique_ptr<Base> Create(Code code, Args... args) const {
        auto it = FFactories.find(code);
        if (it == FFactories.end())
            throw EGridFileError("No class is known for class code " + std::to_string(static_cast<unsigned>(code)) +
                                 ".");
        return it->second(std::forward<Args>(args)...);
    }

private:
    std::map<std::type_index, Code> FWriteCodes;
    std::map<Code, TFactory> FFactories;
};

}  // namespace kestro
