// Script classes and the registry's object and script functions.
#include "expr/ScriptClasses.h"

#include <algorithm>

#include "expr/EvalObj.h"
#include "expr/ParserErrors.h"
#include "expr/ParserScanner.h"
#include "platform/ScopeGuard.h"

namespace kestro {

// ---- Members and classes --------------------------------------------------------

int TEPClassProp::ArgCount() const {
    // A property counts the arguments of its reader when it has one; a write-only property counts
    // those of its writer less the trailing value, so a writer taking an index and a value gives
    // 1.
    if (ReadFunc.HasCallback()) return ReadFunc.ArgCount;
    if (WriteFunc.HasCallback()) return WriteFunc.ArgCount > 0 ? WriteFunc.ArgCount - 1 : WriteFunc.ArgCount;
    return 0;
}

// Parameter types come from the reader when there is one, else from the writer, so a write-only
// property's index types come from its writer's list.
uint8_t TEPClassProp::ParamType(int index) const {
    if (ReadFunc.HasCallback()) return ReadFunc.GetParamType(index);
    if (WriteFunc.HasCallback()) return WriteFunc.GetParamType(index);
    return 0;
}

uint8_t TEPClassProp::ResultType() const {
    if (ReadFunc.HasCallback()) return ReadFunc.ResultType();
    // A write-only property takes the type of its writer's last parameter, the value it is set to;
    // a writer without parameters gives ntVariantDate.
    if (WriteFunc.HasCallback())
        return WriteFunc.ArgCount < 1 ? uint8_t{ntVariantDate} : WriteFunc.GetParamType(WriteFunc.ArgCount - 1);
    return 0;
}

// Children are popped from the back one at a time, so the last-added child is destroyed first and
// each child's destructor unlinks its own members and itself before this class does. Then this
// class's members leave the registry's flat FMembers list, and Forget drops it from the sorted
// class list.
TEPClass::~TEPClass() {
    while (!Children.empty()) Children.pop_back();
    for (auto& member : Members) {
        auto& all = Registry->FMembers;
        all.erase(std::remove(all.begin(), all.end(), member.get()), all.end());
    }
    Registry->Forget(this);
}

// A linear, case-insensitive scan over this class's own members only; members inherited from
// parents are not looked at.
TEPClassMember* TEPClass::FindOwnMember(const std::string& name) const {
    for (const auto& m : Members)
        if (SameText(m->Name, name)) return m.get();
    return nullptr;
}

namespace {

// The ordering used for both the sorted class list and the flat member list; lower_bound and
// upper_bound there rely on every insert keeping this order.
bool NameLess(const std::string& a, const std::string& b) { return CompareText(a, b) < 0; }

}  // namespace

TEPCustomRegClasses::TEPCustomRegClasses() {
    // The root class is created and listed before RegisterDefaultClasses, because AddClass and
    // AddMember find classes by name and throw when "TObject" is missing.
    FRoot = std::make_unique<TEPClass>(*this, "TObject", nullptr, &RootHostClass());
    FClasses.push_back(FRoot.get());
    RegisterDefaultClasses();
}

TEPCustomRegClasses::~TEPCustomRegClasses() {
    // The users are iterated over a copy because SetRegClasses(nullptr) erases each registry from
    // FUsers while the loop runs.
    for (TEPRegFuncs* user : std::vector<TEPRegFuncs*>(FUsers)) user->SetRegClasses(nullptr);
    // Resetting the root destroys the whole class tree, since each class owns its children.
    FRoot.reset();
}

void TEPCustomRegClasses::Forget(TEPClass* cls) {
    FClasses.erase(std::remove(FClasses.begin(), FClasses.end(), cls), FClasses.end());
}

TEPClass* TEPCustomRegClasses::FindClass(const std::string& name) const {
    // A binary search that is valid only while FClasses stays sorted by NameLess; SameText then
    // confirms that the found position holds the same name and not merely the next one.
    auto it = std::lower_bound(FClasses.begin(), FClasses.end(), name,
                               [](const TEPClass* c, const std::string& n) { return NameLess(c->Name, n); });
    return it != FClasses.end() && SameText((*it)->Name, name) ? *it : nullptr;
}

TEPClass& TEPCustomRegClasses::AddClass(const std::string& name, const std::string& parentName,
                                        const THostClass* classRef) {
    // Class names are unique across the whole registry regardless of case, and an empty parent
    // name means "TObject".
    if (FindClass(name)) throw EParserError("Class already exists: " + name);
    const std::string parentFor = parentName.empty() ? "TObject" : parentName;
    TEPClass* parent = FindClass(parentFor);
    if (!parent) throw EParserError("Parent class does not exist: " + parentFor);
    // The new class is owned by its parent's Children. Its pointer is inserted at its lower_bound
    // in FClasses so the list stays sorted for FindClass.
    parent->Children.push_back(std::make_unique<TEPClass>(*this, name, parent, classRef));
    TEPClass* cls = parent->Children.back().get();
    auto at = std::lower_bound(FClasses.begin(), FClasses.end(), name,
                               [](const TEPClass* c, const std::string& n) { return NameLess(c->Name, n); });
    FClasses.insert(at, cls);
    return *cls;
}

template <class T>
T& TEPCustomRegClasses::AddMember(const std::string& className, const std::string& name, const std::string& descr) {
    TEPClass* cls = FindClass(className);
    if (!cls) throw EParserError("Class does not exist: " + className);
    if (cls->FindOwnMember(name)) throw EParserError("A class method with this name already exists: " + name);
    auto member = std::make_unique<T>();
    member->OwnerClass = cls;
    member->Name = name;
    member->Descr = descr;
    T& ref = *member;
    auto own = std::lower_bound(cls->Members.begin(), cls->Members.end(), name,
                                [](const auto& m, const std::string& n) { return NameLess(m->Name, n); });
    cls->Members.insert(own, std::move(member));
    auto all = std::upper_bound(FMembers.begin(), FMembers.end(), name,
                                [](const std::string& n, const TEPClassMember* m) { return NameLess(n, m->Name); });
    FMembers.insert(all, &ref);
    return ref;
}

namespace {

// Undoes a member whose binding failed.
template <class F>
void BindOrDrop(TEPClass& cls, TEPClassMember& member, std::vector<TEPClassMember*>& all, F bind) {
    // The member leaves the flat list first, while it is still alive; erasing it from its class's
    // Members then destroys it.
    const TScopeFailure drop([&] {
        all.erase(std::remove(all.begin(), all.end(), &member), all.end());
        cls.Members.erase(
            std::find_if(cls.Members.begin(), cls.Members.end(), [&](const auto& m) { return m.get() == &member; }));
    });
    bind();
}

}  // namespace

void TEPCustomRegClasses::AddConstructor(const std::string& className, const std::string& name,
                                         const std::string& descr, uint8_t resultType,
                                         const std::vector<uint8_t>& types, TNativeProc proc) {
    auto& m = AddMember<TEPClassConstructor>(className, name, descr);
    // Names and binds the constructor's function object as a native routine in constructor mode;
    // if binding throws, the member is undone.
    BindOrDrop(*m.OwnerClass, m, FMembers, [&] {
        m.Func.SetName(name);
        m.Func.SetNativeProc(proc, nullptr, resultType, types, nmConstructor);
    });
}

void TEPCustomRegClasses::AddMethod(const std::string& className, const std::string& name, const std::string& descr,
                                    uint8_t resultType, const std::vector<uint8_t>& types, void* data,
                                    TNativeProc proc) {
    auto& m = AddMember<TEPClassMethod>(className, name, descr);
    // The same steps as for a constructor, but in method mode and with the caller's data passed on
    // to the routine.
    BindOrDrop(*m.OwnerClass, m, FMembers, [&] {
        m.Func.SetName(name);
        m.Func.SetNativeProc(proc, data, resultType, types, nmMethod);
    });
}

void TEPCustomRegClasses::AddProperty(const std::string& className, const std::string& name, const std::string& descr,
                                      uint8_t propType, const std::vector<uint8_t>& indexTypes, void* readData,
                                      TNativeProc writeProc, void* writeData, TNativeProc readProc) {
    auto& m = AddMember<TEPClassProp>(className, name, descr);
    BindOrDrop(*m.OwnerClass, m, FMembers, [&] {
        m.ReadFunc.SetName(name);
        m.WriteFunc.SetName(name);
        // A property without index arguments gives its reader the single type {ntNone}.
        std::vector<uint8_t> readTypes = indexTypes.empty() ? std::vector<uint8_t>{ntNone} : indexTypes;
        m.ReadFunc.SetNativeProc(readProc, readData, propType, readTypes, nmMethod);
        std::vector<uint8_t> writeTypes = indexTypes;
        // The writer takes the index types followed by the value type, except for an open-array
        // index, whose list is kept as given. An index list of just ntNone is cleared first, so
        // {ntNone} with ntString gives the writer {ntString}, and {ntInteger} gives {ntInteger,
        // ntString}.
        if (!(indexTypes.size() == 1 && indexTypes[0] == ntOpenArray)) {
            if (writeTypes.size() == 1 && writeTypes[0] == ntNone) writeTypes.clear();
            writeTypes.push_back(propType);
        }
        m.WriteFunc.SetNativeProc(writeProc, writeData, ntNone, writeTypes, nmMethod);
    });
}

const THostClass* TEPCustomRegClasses::FindClassRef(const std::string& name) const {
    TEPClass* cls = FindClass(name);
    return cls ? cls->ClassRef : nullptr;
}

// Kind 0 resolves a read (a method that is not a constructor, or a property's reader), kind 1 a
// property's writer, and any other kind a constructor. The search scans the run of same-named
// entries in FMembers, starting at index when one is given or at the name's lower_bound otherwise.
// It walks each candidate's class up from classRef by Parent, comparing names as text, and the
// nearest class wins. For example, "Message" looked up from EScriptException matches Exception's
// property at distance 1.
bool TEPCustomRegClasses::FindMember(const THostClass* classRef, const std::string& name, TFuncObj*& func,
                                     TEPClassMember*& member, int kind, int index) const {
    func = nullptr;
    member = nullptr;
    size_t i;
    if (index != -1) {
        i = static_cast<size_t>(index);
    } else {
        auto it = std::lower_bound(FMembers.begin(), FMembers.end(), name,
                                   [](const TEPClassMember* m, const std::string& n) { return NameLess(m->Name, n); });
        i = static_cast<size_t>(it - FMembers.begin());
    }
    int best = -1;
    for (; i < FMembers.size() && SameText(FMembers[i]->Name, name); ++i) {
        TEPClassMember* candidate = FMembers[i];
        auto* method = dynamic_cast<TEPClassMethod*>(candidate);
        bool isConstructor = dynamic_cast<TEPClassConstructor*>(candidate) != nullptr;
        bool isProperty = dynamic_cast<TEPClassProp*>(candidate) != nullptr;
        bool fits = kind == 0 ? (method && !isConstructor) || isProperty : kind == 1 ? isProperty : isConstructor;
        if (!fits) continue;
        int distance = 0;
        const THostClass* c = classRef;
        while (c && !SameText(c->Name, candidate->OwnerClass->Name)) {
            c = c->Parent;
            ++distance;
        }
        // A candidate whose class is not classRef or one of its ancestors is skipped.
        if (!c) continue;
        if (best == -1 || distance < best) {
            best = distance;
            member = candidate;
            if (method)
                func = &method->Func;
            else
                func = kind == 1 ? &static_cast<TEPClassProp*>(candidate)->WriteFunc
                                 : &static_cast<TEPClassProp*>(candidate)->ReadFunc;
            // An exact class match cannot be beaten, so the scan stops there.
            if (distance == 0) break;
        }
    }
    return member != nullptr;
}

bool TEPCustomRegClasses::HasConstructor(const std::string& name) const {
    // A linear scan that looks for a constructor with this name in any class.
    for (const TEPClassMember* m : FMembers)
        if (SameText(m->Name, name) && dynamic_cast<const TEPClassConstructor*>(m)) return true;
    return false;
}

// ---- Default classes ------------------------------------------------------------

const THostClass& ExceptionHostClass() {
    // A function-local static, built on first use, whose Parent is the root host class;
    // DescendsFrom compares against its address.
    static const THostClass cls{"Exception", &RootHostClass()};
    return cls;
}

const THostClass& ScriptExceptionHostClass() {
    static const THostClass cls{"EScriptException", &ExceptionHostClass()};
    return cls;
}

namespace {

// The call's target must be an integer variant; that integer is a reference number that hostrefs
// resolves to a class or an object.
int32_t TargetRef(const TNativeCall& c) {
    if (!c.Target || c.Target->Kind() != TVarKind::Integer) throw ESyntaxError("Invalid object reference");
    return c.Target->IntValue();
}

const THostClass& TargetClass(const TNativeCall& c) {
    const THostClass* cls = hostrefs::FindClass(TargetRef(c));
    if (!cls) throw ESyntaxError("Invalid class reference");
    return *cls;
}

THostObject& TargetObject(const TNativeCall& c) {
    THostObject* object = hostrefs::FindObject(TargetRef(c));
    if (!object) throw ESyntaxError("Invalid object reference");
    return *object;
}

THostException& TargetException(const TNativeCall& c) {
    // The object must really be a THostException, or its Message and HelpContext are not
    // available.
    auto* e = dynamic_cast<THostException*>(&TargetObject(c));
    if (!e) throw ESyntaxError("Invalid object reference");
    return *e;
}

// Ancestry is checked by pointer identity along the Parent chain, the class itself included.
bool DescendsFrom(const THostClass& cls, const THostClass& ancestor) {
    for (const THostClass* c = &cls; c; c = c->Parent)
        if (c == &ancestor) return true;
    return false;
}

void ObjectCreate(TNativeCall& c) {
    const THostClass& cls = TargetClass(c);
    // Classes descending from Exception get a THostException so the Message and HelpContext
    // properties work on the new object; the result is the reference number under which hostrefs
    // now owns it.
    std::unique_ptr<THostObject> object = DescendsFrom(cls, ExceptionHostClass())
                                              ? std::make_unique<THostException>(&cls)
                                              : std::make_unique<THostObject>(&cls);
    c.Result.SetInt(hostrefs::AddOwned(std::move(object)));
}
void ObjectClassType(TNativeCall& c) { c.Result.SetInt(hostrefs::ClassRef(&TargetObject(c).HostClass())); }
void ObjectClassName(TNativeCall& c) { c.Result.SetString(TargetObject(c).HostClass().Name); }
void ObjectFree(TNativeCall& c) { hostrefs::Free(TargetRef(c)); }

// This program carries no string resources: a resource message is empty.
void NewException(TNativeCall& c, const std::string& message, int32_t helpContext) {
    const THostClass& cls = TargetClass(c);
    // Only a class descending from Exception may be created through these constructors.
    if (!DescendsFrom(cls, ExceptionHostClass())) throw ESyntaxError("Invalid class reference");
    auto e = std::make_unique<THostException>(&cls);
    e->Message = message;
    e->HelpContext = helpContext;
    c.Result.SetInt(hostrefs::AddOwned(std::move(e)));
}
void ExceptionCreate(TNativeCall& c) { NewException(c, c.Args[0]->StringValue(), 0); }
void ExceptionCreateHelp(TNativeCall& c) { NewException(c, c.Args[0]->StringValue(), c.Args[1]->IntValue()); }
// The resource-based constructors ignore their resource argument; only CreateResHelp keeps its
// help context, taken from the second argument.
void ExceptionCreateRes(TNativeCall& c) { NewException(c, "", 0); }
void ExceptionCreateResHelp(TNativeCall& c) { NewException(c, "", c.Args[1]->IntValue()); }
void ExceptionGetMessage(TNativeCall& c) { c.Result.SetString(TargetException(c).Message); }
void ExceptionSetMessage(TNativeCall& c) { TargetException(c).Message = c.Args[0]->StringValue(); }
void ExceptionGetHelp(TNativeCall& c) { c.Result.SetInt(TargetException(c).HelpContext); }
void ExceptionSetHelp(TNativeCall& c) { TargetException(c).HelpContext = c.Args[0]->IntValue(); }

}  // namespace

void TEPCustomRegClasses::RegisterDefaultClasses() {
    // The {ntNone} type list marks a routine without arguments. TObject's members are added before
    // any other class exists, and each class is added before its members, because AddMember throws
    // for an unknown class.
    AddConstructor("TObject", "Create", "", ntCardinal, {ntNone}, ObjectCreate);
    AddMethod("TObject", "ClassType", "", ntCardinal, {ntNone}, nullptr, ObjectClassType);
    AddMethod("TObject", "ClassName", "", ntString, {ntNone}, nullptr, ObjectClassName);
    AddMethod("TObject", "Free", "", ntNone, {ntNone}, nullptr, ObjectFree);
    AddClass("Exception", "TObject", &ExceptionHostClass());
    AddConstructor("Exception", "Create", "", ntCardinal, {ntString}, ExceptionCreate);
    AddConstructor("Exception", "CreateHelp", "", ntCardinal, {ntString, ntInteger}, ExceptionCreateHelp);
    AddProperty("Exception", "Message", "", ntString, {ntNone}, nullptr, ExceptionSetMessage, nullptr,
                ExceptionGetMessage);
    AddConstructor("Exception", "CreateRes", "", ntCardinal, {ntInteger}, ExceptionCreateRes);
    AddConstructor("Exception", "CreateResHelp", "", ntCardinal, {ntInteger, ntInteger}, ExceptionCreateResHelp);
    AddProperty("Exception", "HelpContext", "", ntInteger, {ntNone}, nullptr, ExceptionSetHelp, nullptr,
                ExceptionGetHelp);
    // EScriptException gets no members of its own; FindMember reaches those of Exception and
    // TObject through its host class's Parent chain.
    AddClass("EScriptException", "Exception", &ScriptExceptionHostClass());
}

// ---- Compiler lookups -----------------------------------------------------------

int32_t ScriptClassReference(const TEPRegFuncs* regFuncs, const std::string& name) {
    // Gives 0 when there is no registry, no script classes, or no class of that name.
    if (!regFuncs || !regFuncs->RegClasses()) return 0;
    const THostClass* cls = regFuncs->RegClasses()->FindClassRef(name);
    return cls ? hostrefs::ClassRef(cls) : 0;
}

bool IsScriptConstructor(const TEPRegFuncs* regFuncs, const std::string& name) {
    return regFuncs && regFuncs->RegClasses() && regFuncs->RegClasses()->HasConstructor(name);
}

// ---- Object and script functions of the registry --------------------------------

namespace {

// The class an object call is made on: of the object, or the class of a class
// reference; nullptr when the target is neither.
const THostClass* TargetHostClass(const Variant* target) {
    if (!target || target->Kind() != TVarKind::Integer) return nullptr;
    // A number is tried as an object reference first and only then as a class reference, so a call
    // on a class reference reaches the class's members directly.
    if (THostObject* object = hostrefs::FindObject(target->IntValue())) return &object->HostClass();
    return hostrefs::FindClass(target->IntValue());
}

std::string Qualified(const THostClass& cls, const std::string& member) { return cls.Name + "." + member; }

// Errors of the engine's family pass; any other becomes the given message.
template <class F>
void Guarded(const char* message, F body) {
    // Errors of the engine's own family pass unchanged, while any other std::exception is replaced
    // by an ESyntaxError with the given message.
    try {
        body();
    } catch (const EMathParserError&) {
        throw;
    } catch (const std::exception&) {
        throw ESyntaxError(message);
    }
}

// The target may be an object or a class reference. An empty member name returns after only
// checking the target, and the member lookup uses kind 0 (methods and property readers). An
// ArgCount of -1 accepts any number of arguments; any other count must equal the node's.
void ExecObjMethod(void* self, TParserOperation& node) {
    auto& reg = *static_cast<TEPRegFuncs*>(self);
    Guarded("Invalid object reference", [&] {
        const THostClass* cls = TargetHostClass(node.Target);
        if (!cls) throw ESyntaxError("Invalid object reference");
        if (node.Name.empty()) return;
        TFuncObj* func;
        TEPClassMember* member;
        if (reg.RegClasses() && reg.RegClasses()->FindMember(cls, node.Name, func, member, 0)) {
            if (!func->HasCallback())
                throw ESyntaxError("The object property is not readable: " + Qualified(*cls, node.Name));
            if (func->ArgCount != -1 && func->ArgCount != node.ArgCount())
                throw EFuncParamsError("Arguments mismatching " + Qualified(*cls, node.Name));
            reg.CallMember(func, node, node.Target);
            return;
        }
        throw ESyntaxError("Invalid object method: " + Qualified(*cls, node.Name));
    });
}

void SetObjProp(void* self, TParserOperation& node) {
    auto& reg = *static_cast<TEPRegFuncs*>(self);
    Guarded("Invalid object reference", [&] {
        const THostClass* cls = TargetHostClass(node.Target);
        if (!cls) throw ESyntaxError("Invalid object reference");
        // The node must carry at least the value being assigned, otherwise nothing is set.
        if (node.Name.empty() || node.ArgCount() < 1) return;
        TFuncObj* func;
        TEPClassMember* member;
        if (reg.RegClasses() && reg.RegClasses()->FindMember(cls, node.Name, func, member, 1)) {
            if (!func->HasCallback())
                throw ESyntaxError("The object property is not writeable: " + Qualified(*cls, node.Name));
            // The property's ArgCount counts only its index arguments, so the node must pass those
            // plus one value; a property with two index arguments needs three.
            if (member->ArgCount() != -1 && member->ArgCount() + 1 != node.ArgCount())
                throw EFuncParamsError("Arguments mismatching " + Qualified(*cls, node.Name));
            reg.CallMember(func, node, node.Target);
            return;
        }
        throw ESyntaxError("Invalid object method: " + Qualified(*cls, node.Name));
    });
}

void CreateObject(void* self, TParserOperation& node) {
    auto& reg = *static_cast<TEPRegFuncs*>(self);
    Guarded("Invalid class reference", [&] {
        // Unlike the other object functions, the target must be a class reference; an object
        // reference is refused.
        const THostClass* cls = node.Target && node.Target->Kind() == TVarKind::Integer
                                    ? hostrefs::FindClass(node.Target->IntValue())
                                    : nullptr;
        if (!cls) throw ESyntaxError("Invalid class reference");
        if (node.Name.empty()) return;
        TFuncObj* func;
        TEPClassMember* member;
        // The lookup uses kind 2, so only constructors qualify.
        if (!reg.RegClasses() || !reg.RegClasses()->FindMember(cls, node.Name, func, member, 2))
            throw ESyntaxError("Invalid object method: " + Qualified(*cls, node.Name));
        if (!func->HasCallback())
            throw ESyntaxError("The object method is not constructor: " + Qualified(*cls, node.Name));
        if (func->ArgCount != -1 && func->ArgCount != node.ArgCount())
            throw EFuncParamsError("Arguments mismatching " + Qualified(*cls, node.Name));
        reg.CallMember(func, node, node.Target);
    });
}

// A script run with this registry alone: no variables, no user library.
class TScriptHost : public TEvalHost {
public:
    // Gives the script its registry, but no variables.
    explicit TScriptHost(TEPRegFuncs& reg) : FReg(reg) {}
    TVarsList* HostVariables() override { return nullptr; }
    TEPRegFuncs* HostRegFuncs() override { return &FReg; }

private:
    TEPRegFuncs& FReg;
};

void ExecScript(void* self, TParserOperation& node) {
    // Without arguments nothing runs and the node's result is left as it was.
    if (node.ArgCount() < 1) return;
    TScriptHost host(*static_cast<TEPRegFuncs*>(self));
    TEvalObj evaluator(&host, nullptr);
    // The first argument is the script's text, compiled anew on each call; the remaining arguments
    // become the script's parameters.
    evaluator.AssignText(node.Arg(0).ToString());
    std::vector<Variant> params;
    for (int i = 1; i < node.ArgCount(); ++i) params.push_back(node.Arg(i));
    *node.Result = evaluator.Execute(params.data(), static_cast<int>(params.size()));
}

}  // namespace

void TEPRegFuncs::RegisterObjectFunctions() {
    // An argument count of -1 lets a call pass any number of arguments. The registry itself is
    // passed as self, and each routine casts it back.
    RegisterFunction("CreateObject", -1, fct_Internal, "Creates an object", CreateObject, this);
    RegisterFunction("ExecObjMethod", -1, fct_Internal, "Executes an object method", ExecObjMethod, this);
    RegisterFunction("SetObjProp", -1, fct_Internal, "Sets an object property", SetObjProp, this);
    RegisterFunction("ExecScript", -1, fct_System, "Executes a script", ExecScript, this);
}

void TEPRegFuncs::SetRegClasses(TEPCustomRegClasses* value) {
    // Setting the same value again returns early, so the registry is never listed twice among the
    // classes' users.
    if (value == FRegClasses) return;
    if (FRegClasses) {
        // When the old classes are let go, the dependents recorded on ExecObjMethod's link are
        // reset. The registry then leaves the old classes' users, whose destructor would otherwise
        // detach it later.
        if (TFuncObj* f = FFuncList.FindFunction("ExecObjMethod")) f->Link().ResetDependents();
        auto& users = FRegClasses->FUsers;
        users.erase(std::remove(users.begin(), users.end(), this), users.end());
    }
    FRegClasses = value;
    // Joining FUsers lets the classes detach this registry with SetRegClasses(nullptr) when they
    // are destroyed.
    if (value) value->FUsers.push_back(this);
}

void TEPRegFuncs::CallMember(TFuncObj* func, TParserOperation& node, Variant* target) {
    // Records that the evaluating expression uses this member's function object.
    if (node.Evaluator) TExprLink::AddUse(&node.Evaluator->Link(), &func->Link());
    // The node's Function, Target and Extra are saved and then restored by the destructor, on a
    // normal return or an exception alike, so the node keeps its own settings after borrowing them
    // for the member's routine.
    struct TRestore {
        TParserOperation& Node;
        void* Function;
        Variant* Target;
        void* Extra;
        ~TRestore() {
            Node.Function = Function;
            Node.Target = Target;
            Node.Extra = Extra;
        }
    } restore{node, node.Function, node.Target, node.Extra};
    node.Function = func;
    node.Target = target;
    // CallKind 3 calls a node method with its MethodSelf as both Extra and first argument; every
    // other kind calls Callback with the function's Data as Extra.
    if (func->CallKind == 3) {
        node.Extra = func->MethodSelf;
        func->Method(func->MethodSelf, node);
    } else {
        node.Extra = func->Data;
        func->Callback(node);
    }
}

}  // namespace kestro
