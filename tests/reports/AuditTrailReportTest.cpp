/*
 * Tests that the audit trail report turns a saved log into an indented text tree. SaveLogFile
 * fills a logging object's log through a callback and saves it to a file. Report loads that file
 * into the report form and writes the form's first root into a string. The expected texts fix
 * every byte: CR LF line ends, one tab per level, and a blank line before and after a node's block
 * of values. The second test writes the log stream by hand to check how names repeated in any
 * letter case are shown.
 */
#include "objects/storage/KestroLog.h"
#include "reports/AuditTrailReport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace kestro;
using kestro::test::ReadWholeFile;
using kestro::test::TempFolder;

namespace {

// Saves a logging object whose log is filled by fill as the file name in dir.
template <class Fill>
std::string SaveLogFile(const TempFolder& dir, const std::string& name, Fill fill) {
    TKestroLoggingObject object;
    fill(object.GetLog());
    std::string path = dir.Path() + "/" + name;
    object.SaveToFile(path);
    return path;
}

std::string Report(const std::string& input) {
    TAuditTrailReportForm form;
    form.LoadFile(input);
    std::string text;
    // The root is written at depth 0, and its line is the loaded file's path. Roots().front()
    // needs LoadFile to have produced at least one root.
    TAuditTrailReportForm::WriteNode(*form.Roots().front(), text, 0);
    return text;
}

}  // namespace

TEST(AuditTrailReport, TreeShapesAndBlankLines) {
    TempFolder dir;
    struct Case {
        const char* what;
        void (*fill)(TKestroLog&);
        std::string expected;  // with the file name as "F"
    };
    // Values come out last-set first (Y before X). An empty log, or an empty child, gives only its
    // name line with no blank lines around it.
    const Case cases[] = {
        {"empty log", [](TKestroLog&) {}, "F\r\n"},
        {"values only",
         [](TKestroLog& log) {
             log.SetValue("X", "1");
             log.SetValue("Y", "2");
         },
         "F\r\n\r\n\tY: 2\r\n\tX: 1\r\n\r\n"},
        {"values and a child",
         [](TKestroLog& log) {
             log.SetValue("X", "1");
             log.SetValue("Y", "2");
             auto child = std::make_unique<TKestroLog>();
             child->SetValue("Z", "3");
             log.SetChild("C", std::move(child));
         },
         "F\r\n\r\n\tY: 2\r\n\tX: 1\r\n\tC\r\n\r\n\t\tZ: 3\r\n\r\n"},
        {"empty child is a leaf",
         [](TKestroLog& log) {
             log.SetChild("A", std::make_unique<TKestroLog>());
             log.SetChild("B", std::make_unique<TKestroLog>());
         },
         "F\r\n\r\n\tB\r\n\tA\r\n\r\n"},
    };
    for (const auto& c : cases) {
        // Every case saves to the same name, so each case overwrites the file of the case before
        // it.
        std::string path = SaveLogFile(dir, "a.cfgr", c.fill);
        std::string expected = c.expected;
        // Swaps the single leading "F" for the saved path, e.g. "F\r\n" becomes path + "\r\n".
        expected.replace(0, 1, path);
        EXPECT_EQ(Report(path), expected) << c.what;
    }
}

TEST(AuditTrailReport, RepeatedNameShowsItsFirstValueTwice) {
    TempFolder dir;
    std::string path = dir.Path() + "/dup.aqg";
    // Lines and children of one name (in any letter case) can only come from a file; write one.
    {
        TStructuredStorage storage(path, TStorageMode::Create);
        auto stream = storage.CreateStream("Log");
        // The stream layout is a count of lines, then that many "name=value" strings, then a count
        // of children, each given as its name followed by the same layout.
        stream->WriteInt32(5);
        stream->WriteString("N=first");
        stream->WriteString("M");  // a line without "=": a name and no value
        stream->WriteString("n=second");
        stream->WriteString("M=third");
        stream->WriteString("N=");
        stream->WriteInt32(2);
        for (const char* value : {"C=one", "c=two"}) {
            stream->WriteString("Child");
            stream->WriteInt32(1);
            stream->WriteString(value);
            stream->WriteInt32(0);
        }
        storage.Close();
    }
    // Here lines keep their written order. A name repeated in any letter case shows the value of
    // its first line, so "n" and the second "N" show "first". The second child named "Child" shows
    // the first child's "C: one", not its own "c=two".
    EXPECT_EQ(Report(path), path +
                                "\r\n\r\n\tN: first\r\n\tM: \r\n\tn: first\r\n\tM: \r\n\tN: first\r\n"
                                "\tChild\r\n\r\n\t\tC: one\r\n\r\n\tChild\r\n\r\n\t\tC: one\r\n\r\n");
}
