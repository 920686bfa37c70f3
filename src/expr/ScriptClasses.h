#pragma once
// Script classes: the host classes that scripts may create objects of, with their
// constructors, methods and properties, each bound to a native routine. Scripts write
// Obj.Name(args), Obj.Prop := value and Cls.Create(args); the compiler turns these into
// calls of the registry's CreateObject, ExecObjMethod and SetObjProp, which look the
// member up here. Objects and classes are addressed by the references of HostRefs.h.
#include <memory>
#include <string>
#include <vector>

#include "expr/HostRefs.h"
#include "expr/RegFuncs.h"

namespace kestro {

class TEPClass;
class TEPCustomRegClasses;

class TEPClassMember {
public:
    virtual ~TEPClassMember() = default;
    TEPClass* OwnerClass = nullptr;
    std::string Name;
    std::string Descr;
    virtual int ArgCount() const = 0;
    virtual uint8_t ParamType(int index) const = 0;
    virtual uint8_t ResultType() const = 0;
};

class TEPClassMethod : public TEPClassMember {
public:
    TFuncObj Func;
    int ArgCount() const override { return Func.ArgCount; }
    uint8_t ParamType(int index) const override { return Func.GetParamType(index); }
    uint8_t ResultType() const override { return Func.ResultType(); }
};

class TEPClassConstructor : public TEPClassMethod {};

class TEPClassProp : public TEPClassMember {
public:
    TFuncObj ReadFunc;
    TFuncObj WriteFunc;
    int ArgCount() const override;
    uint8_t ParamType(int index) const override;
    uint8_t ResultType() const override;
};

class TEPClass {
public:
    TEPClass(TEPCustomRegClasses& registry, std::string name, TEPClass* parent, const THostClass* classRef)
        : Name(std::move(name)), Parent(parent), Registry(&registry), ClassRef(classRef) {}
    ~TEPClass();
    TEPClass(const TEPClass&) = delete;
    TEPClass& operator=(const TEPClass&) = delete;

    std::string Name;
    TEPClass* Parent;
    std::vector<std::unique_ptr<TEPClass>> Children;
    std::vector<std::unique_ptr<TEPClassMember>> Members;  // sorted by name, no duplicates
    TEPCustomRegClasses* Registry;
    const THostClass* ClassRef;

    TEPClassMember* FindOwnMember(const std::string& name) const;
};

class TEPCustomRegClasses {
public:
    TEPCustomRegClasses();
    ~TEPCustomRegClasses();
    TEPCustomRegClasses(const TEPCustomRegClasses&) = delete;
    TEPCustomRegClasses& operator=(const TEPCustomRegClasses&) = delete;

    TEPClass& RootClass() { return *FRoot; }
    // Registered classes sorted by name without regard to case.
    const std::vector<TEPClass*>& Classes() const { return FClasses; }
    TEPClass* FindClass(const std::string& name) const;

    // The parent defaults to "TObject" when parentName is empty.
    TEPClass& AddClass(const std::string& name, const std::string& parentName, const THostClass* classRef);
    void AddConstructor(const std::string& className, const std::string& name, const std::string& descr,
                        uint8_t resultType, const std::vector<uint8_t>& types, TNativeProc proc);
    void AddMethod(const std::string& className, const std::string& name, const std::string& descr, uint8_t resultType,
                   const std::vector<uint8_t>& types, void* data, TNativeProc proc);
    void AddProperty(const std::string& className, const std::string& name, const std::string& descr, uint8_t propType,
                     const std::vector<uint8_t>& indexTypes, void* readData, TNativeProc writeProc, void* writeData,
                     TNativeProc readProc);

    // The host class of the registered class of that name, nullptr when none.
    const THostClass* FindClassRef(const std::string& name) const;
    // Kind 0 call or read, 1 write, 2 create; the member nearest up the host ancestry of
    // classRef. Index is a start entry of the member list, or -1.
    bool FindMember(const THostClass* classRef, const std::string& name, TFuncObj*& func, TEPClassMember*& member,
                    int kind, int index = -1) const;
    // Whether any class has a constructor of that name (the compiler's choice between
    // creating and calling).
    bool HasConstructor(const std::string& name) const;

private:
    friend class TEPClass;
    friend class TEPRegFuncs;
    void RegisterDefaultClasses();
    template <class T>
    T& AddMember(const std::string& className, const std::string& name, const std::string& descr);
    void Forget(TEPClass* cls);

    std::unique_ptr<TEPClass> FRoot;
    std::vector<TEPClass*> FClasses;
    std::vector<TEPClassMember*> FMembers;  // every member, sorted by name, duplicates allowed
    std::vector<TEPRegFuncs*> FUsers;       // registries that resolve members here
};

// The host classes of the default script classes.
const THostClass& ExceptionHostClass();
const THostClass& ScriptExceptionHostClass();

// An exception object that scripts create.
class THostException : public THostObject {
public:
    using THostObject::THostObject;
    std::string Message;
    int32_t HelpContext = 0;
};

// For the compiler: the reference of a registered class name, 0 when there is none.
int32_t ScriptClassReference(const TEPRegFuncs* regFuncs, const std::string& name);
bool IsScriptConstructor(const TEPRegFuncs* regFuncs, const std::string& name);

}  // namespace kestro
