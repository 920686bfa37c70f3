#include "objects/dDefTypes.h"

#include "objects/Stream.h"

namespace kestro {

void WriteConfigurationLogInfo(const TConfigurationLogInfo& info, TStream& stream) {
    stream.WriteString(info.BaselineAQG);
    stream.WriteString(info.ControlAQG);
    stream.WriteInt32(info.LatinHypercubePoints);
    stream.WriteString(info.PollutantName);
    stream.WriteString(info.PopulationDataSet);
    stream.WriteInt32(info.PopulationYear);
    stream.WriteSingle(info.Threshold);
}

void ReadConfigurationLogInfo(TStream& stream, TConfigurationLogInfo& info) {
    // The record carries no tag of its own; this only looks at the first string
    // unless that string has the form of a tag.
    ReadVersion(stream);
    TConfigurationLogInfo read;
    read.BaselineAQG = stream.ReadString();
    read.ControlAQG = stream.ReadString();
    read.LatinHypercubePoints = stream.ReadInt32();
    read.PollutantName = stream.ReadString();
    read.PopulationDataSet = stream.ReadString();
    read.PopulationYear = stream.ReadInt32();
    read.Threshold = stream.ReadSingle();
    info = std::move(read);
}

}  // namespace kestro
