/*
 * Adapts a setup-database query to the TDataSet row cursor: MakeQueryDataSet wraps the query in
 * TQueryDataSet, whose constructor moves to the first row, reads each field's origin off it and
 * starts the cursor with the field names. ReadRow then hands out the rows in turn, and Rewind
 * returns to the first.
 */
#include "platform/QueryDataSet.h"

namespace kestro {

namespace {

class TQueryDataSet : public TDataSet {
public:
    TQueryDataSet(TFbQuery query, std::string name) : FQuery(std::move(query)), FName(std::move(name)) {
        // First must come before QueryFieldOrigins, which reads the origins off the current row
        // and gives empty ones when there is none.
        FQuery.First();
        FOrigins = QueryFieldOrigins(FQuery);
        Start(FQuery.FieldNames());
    }

    std::string RowPlace() const override { return FName + ", row " + std::to_string(FRow); }
    std::string Origin(int index) const override { return FOrigins.at(static_cast<size_t>(index)); }

protected:
    bool ReadRow(std::vector<std::string>& values, std::vector<char>& nulls) override {
        // The first call after construction or Rewind reads the row First stood on; each later
        // call moves on before reading.
        if (FStarted) FQuery.Next();
        FStarted = true;
        if (FQuery.Eof()) return false;
        ++FRow;
        for (size_t i = 0; i < values.size(); ++i) {
            const TFbField& field = FQuery.FieldByName(FQuery.FieldNames()[i]);
            nulls[i] = static_cast<char>(field.IsNull());
            values[i] = field.AsString();
        }
        return true;
    }

    void Rewind() override {
        FQuery.First();
        FStarted = false;
        FRow = 0;
    }

private:
    TFbQuery FQuery;
    std::vector<std::string> FOrigins;
    std::string FName;
    bool FStarted = false;
    int64_t FRow = 0;
};

}  // namespace

std::unique_ptr<TDataSet> MakeQueryDataSet(TFbQuery query, std::string name) {
    return std::make_unique<TQueryDataSet>(std::move(query), std::move(name));
}

std::vector<std::string> QueryFieldOrigins(const TFbQuery& query) {
    std::vector<std::string> origins;
    for (const std::string& name : query.FieldNames()) {
        const TFbField* field = query.Eof() ? nullptr : query.FindField(name);
        origins.push_back(field && field->Origin ? *field->Origin : std::string());
    }
    return origins;
}

}  // namespace kestro
