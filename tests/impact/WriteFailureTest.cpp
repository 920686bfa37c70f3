// The health impact files and their reports on a full disk: a CFG, an APV, a CFGR and an
// APVR (the seed files of the damaged-file tests, read and written again by the program's
// own savers), the log of numeric faults beside the results, and the CSV reports of
// results and the audit trail, each written where the system refuses its bytes past a
// size, at every stage of the file. Every write ends with an error naming the file and the
// system's reason, with the earlier file as it was and no temporary beside it.
#include <gtest/gtest.h>

#include "ResultTestSupport.h"
#include "impact/apv/APVConfigurationResult.h"
#include "impact/apv/ApvConfiguration.h"
#include "impact/cfg/Configuration.h"
#include "impact/cfg/ErrorLog.h"
#include "impact/results/ResultGrid.h"
#include "platform/AtomicFile.h"
#include "reports/APVRReport.h"
#include "reports/AuditTrailReport.h"
#include "reports/CFGRReport.h"
#include "support/FullDisk.h"
#include "support/TestSupport.h"

namespace kestro {
namespace {
using test::WriteReport;

std::string Seed(const std::string& name) { return kestro::test::TestDataFolder() + "/damaged-files/" + name; }

TEST(HealthImpactFilesOnAFullDisk, FailAndLeaveTheEarlierFiles) {
    TConfiguration cfg;
    cfg.LoadFromFile(Seed("pm.cfg"));
    TApvConfiguration apv;
    apv.LoadFromFile(Seed("pm.apv"));
    const std::unique_ptr<TGrid> cfgr = TGrid::LoadWholeGridFromFile(Seed("pm.cfgr"), {});
    TResultGridArray valuation =
        TAPVConfigurationResult::LoadResultKind(Seed("pm.apvr"), TAPVResultKind::Valuation, {});
    ASSERT_FALSE(valuation.empty());
    TCFGRReport cfgrReport(dynamic_cast<TResultGrid&>(*cfgr));
    TAPVRReport apvrReport({valuation.front().get()});
    std::unique_ptr<TAPVConfigurationResult> apvr;
    TAuditTrailReportForm auditTrail;
    auditTrail.LoadFile(Seed("pm.apvr"));

    const test::FullDiskCase cases[] = {
        {"CFG", {"pm.cfg"}, [&](const std::string& dir) { cfg.SaveToFile(dir + "/pm.cfg"); }, "pm.cfg"},
        {"APV", {"pm.apv"}, [&](const std::string& dir) { apv.SaveToFile(dir + "/pm.apv"); }, "pm.apv"},
        {"CFGR", {"pm.cfgr"}, [&](const std::string& dir) { cfgr->SaveToFile(dir + "/pm.cfgr"); }, "pm.cfgr"},
        // Read afresh for each save, which brings the log of what it saves up to date (a
        // result saved again and again grows).
        {"APVR",
         {"pm.apvr"},
         [&](const std::string& dir) { apvr->SaveToFile(dir + "/pm.apvr"); },
         "pm.apvr",
         [&] { apvr = TAPVConfigurationResult::LoadAPVResult(Seed("pm.apvr"), {}); }},
        {"log of numeric faults",
         {"pm.errors.txt"},
         [](const std::string& dir) {
             TErrorLog log(TErrorLog::NameFor(dir + "/pm.cfgr"));
             for (int cell = 0; cell < 300; ++cell)
                 log.Write("Function 1, column " + std::to_string(cell) + ", row 1: the incidence term is NaN");
             log.Commit();
         },
         "pm.errors.txt"},
        {"CFGR report",
         {"cfgr.csv"},
         [&](const std::string& dir) { WriteReport(cfgrReport, dir + "/cfgr.csv"); },
         "cfgr.csv"},
        {"APVR report",
         {"apvr.csv"},
         [&](const std::string& dir) { WriteReport(apvrReport, dir + "/apvr.csv"); },
         "apvr.csv"},
        {"audit trail",
         {"audit.txt"},
         [&](const std::string& dir) { auditTrail.SaveToTextFile(dir + "/audit.txt"); },
         "audit.txt"},
    };
    for (const test::FullDiskCase& c : cases) EXPECT_EQ(test::FaultsOnAFullDisk(c, 4096), "") << c.Name;
}

}  // namespace
}  // namespace kestro
