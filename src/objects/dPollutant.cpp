/*
 * Reads and writes pollutants and their seasons with plain SQL against Pollutants and
 * PollutantSeasons, and compares records field by field. Lookups by ID or name succeed only when
 * exactly one row comes back. Lists clear the output first and report whether any row was read.
 * Inserts call InsertRow with a sequence and key column and treat a key below 1 as failure;
 * updates and deletes succeed only when exactly one row is affected.
 */
#include "objects/dPollutant.h"

namespace kestro {

namespace {

void ReadPollutant(const TFbQuery& q, TPollutantRecord& Rec) {
    Rec.PollutantID = q.FieldByName("PollutantID").AsInteger();
    Rec.SetupID = q.FieldByName("SetupID").AsInteger();
    Rec.PollutantName = q.FieldByName("PollutantName").AsString();
    // The observation type is stored in a byte; the defined codes are otHourly 0 and otDaily 1.
    Rec.ObservationType = static_cast<uint8_t>(q.FieldByName("ObservationType").AsInteger());
}

// Leaves both ID fields to the caller, which fills them before calling.
void ReadSeasonValues(const TFbQuery& q, TPollutantSeasonRecord& Rec) {
    Rec.StartDay = q.FieldByName("StartDay").AsInteger();
    Rec.EndDay = q.FieldByName("EndDay").AsInteger();
    Rec.StartHour = q.FieldByName("StartHour").AsInteger();
    Rec.EndHour = q.FieldByName("EndHour").AsInteger();
    Rec.NumBins = q.FieldByName("NumBins").AsInteger();
}

// Leaves out PollutantID so one list serves both writes: on insert the key comes from the
// sequence, and the update appends PollutantID for its WHERE clause.
TParamArray PollutantValues(const TPollutantRecord& Rec) {
    return {{"SetupID", int64_t(Rec.SetupID)},
            {"PollutantName", Rec.PollutantName},
            {"ObservationType", int64_t(Rec.ObservationType)}};
}

// Includes the owner PollutantID but not PollutantSeasonID, which only the update appends.
TParamArray SeasonValues(const TPollutantSeasonRecord& Rec) {
    return {{"PollutantID", int64_t(Rec.PollutantID)}, {"StartDay", int64_t(Rec.StartDay)},
            {"EndDay", int64_t(Rec.EndDay)},           {"StartHour", int64_t(Rec.StartHour)},
            {"EndHour", int64_t(Rec.EndHour)},         {"NumBins", int64_t(Rec.NumBins)}};
}

}  // namespace

bool SamePollutantRecord(const TPollutantRecord& a, const TPollutantRecord& b) {
    return a.PollutantID == b.PollutantID && a.SetupID == b.SetupID && a.PollutantName == b.PollutantName &&
           a.ObservationType == b.ObservationType;
}

bool SamePollutantSeasonRecord(const TPollutantSeasonRecord& a, const TPollutantSeasonRecord& b) {
    return a.PollutantSeasonID == b.PollutantSeasonID && a.PollutantID == b.PollutantID && a.StartDay == b.StartDay &&
           a.EndDay == b.EndDay && a.StartHour == b.StartHour && a.EndHour == b.EndHour && a.NumBins == b.NumBins;
}

bool TdPollutant::GetPollutantByID(int32_t PollutantID, TPollutantRecord& Rec) {
    auto q =
        OpenQuery("SELECT * FROM Pollutants WHERE PollutantID = :PollutantID", {{"PollutantID", int64_t(PollutantID)}});
    // Both no row and more than one row give false, and Rec is then left unchanged.
    if (q->RecordCount() != 1) return false;
    ReadPollutant(*q, Rec);
    return true;
}

bool TdPollutant::GetPollutantByName(int32_t SetupID, const std::string& Name, TPollutantRecord& Rec) {
    auto q = OpenQuery("SELECT * FROM Pollutants WHERE SetupID = :SetupID AND PollutantName = :PollutantName",
                       {{"SetupID", int64_t(SetupID)}, {"PollutantName", Name}});
    // The name is matched within one setup, so the same name in two setups is still found.
    if (q->RecordCount() != 1) return false;
    ReadPollutant(*q, Rec);
    return true;
}

bool TdPollutant::GetPollutants(int32_t SetupID, TPollutantRecordArray& Recs) {
    auto q = OpenQuery("SELECT * FROM Pollutants WHERE SetupID = :SetupID ORDER BY PollutantID",
                       {{"SetupID", int64_t(SetupID)}});
    Recs.clear();
    // emplace_back returns the new element, so each row is read straight into it; rows come in
    // PollutantID order.
    for (; !q->Eof(); q->Next()) ReadPollutant(*q, Recs.emplace_back());
    return !Recs.empty();
}

bool TdPollutant::InsertPollutant(TPollutantRecord& Rec) {
    // The VALUES list has no PollutantID, so the key column is left to InsertRow with the
    // Seq_Pollutants sequence.
    int32_t key =
        InsertRow("Pollutants", "Seq_Pollutants", "PollutantID",
                  "INSERT INTO Pollutants VALUES (:SetupID, :PollutantName, :ObservationType)", PollutantValues(Rec));
    // On failure Rec.PollutantID is left as it was.
    if (key < 1) return false;
    Rec.PollutantID = key;
    return true;
}

bool TdPollutant::UpdatePollutant(const TPollutantRecord& Rec) {
    TParamArray params = PollutantValues(Rec);
    params.push_back({"PollutantID", int64_t(Rec.PollutantID)});
    // SetupID is rewritten as well, so an update can move a pollutant to another setup.
    return ExecSQL(
               "UPDATE Pollutants SET SetupID = :SetupID, PollutantName = :PollutantName, "
               "ObservationType = :ObservationType WHERE PollutantID = :PollutantID",
               params) == 1;
}

bool TdPollutant::DeletePollutant(int32_t PollutantID) {
    return ExecSQL("DELETE FROM Pollutants WHERE PollutantID = :PollutantID",
                   {{"PollutantID", int64_t(PollutantID)}}) == 1;
}

bool TdPollutant::GetPollutantSeasonByID(int32_t ID, TPollutantSeasonRecord& Rec) {
    auto q = OpenQuery("SELECT * FROM PollutantSeasons WHERE PollutantSeasonID = :PollutantSeasonID",
                       {{"PollutantSeasonID", int64_t(ID)}});
    if (q->RecordCount() != 1) return false;
    // The ID comes from the argument, which the WHERE clause makes equal to the row's key.
    Rec.PollutantSeasonID = ID;
    Rec.PollutantID = q->FieldByName("PollutantID").AsInteger();
    ReadSeasonValues(*q, Rec);
    return true;
}

bool TdPollutant::GetPollutantSeasons(int32_t PollutantID, TPollutantSeasonRecordArray& Recs) {
    auto q = OpenQuery("SELECT * FROM PollutantSeasons WHERE PollutantID = :PollutantID",
                       {{"PollutantID", int64_t(PollutantID)}});
    Recs.clear();
    for (; !q->Eof(); q->Next()) {
        TPollutantSeasonRecord& rec = Recs.emplace_back();
        rec.PollutantSeasonID = q->FieldByName("PollutantSeasonID").AsInteger();
        // Taken from the argument, which the filter guarantees matches the column.
        rec.PollutantID = PollutantID;
        ReadSeasonValues(*q, rec);
    }
    return !Recs.empty();
}

bool TdPollutant::InsertPollutantSeason(TPollutantSeasonRecord& Rec) {
    int32_t key = InsertRow("PollutantSeasons", "Seq_PollutantSeasons", "PollutantSeasonID",
                            "INSERT INTO PollutantSeasons VALUES (:PollutantID, :StartDay, :EndDay, :StartHour, "
                            ":EndHour, :NumBins)",
                            SeasonValues(Rec));
    // A key below 1 is failure, and Rec.PollutantSeasonID then stays unchanged.
    if (key < 1) return false;
    Rec.PollutantSeasonID = key;
    return true;
}

bool TdPollutant::UpdatePollutantSeason(const TPollutantSeasonRecord& Rec) {
    TParamArray params = SeasonValues(Rec);
    // The season key is appended last and is used only in the WHERE clause.
    params.push_back({"PollutantSeasonID", int64_t(Rec.PollutantSeasonID)});
    return ExecSQL(
               "UPDATE PollutantSeasons SET PollutantID = :PollutantID, StartDay = :StartDay, EndDay = :EndDay, "
               "StartHour = :StartHour, EndHour = :EndHour, NumBins = :NumBins "
               "WHERE PollutantSeasonID = :PollutantSeasonID",
               params) == 1;
}

bool TdPollutant::DeletePollutantSeason(int32_t ID) {
    // Returns false when no season has this ID.
    return ExecSQL("DELETE FROM PollutantSeasons WHERE PollutantSeasonID = :PollutantSeasonID",
                   {{"PollutantSeasonID", int64_t(ID)}}) == 1;
}

}  // namespace kestro
