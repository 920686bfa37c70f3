// Result columns (keys and values, names, the stream form, appending) and the
// result collections bound to them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "impact/results/ResultInfo.h"
#include "objects/storage/Stream.h"
#include "support/StreamBytes.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::Int32Bytes;
using test::StringBytes;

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
    EXPECT_EQ(s.Bytes(), Int32Bytes(2) + StringBytes("A") + StringBytes("B") + Int32Bytes(2) + StringBytes("1") +
                             StringBytes("") + StringBytes("2") + StringBytes("x"));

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
        Int32Bytes(-1),                                       // negative key count
        Int32Bytes(1) + StringBytes("A") + Int32Bytes(1000),  // more infos than bytes for their values
        Int32Bytes(0) + Int32Bytes(1 << 30),                  // keyless infos far beyond the stream
        Int32Bytes(1) + StringBytes("A") + Int32Bytes(1) + Int32Bytes(50) + "abc",  // a value longer than what is left
    };
    for (const std::string& bytes : cases) {
        TMemoryStream in(bytes, "infos");
        TResultInfoCollection infos;
        EXPECT_THROW(infos.Read(in), EStreamError);
    }
    // Infos without keys take no bytes and still read.
    TMemoryStream keyless(Int32Bytes(0) + Int32Bytes(3), "infos");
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
