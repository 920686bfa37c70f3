/*
 * Turns a saved log into a tree of text nodes and writes it out as indented text. LoadFile adds
 * one root per file, and AddLogToTree fills in the log's values and child logs recursively.
 * SaveToTextFile writes only the first root, with tab indents and CRLF line ends.
 */
#include "reports/AuditTrailReport.h"

#include "objects/storage/KestroLog.h"
#include "platform/AtomicFile.h"

namespace kestro {

// Nodes are held by unique_ptr, so the pointer returned stays valid when the vector later grows.
TAuditTrailNode* TAuditTrailNode::AddChild(std::string text) {
    Children.push_back(std::make_unique<TAuditTrailNode>());
    Children.back()->Text = std::move(text);
    return Children.back().get();
}

void TAuditTrailReportForm::LoadFile(const std::string& fileName) {
    FFileName = fileName;
    std::unique_ptr<TKestroLog> log = TKestroLoggingObject::LoadLogFromFile(fileName);
    FRoots.push_back(std::make_unique<TAuditTrailNode>());
    FRoots.back()->Text = fileName;
    AddLogToTree(*log, *FRoots.back());
}

void TAuditTrailReportForm::AddLogToTree(const TKestroLog& log, TAuditTrailNode& node) {
    // A name that occurs twice shows the value of its first line both times (and a child
    // name the first child of that name); the lookups take one pass over the log.
    const std::vector<std::string> values = log.FirstValuesOfLineNames();
    node.Children.reserve(node.Children.size() + values.size() + static_cast<size_t>(log.ChildCount()));
    // Values are added last to first, then child logs last to first, so the tree lists each in
    // reverse.
    for (int32_t i = log.ValueCount() - 1; i >= 0; --i)
        node.AddChild(log.ValueName(i) + ": " + values[static_cast<size_t>(i)]);
    const std::vector<const TKestroLog*> children = log.FirstChildrenOfNames();
    for (int32_t i = log.ChildCount() - 1; i >= 0; --i) {
        TAuditTrailNode* child = node.AddChild(log.ChildName(i));
        AddLogToTree(*children[static_cast<size_t>(i)], *child);
    }
}

void TAuditTrailReportForm::WriteNode(const TAuditTrailNode& node, std::string& out, int depth) {
    out.append(static_cast<size_t>(depth), '\t');
    out += node.Text;
    out += "\r\n";
    if (node.Children.empty()) return;
    // A node with children gets a blank line after it, and another follows when its last child is
    // a leaf: a root with leaves a and b gives "root", blank, "\ta", "\tb", blank.
    out += "\r\n";
    for (const auto& child : node.Children) WriteNode(*child, out, depth + 1);
    if (node.Children.back()->Children.empty()) out += "\r\n";
}

void TAuditTrailReportForm::SaveToTextFile(const std::string& fileName) const {
    std::string text;
    // With nothing loaded the file is written empty.
    if (!FRoots.empty()) WriteNode(*FRoots.front(), text, 0);
    TAtomicTextFile file(fileName);
    file.Write(text);
    file.Commit();
}

}  // namespace kestro
