// The run's numeric-fault log: its name beside the results, nothing on disk
// before the results are saved, and an earlier log of the same results
// replaced or taken away.
#include "impact/cfg/ErrorLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"

namespace kestro {
namespace {

TEST(ErrorLog, NamedAfterTheResultsAndInPlaceOnlyOnceCommitted) {
    EXPECT_EQ(TErrorLog::NameFor("out/pm.cfgr"), "out/pm.errors.txt");
    EXPECT_EQ(TErrorLog::NameFor("pm"), "pm.errors.txt");

    test::TempFolder folder("errorlog");
    const std::string name = TErrorLog::NameFor(folder.File("run.cfgr"));
    std::ofstream(name) << "earlier run";
    {
        TErrorLog log(name);
        log.Write("NAN or INF error in grid cell (1, 2) for study [A, B, C].");
        log.Write("NAN or INF error in grid cell (3, 4) for stuy [A, B, C].");
        EXPECT_EQ(log.Count(), 2);
        EXPECT_EQ(test::ReadWholeFile(name), "earlier run");
        log.Commit();
    }
    EXPECT_EQ(test::ReadWholeFile(name),
              "NAN or INF error in grid cell (1, 2) for study [A, B, C].\r\n"
              "NAN or INF error in grid cell (3, 4) for stuy [A, B, C].\r\n");

    // A log never committed (the run failed) leaves the earlier one.
    { TErrorLog(name).Write("lost"); }
    EXPECT_NE(test::ReadWholeFile(name), "lost\r\n");

    // A run without faults takes the earlier log of its results away.
    TErrorLog none(name);
    none.Commit();
    EXPECT_FALSE(std::filesystem::exists(name));
}

}  // namespace
}  // namespace kestro
