/*
 * Reads a client dataset's XML file with libxml2 into the rows of a TFbQuery. Open rejects a path
 * that is not a regular file, parses the rest and finds DATAPACKET, METADATA/FIELDS and ROWDATA.
 * It records each FIELD's name and kind, then turns each ROW's attributes into typed values, one
 * per field in field order. Locate scans those rows from the first, comparing integers and floats
 * by numeric value.
 */
#include "platform/ClientDataSet.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/InputFile.h"
#include "platform/TextCompare.h"

namespace kestro {

namespace {

enum class TFieldKind { Integer, Float, Boolean, Text };

// Matching is exact and case-sensitive, so an unknown, misspelled or empty type such as "I4" or ""
// falls through to Text.
TFieldKind KindOf(const std::string& fieldType) {
    for (const char* t : {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4"})
        if (fieldType == t) return TFieldKind::Integer;
    for (const char* t : {"r4", "r8", "fixed", "fixedFMT"})
        if (fieldType == t) return TFieldKind::Float;
    if (fieldType == "boolean") return TFieldKind::Boolean;
    return TFieldKind::Text;
}

// Returns "" both for a missing attribute and for an empty one; HasAttribute is what tells them
// apart.
std::string Attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value) return {};
    std::string text = reinterpret_cast<const char*>(value);
    xmlFree(value);
    return text;
}

bool HasAttribute(xmlNodePtr node, const std::string& name) {
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name.c_str())) != nullptr;
}

xmlNodePtr Child(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0) return n;
    return nullptr;
}

// The whole text must be consumed: "12abc", " 12" and "" all fail, since from_chars stops at the
// first unusable character and accepts no leading blank.
template <class T>
bool Parse(const std::string& text, T& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Every case that cannot convert breaks out of the switch to the single throw; for example "1.5"
// in an i4 field throws, naming the value, the field and the file.
TParamValue Convert(const std::string& text, TFieldKind kind, const std::string& field, const std::string& fileName) {
    switch (kind) {
        case TFieldKind::Integer: {
            int64_t v = 0;
            if (!Parse(text, v)) break;
            return v;
        }
        case TFieldKind::Float: {
            double v = 0;
            if (!Parse(text, v)) break;
            return v;
        }
        case TFieldKind::Boolean:
            if (SameText(text, "TRUE")) return int64_t(1);
            if (SameText(text, "FALSE")) return int64_t(0);
            break;
        case TFieldKind::Text:
            return text;
    }
    throw EClientDataSetError("The value \"" + text + "\" of field " + field + " in " + fileName + " is not valid");
}

// An int64_t 3 equals a double 3.0 here; any other pairing uses variant equality, so the text "3"
// never equals the integer 3.
bool Equal(const TParamValue& a, const TParamValue& b) {
    auto number = [](const TParamValue& v, double& d) {
        if (auto i = std::get_if<int64_t>(&v)) return d = static_cast<double>(*i), true;
        if (auto f = std::get_if<double>(&v)) return d = *f, true;
        return false;
    };
    double x = 0, y = 0;
    if (number(a, x) && number(b, y)) return x == y;
    return a == b;
}

struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};

}  // namespace

void TClientDataSet::Open() {
    if (IsNonRegularFile(FileName))
        throw EClientDataSetError("Cannot read the dataset file " + FileName + ": " + NotRegularFileReason);
    std::unique_ptr<xmlDoc, DocFree> doc(
        xmlReadFile(FileName.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) throw EClientDataSetError("Cannot read the dataset file " + FileName);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    // Child accepts a null parent, so this chain cannot crash when root or METADATA is absent; the
    // check below then rejects the file.
    xmlNodePtr fields = Child(Child(root, "METADATA"), "FIELDS");
    xmlNodePtr rowData = Child(root, "ROWDATA");
    if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "DATAPACKET") != 0 || !fields || !rowData)
        throw EClientDataSetError("The file " + FileName + " is not a client dataset");

    std::vector<std::string> names;
    std::vector<TFieldKind> kinds;
    // names and kinds stay parallel, one entry per FIELD element, and that order becomes the
    // column order of every row.
    for (xmlNodePtr f = fields->children; f; f = f->next) {
        if (f->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(f->name), "FIELD") != 0) continue;
        names.push_back(Attribute(f, "attrname"));
        kinds.push_back(KindOf(Attribute(f, "fieldtype")));
    }
    std::vector<std::vector<TFbField>> rows;
    for (xmlNodePtr r = rowData->children; r; r = r->next) {
        if (r->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(r->name), "ROW") != 0) continue;
        std::vector<TFbField>& row = rows.emplace_back();
        for (size_t i = 0; i < names.size(); ++i) {
            TParamValue value;
            // A missing attribute keeps the default-constructed value, which is distinct from an
            // empty text value.
            if (HasAttribute(r, names[i]))
                value = Convert(Attribute(r, names[i].c_str()), kinds[i], names[i], FileName);
            row.emplace_back(names[i], std::move(value));
        }
    }
    FRows.Open(std::move(names), std::move(rows));
}

void TClientDataSet::Close() { FRows.Close(); }

bool TClientDataSet::Locate(const std::string& field, const TParamValue& value) {
    // Locate always restarts from the first row, so the previous position is lost even when no row
    // matches.
    for (FRows.First(); !FRows.Eof(); FRows.Next())
        if (Equal(FRows.FieldByName(field).Value, value)) return true;
    return false;
}

}  // namespace kestro
