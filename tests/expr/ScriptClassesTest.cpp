// Script classes: registration rules, member lookup along the host ancestry, and
// scripts that create objects, call methods and set properties.
#include "ExprTestSupport.h"
#include "expr/ScriptClasses.h"

namespace kestro::test {

namespace {

// A host class with a counter: Create(start), Add(n) returns the new total, property
// Total, and a read-only property Twice.
const THostClass& CounterClass() {
    // A function-local static gives each class descriptor one fixed address, which
    // hostrefs::ClassRef and the registry compare. TBigCounter's parent is TCounter, and
    // TCounter's parent is the root class.
    static const THostClass cls{"TCounter", &RootHostClass()};
    return cls;
}
const THostClass& BigCounterClass() {
    static const THostClass cls{"TBigCounter", &CounterClass()};
    return cls;
}

class TCounter : public THostObject {
public:
    using THostObject::THostObject;
    int32_t Total = 0;
};

// Target holds an integer handle that hostrefs::FindObject turns into the object. The dynamic_cast
// to a reference throws std::bad_cast if that object is not a TCounter.
TCounter& Self(const TNativeCall& c) { return dynamic_cast<TCounter&>(*hostrefs::FindObject(c.Target->IntValue())); }

void CounterCreate(TNativeCall& c) {
    // For a constructor, Target is the class handle. hostrefs takes ownership through AddOwned,
    // and the new object's handle becomes the script value.
    auto object = std::make_unique<TCounter>(hostrefs::FindClass(c.Target->IntValue()));
    object->Total = c.Args[0]->IntValue();
    c.Result.SetInt(hostrefs::AddOwned(std::move(object)));
}
void CounterAdd(TNativeCall& c) {
    Self(c).Total += c.Args[0]->IntValue();
    c.Result.SetInt(Self(c).Total);
}
void CounterGetTotal(TNativeCall& c) { c.Result.SetInt(Self(c).Total); }
void CounterSetTotal(TNativeCall& c) { Self(c).Total = c.Args[0]->IntValue(); }
void CounterTwice(TNativeCall& c) { c.Result.SetInt(2 * Self(c).Total); }
// Adds 1000 per unit, so a TBigCounter Add can be told apart from the inherited one.
void BigAdd(TNativeCall& c) {
    Self(c).Total += 1000 * c.Args[0]->IntValue();
    c.Result.SetInt(Self(c).Total);
}
// Returns data plus 1 when called on an object: 41 + 1 = 42.
void WithData(TNativeCall& c) { c.Result.SetInt(*static_cast<int*>(c.Data) + (c.Target ? 1 : 0)); }

// Registers TCounter with constructor Make, method Add, Answer bound to data, property Total with
// a getter and setter, and Twice with a getter only. It then adds TBigCounter, which overrides Add
// alone, and hands the classes to the registry.
struct TClassesFixture : TParserFixture {
    TEPCustomRegClasses classes;
    int data = 41;
    TClassesFixture() {
        classes.AddClass("TCounter", "", &CounterClass());
        classes.AddConstructor("TCounter", "Make", "new counter", ntCardinal, {ntInteger}, CounterCreate);
        classes.AddMethod("TCounter", "Add", "adds", ntInteger, {ntInteger}, nullptr, CounterAdd);
        classes.AddMethod("TCounter", "Answer", "", ntInteger, {ntNone}, &data, WithData);
        classes.AddProperty("TCounter", "Total", "", ntInteger, {ntNone}, nullptr, CounterSetTotal, nullptr,
                            CounterGetTotal);
        classes.AddProperty("TCounter", "Twice", "", ntInteger, {ntNone}, nullptr, nullptr, nullptr, CounterTwice);
        classes.AddClass("TBigCounter", "TCounter", &BigCounterClass());
        classes.AddMethod("TBigCounter", "Add", "adds thousands", ntInteger, {ntInteger}, nullptr, BigAdd);
        reg.SetRegClasses(&classes);
    }
};

}  // namespace

TEST(ScriptClasses, ScriptCreatesCallsAndSets) {
    TClassesFixture f;
    // Make(5), then Total := 10, then Add(3) gives 13, so 13 * 100 + 13 = 1313. In the next line,
    // Twice of 1 is 2 and Answer is 42.
    EXPECT_EQ(f.Eval("C := TCounter.Make(5); C.Total := 10; RESULT := C.Add(3) * 100 + C.Total").ToInt32(), 1313);
    EXPECT_EQ(f.Eval("C := TCounter.Make(1); RESULT := C.Twice + C.Answer").ToInt32(), 2 + 42);
    EXPECT_EQ(f.Eval("C := TCounter.Make(1); RESULT := C.ClassName").ToString(), "TCounter");
    // The member of the object's own class wins over its ancestor's.
    EXPECT_EQ(f.Eval("C := TBigCounter.Make(0); C.Total := 1; RESULT := C.Add(2)").ToInt32(), 2001);
    EXPECT_EQ(f.Eval("C := TBigCounter.Make(0); RESULT := C.ClassName").ToString(), "TBigCounter");
    // A class also stands as a component reference.
    EXPECT_EQ(f.Eval("[TCounter].Make(4).Total").ToInt32(), 4);
    // ClassType equals the bracketed class, and it is the same number as hostrefs::ClassRef of the
    // descriptor. An unknown bracketed class throws.
    EXPECT_TRUE(f.Eval("C := TCounter.Make(0); RESULT := C.ClassType = [TCounter]").ToBool());
    EXPECT_THROW(f.Eval("[TNoSuchClass]"), EMathParserError);
    EXPECT_EQ(f.Eval("C := TBigCounter.Make(0); RESULT := C.ClassType").ToInt32(),
              hostrefs::ClassRef(&BigCounterClass()));
}

TEST(ScriptClasses, ExceptionObjects) {
    TClassesFixture f;
    // Message and HelpContext are writeable on an exception object, and ClassName gives the
    // runtime class.
    EXPECT_EQ(f.Eval("E := EScriptException.Create(\"bad\"); E.HelpContext := 7; E.Message := E.Message + \"!\"; "
                     "RESULT := E.Message + E.ClassName + VarToStr(E.HelpContext)")
                  .ToString(),
              "bad!EScriptException7");
    EXPECT_EQ(f.Eval("E := Exception.CreateHelp(\"m\", 3); RESULT := E.HelpContext").ToInt32(), 3);
    // FindClassRef ignores case and returns nullptr for an unknown name.
    EXPECT_EQ(f.classes.FindClassRef("exception"), &ExceptionHostClass());
    EXPECT_EQ(f.classes.FindClassRef("nothing"), nullptr);
}

TEST(ScriptClasses, ObjectCallErrors) {
    TClassesFixture f;
    // Returns the exception's class name and message, or the text no error when nothing is thrown.
    auto message = [&](const std::string& text) {
        try {
            f.Eval(text);
        } catch (const EMathParserError& e) {
            return e.ClassName() + ": " + e.what();
        }
        return std::string("no error");
    };
    // The errors, in order: an unknown member, a write to a property that has no setter, a wrong
    // argument count, an integer that is no object, a constructor called on an object, and a call
    // on an object already freed.
    EXPECT_EQ(message("C := TCounter.Make(1); RESULT := C.Nothing"),
              "ESyntaxError: Invalid object method: TCounter.Nothing");
    EXPECT_EQ(message("C := TCounter.Make(1); C.Twice := 3"),
              "ESyntaxError: The object property is not writeable: TCounter.Twice");
    EXPECT_EQ(message("C := TCounter.Make(1); RESULT := C.Add(1, 2)"),
              "EFuncParamsError: Arguments mismatching TCounter.Add");
    EXPECT_EQ(message("C := 12345; RESULT := C.Add(1)"), "ESyntaxError: Invalid object reference");
    EXPECT_EQ(message("C := TCounter.Make(1); RESULT := C.Make(1)"), "ESyntaxError: Invalid class reference");
    EXPECT_EQ(message("C := TCounter.Make(1); Z := C.Free(); RESULT := C.Add(1)"),
              "ESyntaxError: Invalid object reference");
    // Without a class registry every member is unknown.
    f.reg.SetRegClasses(nullptr);
    EXPECT_EQ(message("C := 0; RESULT := C.Total"), "ESyntaxError: Invalid object reference");
}

TEST(ScriptClasses, RegistrationRules) {
    TEPCustomRegClasses classes;
    auto error = [](auto body) {
        try {
            body();
        } catch (const EParserError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    // Class names clash in any case. A parent class, and the class given to AddMethod, must
    // already exist.
    EXPECT_EQ(error([&] { classes.AddClass("exception", "", &ExceptionHostClass()); }),
              "Class already exists: exception");
    EXPECT_EQ(error([&] { classes.AddClass("TX", "TNone", &CounterClass()); }), "Parent class does not exist: TNone");
    EXPECT_EQ(error([&] { classes.AddMethod("TNone", "M", "", 0, {ntNone}, nullptr, CounterAdd); }),
              "Class does not exist: TNone");
    // Exception already has Message, so a method named message is refused.
    EXPECT_EQ(error([&] { classes.AddMethod("Exception", "message", "", 0, {ntNone}, nullptr, CounterAdd); }),
              "A class method with this name already exists: message");
    // A binding that fails leaves no member behind.
    EXPECT_THROW(classes.AddMethod("Exception", "Bad", "", 0, {ntString, ntOpenArray}, nullptr, CounterAdd),
                 EMathParserError);
    TFuncObj* func;
    TEPClassMember* member;
    EXPECT_FALSE(classes.FindMember(&ExceptionHostClass(), "Bad", func, member, 0));
    // A member registered on Exception serves its descendants; one on TObject, every class.
    ASSERT_TRUE(classes.FindMember(&ScriptExceptionHostClass(), "Message", func, member, 1));
    // The member found through ScriptException belongs to Exception, takes no arguments and
    // returns a string.
    EXPECT_EQ(member->OwnerClass->Name, "Exception");
    EXPECT_EQ(member->ArgCount(), 0);
    EXPECT_EQ(member->ResultType(), ntString);
    EXPECT_TRUE(classes.FindMember(&ScriptExceptionHostClass(), "ClassName", func, member, 0));
    EXPECT_FALSE(classes.FindMember(&RootHostClass(), "Message", func, member, 0));
    EXPECT_FALSE(classes.FindMember(&ExceptionHostClass(), "Create", func, member, 0));
    EXPECT_TRUE(classes.FindMember(&ExceptionHostClass(), "Create", func, member, 2));
}

// When the classes object is destroyed, the registry's pointer to it becomes null. Destroying a
// registry first leaves the classes object usable by another registry.
TEST(ScriptClasses, RegistryForgetsFreedClasses) {
    TEPRegFuncs reg;
    {
        TEPCustomRegClasses classes;
        reg.SetRegClasses(&classes);
        EXPECT_EQ(reg.RegClasses(), &classes);
    }
    EXPECT_EQ(reg.RegClasses(), nullptr);
    TEPCustomRegClasses classes;
    {
        TEPRegFuncs shortLived;
        shortLived.SetRegClasses(&classes);
    }
    reg.SetRegClasses(&classes);
}

TEST(ScriptClasses, ExecScript) {
    TParserFixture f;
    // %0 and %1 take the following arguments, giving 2 + 3 = 5. Called with no arguments, R ends
    // at 7, the value it held before. A text that does not compile throws.
    EXPECT_EQ(f.Eval("ExecScript(\"%0 + %1\", 2, 3)").ToInt32(), 5);
    EXPECT_EQ(f.Eval("R := 7; R := ExecScript(); RESULT := R").ToInt32(), 7);
    EXPECT_THROW(f.Eval("ExecScript(\"1 +\")"), EMathParserError);
}

}  // namespace kestro::test
