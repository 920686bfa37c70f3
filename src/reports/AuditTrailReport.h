#pragma once
// The audit-trail report: the log of any grid, configuration or result file
// as a tree of text nodes, written as tab-indented text.
#include <memory>
#include <string>
#include <vector>

namespace kestro {

class TKestroLog;

struct TAuditTrailNode {
    std::string Text;
    std::vector<std::unique_ptr<TAuditTrailNode>> Children;
    TAuditTrailNode* AddChild(std::string text);
};

class TAuditTrailReportForm {
public:
    // Reads the stream "Log" of fileName into a new root node named fileName.
    void LoadFile(const std::string& fileName);
    // Under node: one node per value line from the last to the first
    // ("name: value"), then one node per child log from the last to the first,
    // filled the same way.
    static void AddLogToTree(const TKestroLog& log, TAuditTrailNode& node);
    // Writes the first root node and everything below it; CR LF line ends.
    void SaveToTextFile(const std::string& fileName) const;
    // The report text of node at depth.
    static void WriteNode(const TAuditTrailNode& node, std::string& out, int depth);

    const std::string& FileName() const { return FFileName; }
    const std::vector<std::unique_ptr<TAuditTrailNode>>& Roots() const { return FRoots; }

private:
    std::string FFileName;
    std::vector<std::unique_ptr<TAuditTrailNode>> FRoots;
};

}  // namespace kestro
