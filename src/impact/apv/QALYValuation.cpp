/*
 * Copies, describes, streams and applies a QALY valuation. LoadFromStream reads the fields in
 * exactly the order SaveToStream writes them, with the number of values stored as the highest
 * index. ValueQALYResult turns the percentiles of an incidence result into 100 valued percentiles.
 * It draws per-case QALY values from Values either at Latin hypercube points or at random. It
 * keeps its sample buffers in members, so calls on one object share them.
 */
#include "impact/apv/QALYValuation.h"

#include <string>

#include "impact/results/Uncertainty.h"
#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "objects/storage/Stream.h"
#include "platform/Exception.h"

namespace kestro {

namespace {

// Each valued result has this many percentiles, whatever the percentile count of the input.
constexpr int32_t QALYValuedPercentiles = 100;
// The first version whose QALY valuations carry their fields.
constexpr int32_t FirstQALYVersion = 20402;

}  // namespace

// Values is sized from ValueCount, not from the source's array. With ValueCount 5 and only 3
// values, the copy holds five zeros, and a negative ValueCount gives an empty array. Description
// and the draw buffers are not copied.
std::unique_ptr<TQALYValuation> TQALYValuation::CreateCopy(const TQALYValuation& source) {
    auto copy = std::make_unique<TQALYValuation>();
    copy->QALYDataSet = source.QALYDataSet;
    copy->StartAge = source.StartAge;
    copy->EndAge = source.EndAge;
    copy->ValueCount = source.ValueCount;
    copy->Multiplier = source.Multiplier;
    copy->RandomDraws = source.RandomDraws;
    copy->DrawCount = source.DrawCount;
    copy->Values.assign(static_cast<size_t>(std::max(source.ValueCount, 0)), 0.0f);
    if (source.Values.size() == copy->Values.size()) copy->Values = source.Values;
    return copy;
}

std::string TQALYValuation::GetDescription() {
    Description = QALYDataSet.Qualifier + " | " + std::to_string(StartAge) + "-" + std::to_string(EndAge);
    return Description;
}

void TQALYValuation::SaveToStream(TStream& stream) const {
    WriteVersion(CurrentVersionTag, stream);
    stream.WriteString(QALYDataSet.Name);
    stream.WriteString(QALYDataSet.EndpointGroup);
    stream.WriteString(QALYDataSet.Endpoint);
    stream.WriteString(QALYDataSet.Qualifier);
    stream.WriteString(QALYDataSet.Description);
    stream.WriteInt32(StartAge);
    stream.WriteInt32(EndAge);
    stream.WriteInt32(ValueCount);
    // Writes the highest index, not the count: no values are written as -1, and 10 values as 9.
    stream.WriteInt32(static_cast<int32_t>(Values.size()) - 1);
    for (float v : Values) stream.WriteSingle(v);
    stream.WriteSingle(Multiplier);
}

void TQALYValuation::LoadFromStream(TStream& stream) {
    // An older stream ends after its tag, so every field keeps the value it had before the call.
    if (ReadVersion(stream) < FirstQALYVersion) return;
    QALYDataSet.Name = stream.ReadString();
    QALYDataSet.EndpointGroup = stream.ReadString();
    QALYDataSet.Endpoint = stream.ReadString();
    QALYDataSet.Qualifier = stream.ReadString();
    QALYDataSet.Description = stream.ReadString();
    StartAge = stream.ReadInt32();
    EndAge = stream.ReadInt32();
    ValueCount = stream.ReadInt32();
    const int32_t high = stream.ReadInt32();
    // -1 stands for no values, and anything lower is reported as a bad count.
    if (high < -1) stream.Fail("a QALY value count of " + std::to_string(int64_t{high} + 1));
    // Each Single takes 4 bytes, so a count of 10 needs 40 remaining bytes. The count is compared
    // with what the stream can still hold before Values is resized.
    if (static_cast<int64_t>(high) + 1 > stream.Remaining() / 4)
        stream.Fail("a QALY value count of " + std::to_string(int64_t{high} + 1) + " does not fit the " +
                    std::to_string(stream.Remaining()) + " bytes left");
    Values.resize(static_cast<size_t>(int64_t{high} + 1));
    for (float& v : Values) v = stream.ReadSingle();
    Multiplier = stream.ReadSingle();
}

std::unique_ptr<TPopulationResult> TQALYValuation::ValueQALYResult(TResult& result, TRandomSource& random) {
    const int32_t n = result.GetPercentileCount();
    const float* p = PercentileData(result, FScratch);
    TVec draws;
    // In Latin hypercube mode, DrawCount QALY values are read from Values at the hypercube points,
    // and every draw multiplies every percentile. 100 draws and 20 percentiles give 2000 products.
    if (!RandomDraws) {
        // The points are rebuilt only when DrawCount has changed since they were last built.
        if (static_cast<int32_t>(FLatinHypercube.size()) != DrawCount)
            FLatinHypercube = LatinHypercubePercentiles(DrawCount);
        draws = CustomQuantiles(FLatinHypercube, Values, 0, 0, 0);
        FSample.resize(draws.size() * static_cast<size_t>(n));
        float* out = FSample.data();
        for (double d : draws)
            for (int32_t j = 0; j < n; ++j) *out++ = static_cast<float>(d * p[j]);
    } else {
        // In random mode, DrawCount uniform reals pick values from Values, and each draw
        // multiplies one percentile chosen by random.Below(n). So 100 draws give 100 products, and
        // with no percentiles the sample stays empty.
        FRandomPercentiles.resize(static_cast<size_t>(std::max(DrawCount, 0)));
        for (double& u : FRandomPercentiles) u = random.Real();
        draws = CustomQuantiles(FRandomPercentiles, Values, 0, 0, 0);
        FSample.clear();
        if (n > 0)
            for (double d : draws) FSample.push_back(static_cast<float>(d * p[random.Below(n)]));
    }
    std::vector<float> percentiles(QALYValuedPercentiles);
    BinMedians(FSample, QALYValuedPercentiles, percentiles.data());
    // The point estimate ignores the draws: it is the result's point estimate times Multiplier,
    // rounded to single precision.
    const double pointEstimate = static_cast<float>(result.GetPointEstimate() * Multiplier);
    return TPopulationResult::FromSingles(percentiles, pointEstimate, 0, 0, 0);
}

}  // namespace kestro
