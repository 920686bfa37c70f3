#include "platform/GISLayer.h"

#include <shapefil.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>

#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/InputFile.h"
#include "platform/Interrupt.h"
#include "platform/TextCompare.h"
#include "platform/ThreadOwned.h"

namespace kestro {

namespace {

// shapelib reports its failures through a hook; the text goes into the
// program's own error rather than onto standard error.
thread_local TThreadOwned<std::string> ShapelibError;

SAHooks* QuietHooks() {
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        // A complaint that finds no memory is dropped: nothing may be raised through the library.
        h.Error = [](const char* message) {
            try {
                ShapelibError.Get() = message ? message : "";
            } catch (const std::bad_alloc&) {
                if (std::string* complaint = ShapelibError.IfMade()) complaint->clear();
            }
        };
        return h;
    }();
    return &hooks;
}

// The files of a shapefile being written, through hooks that check every write, flush and
// close: shapelib does not look at what the system made of some of its writes (the headers
// it writes when a file is closed among them), so the first failure is kept here, with the
// file it struck and the system's reason, for the save to find before it puts the files in
// place. One save at a time on a thread: shapelib calls the hooks on the thread that writes.
struct TShapefileWriteFailure {
    std::string File;
    int Error = 0;
};
thread_local TThreadOwned<TShapefileWriteFailure> ShapefileWriteFailure;

struct TCheckedFile {
    std::FILE* File;
    std::string Name;
};

TCheckedFile* Checked(SAFile file) { return reinterpret_cast<TCheckedFile*>(file); }

void NoteWriteFailure(const char* name, int error) noexcept {
    // Made as the save began; nothing may be raised through the library.
    TShapefileWriteFailure* failure = ShapefileWriteFailure.IfMade();
    if (!failure || failure->Error) return;
    failure->Error = error ? error : EIO;
    try {
        failure->File = name;
    } catch (const std::bad_alloc&) {
        // The reason stands without the file's name.
    }
}

SAHooks* WritingHooks() {
    static SAHooks hooks = [] {
        SAHooks h = *QuietHooks();
        h.FOpen = [](const char* name, const char* access) -> SAFile {
            std::FILE* file = std::fopen(name, access);
            if (!file) {
                const int error = errno;
                // A file opened to be written (shapelib also looks for files of its own to read).
                if (std::strpbrk(access, "wa+")) NoteWriteFailure(name, error);
                return nullptr;
            }
            // Nothing may be raised through the library: a file without memory to note it is not opened.
            TCheckedFile* checked = nullptr;
            try {
                checked = new TCheckedFile{file, name};
            } catch (const std::bad_alloc&) {
                std::fclose(file);
                if (std::strpbrk(access, "wa+")) NoteWriteFailure(name, ENOMEM);
            }
            return reinterpret_cast<SAFile>(checked);
        };
        h.FRead = [](void* p, SAOffset size, SAOffset count, SAFile file) -> SAOffset {
            return std::fread(p, size, count, Checked(file)->File);
        };
        h.FWrite = [](void* p, SAOffset size, SAOffset count, SAFile file) -> SAOffset {
            const SAOffset written = std::fwrite(p, size, count, Checked(file)->File);
            if (written != count) NoteWriteFailure(Checked(file)->Name.c_str(), errno);
            return written;
        };
        h.FSeek = [](SAFile file, SAOffset offset, int whence) -> SAOffset {
            // A seek writes out what the file holds in its buffer first.
            const int result = std::fseek(Checked(file)->File, static_cast<long>(offset), whence);
            if (result != 0) NoteWriteFailure(Checked(file)->Name.c_str(), errno);
            return static_cast<SAOffset>(result);
        };
        h.FTell = [](SAFile file) -> SAOffset { return static_cast<SAOffset>(std::ftell(Checked(file)->File)); };
        h.FFlush = [](SAFile file) -> int {
            const int result = std::fflush(Checked(file)->File);
            if (result != 0) NoteWriteFailure(Checked(file)->Name.c_str(), errno);
            return result;
        };
        h.FClose = [](SAFile file) -> int {
            std::unique_ptr<TCheckedFile> checked(Checked(file));
            if (std::fflush(checked->File) != 0) NoteWriteFailure(checked->Name.c_str(), errno);
            const int result = std::fclose(checked->File);
            if (result != 0) NoteWriteFailure(checked->Name.c_str(), errno);
            return result;
        };
        return h;
    }();
    return &hooks;
}

// ": " and shapelib's last complaint, when it made one.
std::string ShapelibReason() {
    std::string& complaint = ShapelibError.Get();
    std::string reason = complaint.empty() ? "" : ": " + complaint;
    complaint.clear();
    return reason;
}

// The most characters a number field of a shapefile holds.
constexpr int MaxNumberWidth = 255;

// The magnitude below which a figure surely fits the fixed form of a number field (its
// whole digits "%W.Df"; an integer field's "%Wd"): one character is kept for a sign and one
// for a carry of the rounding, so that no figure below it needs to be formatted to know.
double SurelyFits(const TGISField& field) {
    return std::pow(10.0, field.Width - (field.Decimals > 0 ? field.Decimals + 1 : 0) - 2);
}

// True when the fixed form of value fits the number field.
bool FixedFits(double value, const TGISField& field) {
    if (field.Decimals == 0 && field.Width <= 9) {
        // Written as an int.
        if (!(std::abs(value) < 2147483647.5)) return false;
        return std::snprintf(nullptr, 0, "%ld", std::lround(value)) <= field.Width;
    }
    return std::snprintf(nullptr, 0, "%.*f", static_cast<int>(field.Decimals), value) <= field.Width;
}

// Writes into text (of MaxNumberWidth + 1 characters) the exponent form of a figure whose
// fixed form overflows its number field, right-aligned in the field's width as the fixed
// form is: as many significant digits as the width holds, up to the 17 that give back any
// double, and no fewer than the 9 that give back a single-precision figure (every figure of
// a grid is one). False when the width holds fewer, or when the field has no decimals: a
// reader takes such a field for an integer one and reads no exponent in it.
bool ExponentForm(double value, const TGISField& field, char* text) {
    if (field.Decimals <= 0 || field.Width > MaxNumberWidth) return false;
    // The characters besides the digits after the point: "d.e+XX", a sign before a negative.
    const int bare = std::snprintf(nullptr, 0, "%.0e", value) + 1;
    // A rounding up to a further digit of the exponent (9.99e99 to 1.0e+100) takes one more.
    for (int decimals = std::min(16, field.Width - bare); decimals >= 8; --decimals)
        if (std::snprintf(text, MaxNumberWidth + 1, "%*.*e", static_cast<int>(field.Width), decimals, value) <=
            field.Width)
            return true;
    return false;
}

std::string BaseOf(const std::string& path) {
    if (path.size() > 4 && SameText(std::string_view(path).substr(path.size() - 4), ".shp"))
        return path.substr(0, path.size() - 4);
    return path;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shapes

void TGISShape::AddPart() { FPartStarts.push_back(static_cast<int32_t>(FPoints.size())); }

void TGISShape::AddPoint(double x, double y) {
    if (FPartStarts.empty()) AddPart();
    FPoints.push_back({x, y});
}

TGISShape::TValue& TGISShape::Slot(const std::string& name) {
    int32_t index = FLayer->FindField(name);
    if (index < 0) throw EGISError("The layer has no field " + name + ".");
    if (FValues.size() < FLayer->FFields.size()) FValues.resize(FLayer->FFields.size());
    return FValues[static_cast<size_t>(index)];
}

const TGISShape::TValue* TGISShape::Find(const std::string& name) const {
    int32_t index = FLayer->FindField(name);
    if (index < 0 || static_cast<size_t>(index) >= FValues.size()) return nullptr;
    return FValues[static_cast<size_t>(index)].Set ? &FValues[static_cast<size_t>(index)] : nullptr;
}

void TGISShape::SetField(const std::string& name, double value) {
    TValue& v = Slot(name);
    v.Number = value;
    v.Text.clear();
    v.Set = true;
}

void TGISShape::SetField(const std::string& name, const std::string& value) {
    TValue& v = Slot(name);
    v.Text = value;
    v.Number = std::strtod(value.c_str(), nullptr);
    v.Set = true;
}

double TGISShape::GetFieldAsNumber(const std::string& name) const {
    const TValue* v = Find(name);
    return v ? v->Number : 0.0;
}

std::string TGISShape::GetFieldAsString(const std::string& name) const {
    const TValue* v = Find(name);
    if (!v) return "";
    if (!v->Text.empty()) return v->Text;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", v->Number);
    return buffer;
}

TGISPoint TGISShape::Centroid() const {
    if (FPoints.empty()) return {0, 0};
    if (FShapeType % 10 == GISShapePolygon) {
        // Area centroid over all rings: holes run against their shells, so
        // their signed areas subtract.
        double area2 = 0, cx = 0, cy = 0;
        for (size_t part = 0; part < FPartStarts.size(); ++part) {
            size_t first = static_cast<size_t>(FPartStarts[part]);
            size_t last = part + 1 < FPartStarts.size() ? static_cast<size_t>(FPartStarts[part + 1]) : FPoints.size();
            for (size_t i = first; i < last; ++i) {
                const TGISPoint& a = FPoints[i];
                const TGISPoint& b = FPoints[i + 1 < last ? i + 1 : first];
                double cross = a[0] * b[1] - b[0] * a[1];
                area2 += cross;
                cx += (a[0] + b[0]) * cross;
                cy += (a[1] + b[1]) * cross;
            }
        }
        if (area2 != 0) return {cx / (3 * area2), cy / (3 * area2)};
    }
    double sx = 0, sy = 0;
    for (const TGISPoint& p : FPoints) {
        sx += p[0];
        sy += p[1];
    }
    return {sx / static_cast<double>(FPoints.size()), sy / static_cast<double>(FPoints.size())};
}

// ---------------------------------------------------------------------------
// Layers

TGISLayer::TGISLayer(std::string name) : FName(std::move(name)) {}
TGISLayer::~TGISLayer() = default;

void TGISLayer::AddField(const std::string& name, TGISFieldType type, int32_t width, int32_t decimals) {
    if (FindField(name) >= 0) throw EGISError("The layer has a field " + name + " already.");
    FFields.push_back({name, type, width, decimals});
}

int32_t TGISLayer::FindField(const std::string& name) const {
    for (size_t i = 0; i < FFields.size(); ++i)
        if (SameText(FFields[i].Name, name)) return static_cast<int32_t>(i);
    return -1;
}

TGISShape& TGISLayer::AddShape(int32_t shapeType) {
    FShapes.push_back(std::unique_ptr<TGISShape>(new TGISShape(this, shapeType)));
    return *FShapes.back();
}

void TGISLayer::DeleteLastShape() {
    if (!FShapes.empty()) FShapes.pop_back();
}

// ---------------------------------------------------------------------------
// Shapefiles

void TGISLayer::LoadFromShapefile(const std::string& path) {
    const std::string base = BaseOf(path);
    for (const char* extension : {".shp", ".shx", ".dbf", ".prj"})
        if (IsNonRegularFile(base + extension))
            throw EGISError("Unable to open shapefile " + path + ": " + base + extension + " " +
                            "is not a regular file.");
    // shapelib cuts the last extension off the name it is given.
    SHPHandle shp = SHPOpenLL((base + ".shp").c_str(), "rb", QuietHooks());
    if (!shp) throw EGISError("Unable to open shapefile " + path + ShapelibReason() + ".");
    DBFHandle dbf = DBFOpenLL((base + ".dbf").c_str(), "rb", QuietHooks());
    if (!dbf) {
        SHPClose(shp);
        throw EGISError("Unable to open the attribute table of shapefile " + path + ShapelibReason() + ".");
    }
    FFields.clear();
    FShapes.clear();
    FProjection.clear();
    if (std::ifstream prj(base + ".prj", std::ios::binary); prj)
        FProjection.assign(std::istreambuf_iterator<char>(prj), std::istreambuf_iterator<char>());
    int count = 0, type = 0;
    SHPGetInfo(shp, &count, &type, nullptr, nullptr);
    const int fieldCount = DBFGetFieldCount(dbf);
    for (int f = 0; f < fieldCount; ++f) {
        char name[XBASE_FLDNAME_LEN_READ + 1] = {};
        int width = 0, decimals = 0;
        DBFFieldType ft = DBFGetFieldInfo(dbf, f, name, &width, &decimals);
        // Logical and date fields are kept as their text.
        const bool number = ft == FTInteger || ft == FTDouble;
        FFields.push_back({name, number ? gftNumber : gftString, width, decimals});
    }
    if (count > 0 && DBFGetRecordCount(dbf) < count) {
        SHPClose(shp);
        DBFClose(dbf);
        throw EGISError("Shapefile " + path + " has fewer attribute records than shapes.");
    }
    FShapes.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        SHPObject* obj = SHPReadObject(shp, i);
        if (!obj) {
            SHPClose(shp);
            DBFClose(dbf);
            throw EGISError("Shapefile " + path + " is damaged at shape " + std::to_string(i) + ".");
        }
        TGISShape& s = AddShape(obj->nSHPType);
        for (int part = 0; part < std::max(obj->nParts, 1); ++part) {
            int first = obj->nParts > 0 ? obj->panPartStart[part] : 0;
            int last = obj->nParts > 0 && part + 1 < obj->nParts ? obj->panPartStart[part + 1] : obj->nVertices;
            if (first < 0 || last > obj->nVertices || first > last) break;
            s.AddPart();
            for (int v = first; v < last; ++v) s.FPoints.push_back({obj->padfX[v], obj->padfY[v]});
        }
        SHPDestroyObject(obj);
        s.FValues.resize(FFields.size());
        for (int f = 0; f < fieldCount; ++f) {
            if (DBFIsAttributeNULL(dbf, i, f)) continue;
            TGISShape::TValue& v = s.FValues[static_cast<size_t>(f)];
            if (FFields[static_cast<size_t>(f)].Type == gftString) {
                const char* text = DBFReadStringAttribute(dbf, i, f);
                v.Text = text ? text : "";
                v.Number = std::strtod(v.Text.c_str(), nullptr);
            } else {
                v.Number = DBFReadDoubleAttribute(dbf, i, f);
            }
            v.Set = true;
        }
    }
    SHPClose(shp);
    DBFClose(dbf);
}

std::vector<std::string> DbfFieldNames(const std::vector<TGISField>& fields) {
    constexpr size_t longest = 10;
    std::vector<std::string> names;
    auto taken = [&](const std::string& name) {
        for (const std::string& n : names)
            if (SameText(n, name)) return true;
        return false;
    };
    for (const TGISField& f : fields) {
        std::string name = f.Name.substr(0, longest);
        for (int n = 1; taken(name); ++n) {
            const std::string suffix = "_" + std::to_string(n);
            name = f.Name.substr(0, longest - suffix.size()) + suffix;
        }
        names.push_back(name);
    }
    return names;
}

namespace {

// Puts the complete files Temp + extension in place of Base + extension, all
// or none: the files there are kept aside first and put back when one of the
// new ones cannot take its place. A regular file is kept aside as a second
// link and replaced by one rename, so a program reading it meanwhile (another
// run on the same library) finds the old file or the new one, never none.
// The files of the extensions in Gone are removed once the new ones are in place.
void PlaceTogether(const std::string& temp, const std::string& base, const std::vector<std::string>& extensions,
                   const std::vector<std::string>& gone) {
    namespace fs = std::filesystem;
    // The files kept aside are no temporaries: a later run must not take them for stale ones.
    std::string aside = temp;
    aside.replace(aside.rfind(TemporaryMarker), std::string(TemporaryMarker).size(), ".kestro-old-");
    std::vector<std::string> linked, moved, placed;
    auto among = [](const std::vector<std::string>& list, const std::string& ext) {
        return std::find(list.begin(), list.end(), ext) != list.end();
    };
    std::error_code ec;
    for (const std::string& ext : extensions)
        if (fs::is_directory(base + ext)) {
            for (const std::string& e : extensions) RemoveTemporary(temp + e);
            throw EGISError("Unable to write shapefile " + base + ".shp: " + base + ext + " is a folder.");
        }
    // One commit: an interrupt puts either all files in place or none.
    TCommitSection section;
    if (section.Interrupted()) {
        for (const std::string& ext : extensions) RemoveTemporary(temp + ext);
        throw EInterrupted(section.Signal());
    }
    try {
        for (const std::string& ext : extensions) {
            const fs::file_status status = fs::symlink_status(base + ext);
            if (!fs::exists(status)) continue;
            std::error_code notLinked;
            if (fs::is_regular_file(status)) fs::create_hard_link(base + ext, aside + ext, notLinked);
            if (fs::is_regular_file(status) && !notLinked) {
                linked.push_back(ext);
            } else {
                fs::rename(base + ext, aside + ext);
                moved.push_back(ext);
            }
        }
        for (const std::string& ext : extensions) {
            RenameIntoPlace(temp + ext, base + ext);
            placed.push_back(ext);
        }
    } catch (const std::exception& e) {
        for (const std::string& ext : placed)
            if (!among(linked, ext)) fs::remove(base + ext, ec);
        for (const std::string& ext : moved) fs::rename(aside + ext, base + ext, ec);
        for (const std::string& ext : linked) {
            // Renaming a second link of the same file onto the first does nothing.
            if (among(placed, ext))
                fs::rename(aside + ext, base + ext, ec);
            else
                fs::remove(aside + ext, ec);
        }
        for (const std::string& ext : extensions) RemoveTemporary(temp + ext);
        throw EGISError("Unable to write shapefile " + base + ".shp: " + e.what());
    }
    for (const std::string& ext : linked) fs::remove(aside + ext, ec);
    for (const std::string& ext : moved) fs::remove(aside + ext, ec);
    for (const std::string& ext : gone)
        if (!fs::is_directory(base + ext)) fs::remove(base + ext, ec);
}

}  // namespace

void TGISLayer::SaveToShapefile(const std::string& path) const {
    const std::string base = BaseOf(path);
    const std::string temp = TemporaryNameFor(base);
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) RegisterTemporaryPath(temp + ext);
    TShapefileWriteFailure& writeFailed = ShapefileWriteFailure.Get();
    writeFailed = {};
    int type = FShapes.empty() ? GISShapePolygon : FShapes.front()->ShapeType();
    SHPHandle shp = SHPCreateLL((temp + ".shp").c_str(), type, WritingHooks());
    DBFHandle dbf = shp ? DBFCreateLL((temp + ".dbf").c_str(), "LDID/87", WritingHooks()) : nullptr;
    // ": cannot write FILE: the system's reason" for the first write of the files that
    // failed, naming the file it was to become; empty while none failed.
    const auto writeFailure = [&]() -> std::string {
        if (!writeFailed.Error) return "";
        std::string file = writeFailed.File.empty() ? path : writeFailed.File;
        if (file.starts_with(temp)) file = base + file.substr(temp.size());
        return ": cannot write " + file + ": " + std::strerror(writeFailed.Error);
    };
    // Gives the files up and raises what, with the reason given, or else that of a failed
    // write or shapelib's.
    const auto fail = [&](const std::string& what, std::string reason = {}) {
        if (shp) SHPClose(shp);
        if (dbf) DBFClose(dbf);
        shp = nullptr;
        dbf = nullptr;
        if (reason.empty()) reason = writeFailure();
        if (reason.empty()) reason = ShapelibReason();
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj"}) RemoveTemporary(temp + ext);
        throw EGISError(what + reason + ".");
    };
    if (!shp || !dbf) fail("Unable to write shapefile " + path);
    const std::vector<std::string> names = DbfFieldNames(FFields);
    for (size_t i = 0; i < FFields.size(); ++i) {
        const TGISField& f = FFields[i];
        // Integers wider than 9 digits come back as doubles.
        DBFFieldType ft = f.Type == gftString ? FTString : (f.Decimals == 0 && f.Width <= 9 ? FTInteger : FTDouble);
        if (DBFAddField(dbf, names[i].c_str(), ft, f.Width, f.Decimals) < 0)
            fail("Unable to add field " + f.Name + " to shapefile " + path);
    }
    std::vector<double> surelyFits;
    for (const TGISField& f : FFields) surelyFits.push_back(SurelyFits(f));
    // The field of a shape that cannot hold its figure: named with the shape's cell
    // (its fields COL and ROW) when the layer has them.
    const auto overflow = [&](size_t shape, size_t field) {
        const TGISShape& s = *FShapes[shape];
        const TGISField& f = FFields[field];
        std::string where = "shape " + std::to_string(shape + 1);
        if (s.Find("COL") && s.Find("ROW"))
            where = "the cell at column " + s.GetFieldAsString("COL") + ", row " + s.GetFieldAsString("ROW");
        char value[32];
        const std::string figure(value, std::to_chars(value, value + sizeof value, s.FValues[field].Number).ptr);
        fail("Unable to write shapefile " + path, ": the field " + f.Name + " of " + where + " cannot hold " + figure +
                                                      " in its " + std::to_string(f.Width) + " characters");
    };
    char exponentForm[MaxNumberWidth + 1];
    char blank[1] = {'\0'};  // padded with blanks to the field's width
    std::vector<double> xs, ys;
    for (size_t i = 0; i < FShapes.size(); ++i) {
        const TGISShape& s = *FShapes[i];
        // Shapefile polygons close every ring with a copy of its first point.
        std::vector<int> starts;
        xs.clear();
        ys.clear();
        for (size_t part = 0; part < s.FPartStarts.size(); ++part) {
            size_t first = static_cast<size_t>(s.FPartStarts[part]);
            size_t last =
                part + 1 < s.FPartStarts.size() ? static_cast<size_t>(s.FPartStarts[part + 1]) : s.FPoints.size();
            starts.push_back(static_cast<int>(xs.size()));
            for (size_t v = first; v < last; ++v) {
                xs.push_back(s.FPoints[v][0]);
                ys.push_back(s.FPoints[v][1]);
            }
            if (s.ShapeType() % 10 == GISShapePolygon && last > first && s.FPoints[first] != s.FPoints[last - 1]) {
                xs.push_back(s.FPoints[first][0]);
                ys.push_back(s.FPoints[first][1]);
            }
        }
        SHPObject* obj = SHPCreateObject(s.ShapeType(), -1, static_cast<int>(starts.size()), starts.data(), nullptr,
                                         static_cast<int>(xs.size()), xs.data(), ys.data(), nullptr, nullptr);
        int written = obj ? SHPWriteObject(shp, -1, obj) : -1;
        if (obj) SHPDestroyObject(obj);
        bool ok = written >= 0;
        for (size_t f = 0; ok && f < FFields.size(); ++f) {
            const TGISShape::TValue* v = f < s.FValues.size() && s.FValues[f].Set ? &s.FValues[f] : nullptr;
            int fi = static_cast<int>(f);
            // A number field without a figure, or with one that is not a number (NaN or an
            // infinity, which no field holds), is left blank, which shapelib and GDAL read as a
            // field without a value: shapelib's own empty number is a field of asterisks, which
            // a spreadsheet or a program that reads the .dbf shows as it stands.
            if (FFields[f].Type != gftString && (!v || !std::isfinite(v->Number)))
                ok = DBFWriteAttributeDirectly(dbf, written, fi, blank);
            else if (!v)
                ok = DBFWriteNULLAttribute(dbf, written, fi);
            else if (FFields[f].Type == gftString)
                ok = DBFWriteStringAttribute(dbf, written, fi, v->Text.c_str());
            else if (!(std::abs(v->Number) < surelyFits[f]) && !FixedFits(v->Number, FFields[f])) {
                if (!ExponentForm(v->Number, FFields[f], exponentForm)) overflow(i, f);
                ok = DBFWriteAttributeDirectly(dbf, written, fi, exponentForm);
            } else if (FFields[f].Decimals == 0 && FFields[f].Width <= 9)
                ok = DBFWriteIntegerAttribute(dbf, written, fi, static_cast<int>(std::lround(v->Number)));
            else
                ok = DBFWriteDoubleAttribute(dbf, written, fi, v->Number);
        }
        if (!ok) fail("Unable to write shape " + std::to_string(i) + " to shapefile " + path);
    }
    SHPClose(shp);
    DBFClose(dbf);
    shp = nullptr;
    dbf = nullptr;
    // The headers go to the files as they close: only now is every write known to be done.
    if (writeFailed.Error) fail("Unable to write shapefile " + path);
    std::vector<std::string> extensions{".shx", ".dbf", ".shp"}, gone;
    if (!FProjection.empty()) {
        if (const std::string reason = WriteFileContent(temp + ".prj", FProjection); !reason.empty())
            fail("Unable to write shapefile " + path, ": cannot write " + base + ".prj: " + reason);
        extensions.insert(extensions.begin(), ".prj");
    } else {
        gone.push_back(".prj");
    }
    PlaceTogether(temp, base, extensions, gone);
}

// ---------------------------------------------------------------------------
// Viewer

TGISLayer& TGISViewer::Add(std::unique_ptr<TGISLayer> layer) {
    FLayers.push_back(std::move(layer));
    return *FLayers.back();
}

TGISLayer& TGISViewer::Open(const std::string& path) {
    std::string base = BaseOf(path);
    size_t slash = base.find_last_of('/');
    auto layer = std::make_unique<TGISLayer>(slash == std::string::npos ? base : base.substr(slash + 1));
    layer->LoadFromShapefile(path);
    return Add(std::move(layer));
}

}  // namespace kestro
