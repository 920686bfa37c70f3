#pragma once
// A value the library leaves empty (a database null) where a number is read.
//
// Every numeric read of a library value (TFbField's AsInteger, AsDouble and
// kin, the library rows read as a TDataSet) raises EEmptyValue for an empty
// one, naming the column as the schema spells it ("InflationEntries.AllGoodsIndex").
// A column whose emptiness has a meaning is read with the reader's Or form
// (AsDoubleOr(whenEmpty)), which says so where it stands. Whoever knows the row
// describes it on the way out (ReadingRow), so that the user learns which row
// to fill: "the year 2020 of the inflation dataset "NC Inflation"".
#include <string>
#include <utility>

#include "platform/Exception.h"

namespace kestro {

class EEmptyValue : public Exception {
public:
    // Place: the column ("Table.Column"), or the name of a value a query
    // computed; Needed: what the column must hold ("a number", "a formula").
    explicit EEmptyValue(std::string place, std::string row = {}, std::string needed = "a number");
    std::string ClassName() const override { return "EEmptyValue"; }

    const std::string& Place() const { return FPlace; }
    // The row described so far; empty while nobody has.
    const std::string& Row() const { return FRow; }
    // The same error with the row described further: outer becomes the row, or
    // what holds the row described so far ("function X" of "dataset Y").
    EEmptyValue Of(const std::string& outer) const;
    // The same error naming what reads the value: the row described so far,
    // ", which " Reader " reads" ("valuation "VSL"").
    EEmptyValue ReadBy(const std::string& reader) const;

private:
    std::string FPlace;
    std::string FRow;
    std::string FNeeded;
};

// What read() gives; an EEmptyValue it raises is raised again with its row
// described further by describe() (EEmptyValue::Of), called only then.
template <class Read, class Describe>
decltype(auto) ReadingRow(Read&& read, Describe&& describe) {
    try {
        return std::forward<Read>(read)();
    } catch (const EEmptyValue& e) {
        throw e.Of(std::forward<Describe>(describe)());
    }
}

}  // namespace kestro
