// Result columns (keys and values, names, the stream form, appending) and the
// result collections bound to them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "impact/results/ResultInfo.h"
#include "objects/storage/Stream.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {

std::string Int(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string Str(const std::string& s) { return Int(static_cast<int32_t>(s.size())) + s; }

// Keys A and B; the first info holds 1 under A, the second 2 under A and x under B.
void FillTwoColumns(TResultInfoCollection& infos) {
    infos.GetKeys() = {"A", "B"};
    infos.AddNew().SetValue("A", "1");
    TResultInfo& second = infos.AddNew();
    second.SetValue("a", "2");
    second.SetValue("B", "x");
}

TEST(ResultInfo, ValuesAreKeptByKeyWithoutRegardToCase) {
    TResultInfoCollection infos;
    FillTwoColumns(infos);
    TResultInfo& second = infos.GetItem(1);
    EXPECT_EQ(second.GetValue("A"), "2");
    EXPECT_EQ(infos.GetItem(0).GetValue("b"), "");
    second.SetValue("b", "y");
    EXPECT_EQ(second.GetValue("B"), "y");
    for (auto op : {+[](TResultInfo& i) { i.GetValue("Endpoint"); }, +[](TResultInfo& i) { i.SetValue("C", "v"); }}) {
        try {
            op(second);
            ADD_FAILURE() << "a key the collection lacks was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Key does not exist: ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(second.GetName(), "Result1");
    second.SetName("Mortality");
    EXPECT_EQ(second.GetName(), "Mortality");
}

TEST(ResultInfoCollection, WritesKeysThenEveryValueOfEveryInfoAndReadsThemBack) {
    TResultInfoCollection infos;
    FillTwoColumns(infos);
    infos.GetItem(0).SetName("named");
    TMemoryStream s;
    infos.Write(s);
    EXPECT_EQ(s.Bytes(), Int(2) + Str("A") + Str("B") + Int(2) + Str("1") + Str("") + Str("2") + Str("x"));

    TMemoryStream in(s.Bytes(), "infos");
    TResultInfoCollection back;
    back.Read(in);
    EXPECT_EQ(back.GetKeys(), (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.GetItem(1).GetValue("B"), "x");
    // Names are not stored.
    EXPECT_EQ(back.GetItem(0).GetName(), "Result0");

    TResultInfoCollection appended;
    appended.Append(infos);
    EXPECT_EQ(appended.GetKeys(), infos.GetKeys());
    ASSERT_EQ(appended.Count(), 2);
    EXPECT_EQ(appended.GetItem(0).GetValue("A"), "1");
    EXPECT_EQ(appended.GetItem(1).GetValue("B"), "x");
}

TEST(ResultInfoCollection, DamagedCountsAreStreamErrors) {
    const std::string cases[] = {
        Int(-1),                                       // negative key count
        Int(1) + Str("A") + Int(1000),                 // more infos than bytes for their values
        Int(0) + Int(1 << 30),                         // keyless infos far beyond the stream
        Int(1) + Str("A") + Int(1) + Int(50) + "abc",  // a value longer than what is left
    };
    for (const std::string& bytes : cases) {
        TMemoryStream in(bytes, "infos");
        TResultInfoCollection infos;
        EXPECT_THROW(infos.Read(in), EStreamError);
    }
    // Infos without keys take no bytes and still read.
    TMemoryStream keyless(Int(0) + Int(3), "infos");
    TResultInfoCollection infos;
    infos.Read(keyless);
    EXPECT_EQ(infos.Count(), 3);
}

TEST(ResultCollection, NeverHoldsMoreResultsThanColumnsAndStaysAsItWasWhenRefused) {
    const std::string message =
        "results <= result columns: a result collection holds no more results than its result columns.";
    TResultInfoCollection three;
    for (int i = 0; i < 3; ++i) three.AddNew();
    TResultCollection results;
    // Unbound: no result fits.
    EXPECT_THROW(results.Add(TPopulationResult::Create()), EAssertionFailed);
    EXPECT_EQ(results.Count(), 0);
    results.SetResultInfoCollection(&three);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results.Add(TPopulationResult::CreateWithCount(i)), i);
    try {
        results.Add(TPopulationResult::Create());
        ADD_FAILURE() << "a fourth result was accepted";
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.what(), message);
    }
    EXPECT_EQ(results.Count(), 3);
    EXPECT_EQ(results.GetItem(2).GetPercentileCount(), 2);
    EXPECT_EQ(results.GetResultInfo(2), &three.GetItem(2));
    EXPECT_EQ(results.GetResultInfo(3), nullptr);

    // A binding that the results would overflow is refused and the old one kept.
    TResultInfoCollection two;
    two.AddNew();
    two.AddNew();
    EXPECT_THROW(results.SetResultInfoCollection(&two), EAssertionFailed);
    EXPECT_EQ(results.ResultInfoCollection(), &three);
    EXPECT_NO_THROW(results.CheckCount());
    EXPECT_THROW(results.GetItem(3), ERangeError);
}

}  // namespace
}  // namespace kestro
