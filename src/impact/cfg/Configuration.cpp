/*
 * Stores, reads, copies and logs a health impact run configuration. Write and Read keep the same
 * field order. Read builds the pollutant before the functions so that each function can bind to
 * it. Read also finds the population dataset in the context's setup and hands its population
 * configuration to every function. CreateCopy copies the pollutant by saving it to a stream and
 * loading it back, then rebinds the copied functions to that copy. LoadFromStorage runs Read and
 * then checks what is left of the stream.
 */
#include "impact/cfg/Configuration.h"

#include "expr/GroupSupport.h"
#include "impact/functions/LibraryLookup.h"
#include "objects/base/StringUtilities.h"
#include "objects/db/dUtils.h"
#include "objects/entities/bPollutant.h"
#include "objects/entities/bPopulationDataSet.h"
#include "objects/entities/bSetup.h"
#include "objects/storage/Stream.h"

namespace kestro {

namespace {

// The census grid's population dataset was stored under two spellings.
const std::string CensusSpaced = "United States Census - CMAQ 36km";
const std::string CensusJoined = "United States Census - CMAQ36km";

// Tries the translated name first; a name spelled either way for the census grid falls back to the
// other spelling. A null setup or an unmatched name gives null.
TbPopulationDataSet* FindPopulationDataSet(TbSetup* setup, const std::string& storedName) {
    if (!setup) return nullptr;
    std::string name = TranslateLegacyGridName(storedName);
    TbPopulationDataSetCollection& sets = setup->GetPopulationDataSets();
    TbPopulationDataSet* found = sets.FindByName(name);
    if (!found && name == CensusSpaced) found = sets.FindByName(name = CensusJoined);
    if (!found && name == CensusJoined) found = sets.FindByName(CensusSpaced);
    return found;
}

}  // namespace

std::unique_ptr<TbPollutant> TConfiguration::CopyPollutant(TbPollutant& source) {
    TMemoryStream bytes("pollutant copy");
    source.SaveToStream(bytes);
    // The stream must be rewound before the copy can load what was just saved.
    bytes.Seek(0);
    auto copy = std::make_unique<TbPollutant>(source.Connection());
    copy->LoadFromStream(bytes);
    return copy;
}

std::string LogDateNow() { return FormatDateTimeText("ddddd h:nn am/pm", NowValue()); }

TConfiguration::TConfiguration(const TRunContext& context) : FContext(context) {}

TConfiguration::~TConfiguration() = default;

std::unique_ptr<TConfiguration> TConfiguration::CreateCopy(TConfiguration& source) {
    auto copy = std::make_unique<TConfiguration>(source.FContext);
    // The pollutant is copied before the functions, so that the rebinding below has the copy's
    // pollutant to bind to.
    if (source.Pollutant()) copy->SetPollutant(CopyPollutant(*source.Pollutant()));
    // The dataset is shared, not copied. The log info copied next replaces the name that this call
    // sets.
    copy->SetPopulationDataSet(source.FPopulationDataSet);
    copy->FLogInfo = source.FLogInfo;
    copy->FOptionFlag = source.FOptionFlag;
    for (int32_t i = 0; i < source.FCRFunctions.Count(); ++i) {
        std::unique_ptr<TCRFunction> function = TCRFunction::CreateCopy(source.FCRFunctions.GetItem(i));
        // The copy's metrics live in the copy's own pollutant, so the copy
        // stays whole when the source goes.
        if (function->Pollutant == source.Pollutant()) function->BindPollutant(copy->Pollutant());
        copy->FCRFunctions.Add(std::move(function));
    }
    copy->FTrailingFlag = source.FTrailingFlag;
    return copy;
}

void TConfiguration::SetPollutant(std::unique_ptr<TbPollutant> pollutant) { FPollutant.Own(std::move(pollutant)); }

void TConfiguration::SetPopulationDataSet(TbPopulationDataSet* dataSet) {
    FPopulationDataSet = dataSet;
    FLogInfo.PopulationDataSet = dataSet ? dataSet->GetName() : std::string();
}

void TConfiguration::Write(TStream& stream) {
    WriteVersion(CurrentVersionTag, stream);
    WriteConfigurationLogInfo(FLogInfo, stream);
    if (FPollutant)
        FPollutant->SaveToStream(stream);
    else
        TbPollutant(static_cast<TFbConnection*>(nullptr)).SaveToStream(stream);
    stream.WriteString(FPopulationDataSet ? FPopulationDataSet->GetName() : std::string());
    stream.WriteByte(FOptionFlag);
    stream.WriteInt32(FCRFunctions.Count());
    // The count comes before the functions, matching the count that Read reads first.
    for (int32_t i = 0; i < FCRFunctions.Count(); ++i) FCRFunctions.GetItem(i).Write(stream);
    stream.WriteByte(FTrailingFlag);
}

void TConfiguration::Read(TStream& stream) {
    const int32_t version = ReadVersion(stream);
    ReadConfigurationLogInfo(stream, FLogInfo);
    auto pollutant = std::make_unique<TbPollutant>(FContext.Connection);
    pollutant->LoadFromStream(stream);
    SetPollutant(std::move(pollutant));
    // A name the setup lacks leaves the dataset null, and the functions then get no population
    // configuration.
    FPopulationDataSet = FindPopulationDataSet(FContext.Setup, stream.ReadString());
    FOptionFlag = stream.ReadByte();
    // A function takes at least its tag, its record and its own fields.
    const int32_t count = stream.ReadCount(100, "function count");
    // The configuration is looked up once and shared by every function read below.
    TbPopulationConfiguration* configuration =
        FPopulationDataSet ? FindPopulationConfiguration(FContext, FPopulationDataSet->PopulationConfiguration())
                           : nullptr;
    for (int32_t i = 0; i < count; ++i) {
        auto function = std::make_unique<TCRFunction>(FContext);
        // Binding needs the pollutant set above, so that read must come first.
        function->Read(stream, Pollutant());
        if (FPopulationDataSet) function->PopulationConfiguration = configuration;
        FCRFunctions.Add(std::move(function));
    }
    // Streams of version 40002 or older end after the functions, so their flag is 0; from 40003
    // on, one more byte is read.
    FTrailingFlag = version > 40002 ? stream.ReadByte() : 0;
}

void TConfiguration::SetFunctionLogs(TKestroLog& log, const TCRFunctionCollection& functions) {
    auto selected = std::make_unique<TKestroLog>();
    // With three functions the children are added as "CR Function 2", then 1, then 0; each child
    // keeps its function's index in its name.
    for (int32_t i = functions.Count() - 1; i >= 0; --i)
        selected->SetChild("CR Function " + std::to_string(i), functions.GetItem(i).CreateLog());
    log.SetChild("Selected CR Functions", std::move(selected));
}

void TConfiguration::UpdateLog() {
    TKestroLog& log = GetLog();
    log.SetValue("Threshold", FloatToStr(FLogInfo.Threshold));
    log.SetValue("Year", std::to_string(FLogInfo.PopulationYear));
    log.SetValue("Population Dataset", FLogInfo.PopulationDataSet);
    log.SetValue("Latin Hypercube Points", std::to_string(FLogInfo.LatinHypercubePoints));
    log.SetValue("Control Air Quality Grid", FLogInfo.ControlAQG);
    log.SetValue("Baseline Air Quality Grid", FLogInfo.BaselineAQG);
    // The save date is taken at each update, not read from the configuration.
    log.SetValue("Save Date", LogDateNow());
    log.SetValue("Version", GetApplicationVersion());
    SetFunctionLogs(log, FCRFunctions);
    if (FPollutant) log.SetChild("Pollutant", FPollutant->CreateLog());
    // The base update runs after every value and child is set.
    TKestroLoggingObject::UpdateLog();
}

void TConfiguration::SaveToStorage(TStructuredStorage& storage) {
    Write(*storage.CreateStream(ConfigurationStreamName));
    TKestroLoggingObject::SaveToStorage(storage);
}

void TConfiguration::LoadFromStorage(TStructuredStorage& storage) {
    LoadOwnStreamAndLog<EConfigurationFileError>(storage, ConfigurationStreamName, "configuration file",
                                                 [this](TStream& stream) {
        Read(stream);
        // The leftover check runs after Read inside the helper, so anything Read leaves in the
        // stream is checked there.
        stream.CheckBytesLeft();
    });
}

}  // namespace kestro
