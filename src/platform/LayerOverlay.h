#pragma once
// The overlay of two layers: for each shape of a source layer, the polygons of
// a target layer that overlap it in an area and the area of each overlap.
// Areas are planar, in the units of the layers' coordinates.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/GISLayer.h"

namespace kestro {

class TProgressLine;

struct TShapeOverlap {
    int32_t Target = 0;  // shape index in the target layer
    double Area = 0;     // 0 for a point source
};

struct TSourceOverlaps {
    bool IsPoint = false;
    double SourceArea = 0;  // the source polygon's area
    std::vector<TShapeOverlap> Targets;
};

// One entry per shape of Source, in layer order:
// - a polygon: SourceArea is its area, and Targets the polygons of Target
//   whose interior meets its interior in an area (DE-9IM "2********"), in
//   target layer order, each with the area of the overlap: the target's own
//   area when the source contains it ("T*****FF*"), the source's area when the
//   target contains the source, else the area of their intersection;
// - a point or multipoint: IsPoint, and Targets the polygons whose interior
//   holds a point of it (relate "T");
// - any other shape, and a polygon without area: no targets.
// A polygon whose rings are not valid (crossing itself, for example) is
// mended first (GEOS MakeValid). Candidates come from a GEOS STR tree over
// the extents of the target polygons; the work runs on Threads threads (0:
// one per core; never more than the thread limit, platform/Parallel.h) and gives the same result whatever their number.
// Raises EGISError when GEOS fails on a pair of shapes.
//
// The work is counted in the pairs of a source shape and a target polygon whose
// extents meet, each looked at once, since one source may meet a great many targets
// (a county over a fine grid); Progress (none: nothing is shown) makes the line that
// counts them once their number is known.
using TOverlayProgress = std::function<std::unique_ptr<TProgressLine>(size_t pairs)>;
std::vector<TSourceOverlaps> OverlayLayers(const TGISLayer& source, const TGISLayer& target, unsigned threads,
                                           const TOverlayProgress& progress = nullptr);

}  // namespace kestro
