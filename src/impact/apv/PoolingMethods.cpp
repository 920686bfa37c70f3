// The computation of pooling trees: the recursion over the nodes, sums and
// differences, and weighted pooling (subjective weights, fixed effects,
// random / fixed effects) by replication or by sampling.
#include <algorithm>
#include <cmath>
#include <string>

// Defined before the Boost include so that a chi-square argument outside its domain yields a NaN
// result instead of an exception; TChiSquarePolicy below sets the same for the other error kinds.
#define BOOST_MATH_DOMAIN_ERROR_POLICY ignore_error
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/math/distributions/chi_squared.hpp>
#pragma GCC diagnostic pop

#include "impact/apv/PoolingTree.h"
#include "impact/sampling/MedianBinner.h"
#include "impact/sampling/RandomSource.h"
#include "objects/db/dUtils.h"
#include "platform/Exception.h"
#include "platform/System.h"

namespace kestro {

namespace {

using TChiSquarePolicy =
    boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                  boost::math::policies::evaluation_error<boost::math::policies::ignore_error>,
                                  boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                  boost::math::policies::pole_error<boost::math::policies::ignore_error>>;

// The chi-square distribution function; NaN for degrees of freedom not above
// 0 or a statistic that is not a number.
double ChiSquareCdf(double degreesOfFreedom, double x) {
    // The negated comparison also catches NaN degrees of freedom, since any comparison with NaN is
    // false. A node with one input gives 0 degrees of freedom, and PoolRandomFixedEffects reads
    // the NaN as "cannot be tested".
    if (!(degreesOfFreedom > 0) || std::isnan(x)) return std::nan("");
    // The distribution has no mass below 0, so a statistic of 0 (every input mean equal to the
    // weighted point estimate) gives 0 without calling Boost.
    if (x <= 0) return 0;
    if (std::isinf(x)) return 1;
    return boost::math::cdf(boost::math::chi_squared_distribution<double, TChiSquarePolicy>(degreesOfFreedom), x);
}

// A weight as a replication count: weight x 100 (or x 1000) rounded to the
// nearest integer, halves to even.
int32_t RoundedCount(float weight, uint8_t advancedMethod) {
    // Only apRoundToTwoDigits scales by 100; every other advanced method scales by 1000. In the
    // default rounding mode, weight 0.125 becomes 12 at two digits (12.5 rounds to even) and 125
    // at three digits.
    const long double scale = advancedMethod == apRoundToTwoDigits ? 100.0L : 1000.0L;
    return static_cast<int32_t>(std::nearbyint(static_cast<long double>(weight) * scale));
}

// Dispatch uses this to emit nothing when every child group came back empty.
bool HasResults(const TResultArrayArray& groups) {
    for (const TResultArray& group : groups)
        if (!group.empty()) return true;
    return false;
}

// Groups are concatenated in child order. FWeights is indexed by position in this flat list, so
// weight w belongs to the w-th input over all children together.
TResultArray Flatten(const TResultArrayArray& groups) {
    TResultArray inputs;
    for (const TResultArray& group : groups) inputs.insert(inputs.end(), group.begin(), group.end());
    return inputs;
}

// Sums and differences take each group's results last first.
TResultArray GatherReversed(const TResultArrayArray& groups) {
    // For groups {a, b} and {c}, this gives b, a, c: each group is reversed, but the group order
    // is kept.
    TResultArray inputs;
    for (const TResultArray& group : groups) inputs.insert(inputs.end(), group.rbegin(), group.rend());
    return inputs;
}

// Any method value from pmSumDependent through pmSubtractionIndependent counts, so this relies on
// the four sum and difference constants lying next to each other.
bool IsSumOrDifference(uint8_t method) { return method >= pmSumDependent && method <= pmSubtractionIndependent; }

// Monte Carlo draws of one input of weight w.
int64_t DrawsOfWeight(int32_t iterations, float weight) {
    // The + 1 gives every input at least one draw, even at weight 0. For example, 5000 iterations
    // at float weight 0.3 (slightly above 0.3) gives floor(1500.00006) + 1 = 1501. Over weights
    // that sum to 1, the total is at most iterations plus the input count, which is what
    // PoolByMonteCarloWeights reserves.
    return static_cast<int64_t>(std::floor(static_cast<long double>(iterations) * weight)) + 1;
}

// Whether a variance weighs an input by its inverse: one of 0 gives no weight,
// and so does one beyond single precision (missing), whose inverse would be
// all but 0, or one that is not a number.
bool Weighs(float variance) { return variance > 0; }

// The point estimate of weighted pooling: the weighted sum of the inputs'.
double WeightedPointEstimate(const TResultArray& inputs, const TSingleArray& weights) {
    // Reads weights[w] for every input, so weights must be at least as long as inputs; both
    // callers check this first with CheckWeightCount.
    double pointEstimate = 0;
    for (size_t w = 0; w < inputs.size(); ++w) pointEstimate += weights[w] * inputs[w]->GetPointEstimate();
    return pointEstimate;
}

}  // namespace

// ---------------------------------------------------------------- recursion

void TPoolingNode::Pool(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context) {
    // The regular pass: it never recomputes fixed or random effects weights, so those come from an
    // earlier PoolNational on the same nodes. A column index out of range throws.
    PoolRecursive(results, pooled, context, false);
}

void TPoolingNode::PoolNational(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context) {
    // The national pass: its flag reaches Dispatch as computeWeights, so fixed and random effects
    // weights are derived from these results. An out-of-range column shows a message and adds
    // nothing.
    PoolRecursive(results, pooled, context, true);
}

void TPoolingNode::PoolRecursive(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context,
                                 bool national) {
    if (FElement) {
        const int32_t e = FElement->Index();
        if (e < 0 || static_cast<size_t>(e) >= results.size()) {
            const std::string text =
                "Index " + std::to_string(e) + ">=" + " Length(NationalResults) " + std::to_string(results.size());
            if (national) {
                ShowMessage(text);
                return;
            }
            throw ERangeError("Pooling reads result column " + std::to_string(e) + " of " +
                              std::to_string(results.size()) + " columns.");
        }
        const TResultArray& column = results[static_cast<size_t>(e)];
        // A single result is copied unchanged whatever the pooling method, since there is nothing
        // to combine.
        if (column.size() == 1) {
            pooled.push_back(column[0]->CreateCopy(*column[0]));
        } else if (FPoolingMethod != pmNone) {
            // Pooling only reads its inputs, so the column's results serve as
            // the one group without copies.
            Dispatch(TResultArrayArray{column}, pooled, context, national);
        } else {
            // Without a pooling method, each result of the column is passed up as its own copy, so
            // the parent sees several results from this one node.
            for (TResult* result : column) pooled.push_back(result->CreateCopy(*result));
        }
        return;
    }
    // A pass-through node appends its children's results straight into the caller's list, in child
    // order.
    if (FPoolingMethod == pmNone) {
        for (const auto& child : FChildren) child->PoolRecursive(results, pooled, context, national);
        return;
    }
    // Each child's results are owned here, and groups holds raw pointers into them. These pointers
    // stay valid through Dispatch because owned outlives that call.
    std::vector<TPooledResults> owned(FChildren.size());
    TResultArrayArray groups(FChildren.size());
    for (size_t i = 0; i < FChildren.size(); ++i) {
        FChildren[i]->PoolRecursive(results, owned[i], context, national);
        for (const auto& result : owned[i]) groups[i].push_back(result.get());
    }
    Dispatch(groups, pooled, context, national);
}

void TPoolingNode::Dispatch(const TResultArrayArray& groups, TPooledResults& pooled, TPoolingContext& context,
                            bool computeWeights) {
    // With no input at all, the node adds no result, and its parent then sees an empty group.
    if (!HasResults(groups)) return;
    switch (FPoolingMethod) {
        // Sums and differences receive the inputs reversed within each group (see GatherReversed);
        // the weighted methods receive them in plain flat order.
        case pmSumDependent:
            PoolDependent(GatherReversed(groups), cmSum, pooled);
            break;
        case pmSumIndependent:
            PoolIndependent(GatherReversed(groups), cmSum, pooled, context);
            break;
        case pmSubtractionDependent:
            PoolDependent(GatherReversed(groups), cmSubtraction, pooled);
            break;
        case pmSubtractionIndependent:
            PoolIndependent(GatherReversed(groups), cmSubtraction, pooled, context);
            break;
        case pmSubjectiveWeights: {
            // N: the first result of the last group that holds any.
            int32_t n = 0;
            for (const TResultArray& group : groups)
                if (!group.empty()) n = group[0]->GetPercentileCount();
            // n is used only when the replication counts still have to be built;
            // PrepareSubjectiveWeights leaves them alone once they exist.
            PrepareSubjectiveWeights(n);
            PoolSubjectiveWeights(Flatten(groups), pooled, context);
            break;
        }
        case pmFixedEffects:
            // computeWeights is true only on the national pass; the regular pass reuses the
            // weights stored on the node.
            PoolFixedEffects(Flatten(groups), pooled, context, computeWeights);
            break;
        case pmRandomFixedEffects:
            PoolRandomFixedEffects(Flatten(groups), pooled, context, computeWeights);
            break;
        default:
            throw ERangeError("Unknown pooling method " + std::to_string(FPoolingMethod) + " in the pooling node " +
                              DisplayName() + ".");
    }
}

// ---------------------------------------------------------------- sums and differences

void TPoolingNode::PoolDependent(const TResultArray& inputs, uint8_t mode, TPooledResults& pooled) {
    pooled.push_back(CombineResultsDependent(inputs, mode));
}

void TPoolingNode::PoolIndependent(const TResultArray& inputs, uint8_t mode, TPooledResults& pooled,
                                   TPoolingContext& context) {
    // Independent combination draws through the shared random source and buffer carried by the
    // context, with the node's own iteration count.
    pooled.push_back(CombineResultsIndependent(inputs, FMonteCarloIterations, mode, *context.Random, *context.Buffer));
}

// ---------------------------------------------------------------- weighted pooling

std::string TPoolingNode::DisplayNameForErrors() const {
    const std::string name = DisplayName();
    return name.empty() ? "(unnamed)" : name;
}

std::string TPoolingNode::PoolingMethodText() const { return PoolingMethodToText(FPoolingMethod); }

// Weighted pooling indexes FWeights by flat input position, so any mismatch between the two counts
// is an error, not a partial result.
void TPoolingNode::CheckWeightCount(size_t inputs, size_t weights) const {
    if (inputs != weights)
        throw ERangeError("The pooling node " + DisplayNameForErrors() + " (" + PoolingMethodText() + ") has " +
                          std::to_string(weights) + " weights for " + std::to_string(inputs) + " pooled inputs.");
}

// Each input gets a replication count from its weight. Weights 1 and 3 normalise to 0.25 and 0.75.
// If the weights sum to 0, each gets 1/size instead, so three zero weights become one third each.
void TPoolingNode::PrepareSubjectiveWeights(int32_t percentileCount) {
    if (FPoolingMethod != pmSubjectiveWeights) return;
    if (!FWeightsNormalised) {
        long double sum = 0;
        for (float w : FWeights) sum += w;
        if (sum != 0)
            for (float& w : FWeights) w = static_cast<float>(w / sum);
        else
            for (float& w : FWeights) w = static_cast<float>(1.0L / static_cast<long double>(FWeights.size()));
        // Normalisation happens once; only SetWeights and ClearSubjectiveWeights reset the flag
        // and the counts.
        FWeightsNormalised = true;
    }
    // Counts are built only when empty, so later calls reuse them. The first call's percentile
    // count sets the total.
    if (FReplicationCounts.empty() && !FWeights.empty()) ComputeReplicationCounts(percentileCount, true);
}

// Weights 0.25 and 0.75 at two digits with 20 percentiles give counts 25 and 75, sum 100 and total
// 2000. Reduction divides by the smallest count (25), giving counts 1 and 3 and total 80.
void TPoolingNode::ComputeReplicationCounts(int32_t percentileCount, bool reduce) {
    FReplicationCounts.resize(FWeights.size());
    int64_t sum = 0;
    for (size_t w = 0; w < FWeights.size(); ++w) {
        FReplicationCounts[w] = RoundedCount(FWeights[w], FAdvancedPoolingMethod);
        sum += FReplicationCounts[w];
    }
    int64_t total = sum * percentileCount;
    if (reduce && !FReplicationCounts.empty()) {
        // Counts with a common factor (25 and 75) shrink by it (1 and 3). A
        // count of 0 gives no factor: that input adds no values.
        const int32_t smallest = *std::min_element(FReplicationCounts.begin(), FReplicationCounts.end());
        // Reduction happens only when the smallest count is positive and divides every count. A 0
        // count, or counts such as 20 and 30, leave everything unreduced.
        if (smallest > 0 && std::all_of(FReplicationCounts.begin(), FReplicationCounts.end(),
                                        [smallest](int32_t c) { return c % smallest == 0; })) {
            for (int32_t& c : FReplicationCounts) c /= smallest;
            total /= smallest;
        }
    }
    // The total is clamped so that large counts times percentiles cannot overflow the 32-bit
    // field.
    FReplicationTotal = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

void TPoolingNode::PoolSubjectiveWeights(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context) {
    PoolByRoundedWeights(inputs, pooled, context);
}

// Inverse-variance weights: variances 1 and 4 give inverses 1 and 0.25, so s1 is 1.25 and the
// weights are 0.8 and 0.2. An input whose variance does not weigh gets weight 0.
void TPoolingNode::ComputeFixedEffectsWeights(const TResultArray& inputs) {
    const size_t k = inputs.size();
    const int32_t n = inputs.back()->GetPercentileCount();
    double s1 = 0;
    for (TResult* input : inputs) {
        const float v = input->GetVariance();
        if (Weighs(v)) s1 += 1.0 / v;
    }
    FWeights.assign(k, 0.0f);
    FMeans.assign(k, 0.0f);
    FStdDevs.assign(k, 0.0f);
    for (size_t w = 0; w < k; ++w) {
        if (s1 != 0) {
            const float v = inputs[w]->GetVariance();
            FWeights[w] = Weighs(v) ? static_cast<float>((1.0 / v) / s1) : 0.0f;
            FMeans[w] = inputs[w]->GetMean();
            FStdDevs[w] = inputs[w]->GetStdDev();
        } else {
            // If no input weighs, every input gets 1/k, and its mean and standard deviation stay
            // 0.
            FWeights[w] = static_cast<float>(1.0 / static_cast<double>(k));
        }
    }
    // Old counts are cleared first, so exact Monte Carlo leaves none behind. Counts for rounded
    // weights are not reduced, unlike subjective weights.
    FReplicationCounts.clear();
    FReplicationTotal = 0;
    if (FAdvancedPoolingMethod != apExactMonteCarlo) ComputeReplicationCounts(n, false);
}

void TPoolingNode::PoolFixedEffects(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context,
                                    bool computeWeights) {
    // Without computeWeights, the weights from the national pass are reused as stored.
    if (computeWeights) ComputeFixedEffectsWeights(inputs);
    if (FAdvancedPoolingMethod == apExactMonteCarlo)
        PoolByMonteCarloWeights(inputs, pooled, context);
    else
        PoolByRoundedWeights(inputs, pooled, context);
}

void TPoolingNode::PoolRandomFixedEffects(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context,
                                          bool computeWeights) {
    // Weights are derived only on the national pass; otherwise the stored weights go straight to
    // pooling below.
    if (computeWeights) {
        const size_t k = inputs.size();
        const int32_t n = inputs.back()->GetPercentileCount();
        long double s1 = 0, s2 = 0;
        for (TResult* input : inputs) {
            const float v = input->GetVariance();
            if (!Weighs(v)) continue;
            const long double inverse = 1.0L / v;
            s1 += inverse;
            s2 += inverse * inverse;
        }
        // If no input has a usable variance, fixed effects take over, and they give equal weights.
        if (s1 == 0) {
            PoolFixedEffects(inputs, pooled, context, true);
            return;
        }
        // The inverse-variance weighted point estimate. The deviations in the heterogeneity
        // statistic below are taken of each input's mean from this value.
        long double mean = 0;
        for (TResult* input : inputs) {
            const float v = input->GetVariance();
            if (Weighs(v)) mean += (1.0L / v) / s1 * input->GetPointEstimate();
        }
        long double q = 0;
        for (TResult* input : inputs) {
            const float v = input->GetVariance();
            if (!Weighs(v)) continue;
            const long double d = mean - input->GetMean();
            q += (1.0L / v) * d * d;
        }
        // The upper tail 1 - p is the significance of the heterogeneity. For k = 3 and Q = 6, the
        // 2-degree CDF is 1 - e^-3 ≈ 0.950, so 1 - p ≈ 0.0498 does not exceed 0.05, and random
        // effects weights follow. k counts every input, including those without weight.
        const double p = ChiSquareCdf(static_cast<double>(k) - 1, static_cast<double>(q));
        if (std::isnan(p) || 1 - p > 0.05) {
            // The heterogeneity is not significant (or cannot be tested).
            PoolFixedEffects(inputs, pooled, context, true);
            return;
        }
        // The between-input variance, taken from how far Q exceeds its k - 1 degrees of freedom,
        // scaled by s1 - s2/s1.
        const long double tau2 = (q - (static_cast<long double>(k) - 1)) / (s1 - s2 / s1);
        std::vector<long double> adjusted(k, 0.0L);
        long double total = 0;
        for (size_t w = 0; w < k; ++w) {
            const float v = inputs[w]->GetVariance();
            // Adding tau2 to every variance evens the weights. With variances 1 and 4 and tau2 =
            // 1, the values 0.5 and 0.2 normalise to about 0.714 and 0.286, against 0.8 and 0.2
            // under fixed effects.
            adjusted[w] = Weighs(v) ? 1.0L / (v + tau2) : 0.0L;
            total += adjusted[w];
        }
        FWeights.assign(k, 0.0f);
        FMeans.assign(k, 0.0f);
        FStdDevs.assign(k, 0.0f);
        for (size_t w = 0; w < k; ++w) {
            FWeights[w] = static_cast<float>(adjusted[w] / total);
            FMeans[w] = inputs[w]->GetMean();
            FStdDevs[w] = inputs[w]->GetStdDev();
        }
        FReplicationCounts.clear();
        FReplicationTotal = 0;
        if (FAdvancedPoolingMethod != apExactMonteCarlo) ComputeReplicationCounts(n, false);
    }
    if (FAdvancedPoolingMethod == apExactMonteCarlo)
        PoolByMonteCarloWeights(inputs, pooled, context);
    else
        PoolByRoundedWeights(inputs, pooled, context);
}

void TPoolingNode::PoolByRoundedWeights(const TResultArray& inputs, TPooledResults& pooled, TPoolingContext& context) {
    CheckWeightCount(inputs.size(), FWeights.size());
    // Counts exist only after PrepareSubjectiveWeights or a national pass with computeWeights;
    // weights read back from a stream arrive without them.
    if (FReplicationCounts.size() != inputs.size())
        throw ERangeError("The pooling node " + DisplayNameForErrors() + " (" + PoolingMethodText() +
                          ") has no replication counts for its " + std::to_string(inputs.size()) +
                          " inputs: its weights were not computed from national results.");
    // Every percentile of input w enters the sample count w times: kept as
    // (value, count) pairs, whose medians are those of the written-out sample.
    std::vector<TCountedValue>& items = context.Buffer->Counted;
    // The counted buffer belongs to the tree and is shared through the context. It is cleared on
    // each call, so it holds only this node's values.
    items.clear();
    std::vector<float> scratch;
    for (size_t w = 0; w < inputs.size(); ++w) {
        const int32_t count = FReplicationCounts[w];
        const int32_t nw = inputs[w]->GetPercentileCount();
        const float* p = PercentileData(*inputs[w], scratch);
        for (int32_t j = 0; j < nw; ++j) items.push_back({p[j], count});
    }
    // The output has as many percentiles as the last input, whatever the other inputs' counts;
    // every value of every input still enters the bins.
    const int32_t n = inputs.back()->GetPercentileCount();
    std::vector<float> percentiles(static_cast<size_t>(n));
    BinMediansOfCounted(items, n, percentiles.data());
    pooled.push_back(TPopulationResult::FromSingles(percentiles, WeightedPointEstimate(inputs, FWeights), 0, 0, 0));
}

void TPoolingNode::PoolByMonteCarloWeights(const TResultArray& inputs, TPooledResults& pooled,
                                           TPoolingContext& context) {
    CheckWeightCount(inputs.size(), FWeights.size());
    // Sample is the tree's shared buffer, cleared here so that only this node's draws are binned.
    std::vector<float>& sample = context.Buffer->Sample;
    sample.clear();
    sample.reserve(FWeights.size() + static_cast<size_t>(std::max(FMonteCarloIterations, 0)));
    std::vector<float> scratch;
    TRandomSource& random = *context.Random;
    for (size_t w = 0; w < inputs.size(); ++w) {
        const int32_t nw = inputs[w]->GetPercentileCount();
        // An input without percentiles adds no draws even when it has weight. MethodDraws skips it
        // in the same way.
        if (nw <= 0) continue;  // nothing to draw from
        const float* p = PercentileData(*inputs[w], scratch);
        const int64_t draws = DrawsOfWeight(FMonteCarloIterations, FWeights[w]);
        // Each draw picks one of the input's nw percentiles at random, so an input's share of the
        // sample follows its weight.
        for (int64_t d = 0; d < draws; ++d) sample.push_back(p[random.Below(nw)]);
    }
    const int32_t n = inputs.back()->GetPercentileCount();
    std::vector<float> percentiles(static_cast<size_t>(n));
    BinMedians(sample, n, percentiles.data());
    pooled.push_back(TPopulationResult::FromSingles(percentiles, WeightedPointEstimate(inputs, FWeights), 0, 0, 0));
}

// ---------------------------------------------------------------- draw counts

int64_t TPoolingNode::MethodDraws(const std::vector<std::vector<int32_t>>& groups) const {
    // For independent sums and differences, the draw count depends on the total input count and on
    // the last percentile count of the first non-empty group.
    if (FPoolingMethod == pmSumIndependent || FPoolingMethod == pmSubtractionIndependent) {
        int64_t count = 0;
        int32_t first = -1;
        for (const auto& group : groups) {
            if (first < 0 && !group.empty()) first = group.back();
            count += static_cast<int64_t>(group.size());
        }
        return IndependentDrawCount(count, first, FMonteCarloIterations);
    }
    // Exact Monte Carlo weighting counts DrawsOfWeight for each input with percentiles, walking
    // the inputs in Flatten order. Inputs beyond the weight list add nothing.
    if ((FPoolingMethod == pmFixedEffects || FPoolingMethod == pmRandomFixedEffects) &&
        FAdvancedPoolingMethod == apExactMonteCarlo) {
        int64_t draws = 0;
        size_t w = 0;
        for (const auto& group : groups)
            for (int32_t n : group) {
                if (w < FWeights.size() && n > 0) draws += DrawsOfWeight(FMonteCarloIterations, FWeights[w]);
                ++w;
            }
        return draws;
    }
    // Dependent sums, subjective weights and rounded weights draw nothing at random.
    return 0;
}

// Follows PoolRecursive without pooling. outputCounts receives the percentile count of each result
// the node would emit, and the return value is the total random draws. An out-of-range column adds
// nothing and throws nothing.
int64_t TPoolingNode::CountDraws(const TResultArrayArray& results, std::vector<int32_t>& outputCounts) const {
    std::vector<std::vector<int32_t>> groups;
    int64_t draws = 0;
    if (FElement) {
        const int32_t e = FElement->Index();
        if (e < 0 || static_cast<size_t>(e) >= results.size()) return 0;
        const TResultArray& column = results[static_cast<size_t>(e)];
        // These are the copy paths of PoolRecursive: each result passes up with its own count, and
        // no draws are made.
        if (column.size() == 1 || FPoolingMethod == pmNone) {
            for (TResult* result : column) outputCounts.push_back(result->GetPercentileCount());
            return 0;
        }
        groups.emplace_back();
        for (TResult* result : column) groups.back().push_back(result->GetPercentileCount());
    } else {
        if (FPoolingMethod == pmNone) {
            for (const auto& child : FChildren) draws += child->CountDraws(results, outputCounts);
            return draws;
        }
        for (const auto& child : FChildren) {
            groups.emplace_back();
            draws += child->CountDraws(results, groups.back());
        }
    }
    // first is the last count of the first non-empty group, which becomes inputs[0] after
    // GatherReversed. last is the last count of the last non-empty group, the same as
    // inputs.back() after Flatten.
    int32_t first = -1, last = -1;
    for (const auto& group : groups)
        if (!group.empty()) {
            if (first < 0) first = group.back();
            last = group.back();
        }
    // As in Dispatch, a node with no inputs emits no result.
    if (first < 0) return draws;  // no inputs, no output
    draws += MethodDraws(groups);
    outputCounts.push_back(IsSumOrDifference(FPoolingMethod) ? first : last);
    return draws;
}

// ---------------------------------------------------------------- TPoolingTree

void TPoolingTree::Pool(const TResultArrayArray& results, TPooledResults& pooled, TPoolingContext& context) {
    // The list is always cleared, so empty results leave it empty. Roots append in order.
    pooled.clear();
    if (results.empty()) return;
    for (const auto& root : FRoots) root->Pool(results, pooled, context);
}

void TPoolingTree::Pool(const TResultArrayArray& results, TPooledResults& pooled, TRandomSource& random) {
    // Every call on this tree shares FBuffer, the scratch space that the weighted pooling methods
    // clear and refill.
    TPoolingContext context{&random, &FBuffer};
    Pool(results, pooled, context);
}

// Run for its side effects only: fixed and random effects weights, means, standard deviations and
// replication counts. It must come before Pool for nodes with rounded weights, or
// PoolByRoundedWeights throws.
void TPoolingTree::GeneratePoolingWeights(const TResultArrayArray& nationalResults, TRandomSource& random) {
    if (nationalResults.empty()) return;
    TPoolingContext context{&random, &FBuffer};
    for (const auto& root : FRoots) {
        TPooledResults discarded;
        root->PoolNational(nationalResults, discarded, context);
    }
}

}  // namespace kestro
