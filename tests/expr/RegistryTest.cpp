// The function registry: the built-in set, lookups, group switches and registration rules.
#include "ExprTestSupport.h"
#include "expr/BuiltinTables.h"

namespace kestro::test {

namespace {
// Collects the registry's function names in list order, so two snapshots match only if both
// content and order are the same.
std::vector<std::string> Names(const TEPRegFuncs& reg) {
    std::vector<std::string> names;
    for (int i = 0; i < reg.FuncList().Count(); ++i) names.push_back(reg.FuncList().Objects(i)->Name());
    return names;
}
// An empty body for functions registered only for their name and argument count.
void Nothing(TParserOperation&) {}
}  // namespace

TEST(Registry, BuiltInSetAndLookup) {
    TEPRegFuncs reg;
    // 27 core functions, the 171 functions of the eight groups and the four object and
    // script functions.
    EXPECT_EQ(reg.FuncList().Count(), 202);
    // Lookups ignore case: sqrt, Sqrt and SQRT all return the same object.
    TFuncObj* sqrt = reg.FuncList().FindFunction("sqrt");
    ASSERT_NE(sqrt, nullptr);
    EXPECT_EQ(reg.FuncList().FindFunction("Sqrt"), sqrt);
    EXPECT_EQ(reg.FuncList().FindFunction("SQRT"), sqrt);
    EXPECT_EQ(sqrt->Descr(), "Returns square root value for x");
    EXPECT_EQ(sqrt->Category, fct_Arithm);
    EXPECT_EQ(reg.FuncList().FindFunction("LOG")->Descr(), "Returns base 2 logarithm value of x");
    // MAX takes any number of arguments, which is recorded as ArgCount -1.
    EXPECT_EQ(reg.FuncList().FindFunction("MAX")->ArgCount, -1);
    EXPECT_EQ(reg.FuncList().FindFunction("ExceptObject")->CallKind, 1);
}

// Switching a group off and on restores the same names in the same order. Switching on a group
// that is already on changes nothing.
TEST(Registry, GroupSwitches) {
    TEPRegFuncs reg;
    const auto before = Names(reg);
    reg.SetFileFuncs(false);
    reg.SetFileFuncs(true);
    EXPECT_EQ(Names(reg), before);
    reg.SetExpLogarithmFuncs(true);
    EXPECT_EQ(Names(reg), before);
    // With the exponent and logarithm group off, EXP is gone while SQRT, from another group,
    // stays.
    reg.SetExpLogarithmFuncs(false);
    EXPECT_EQ(reg.FuncList().FindFunction("EXP"), nullptr);
    EXPECT_NE(reg.FuncList().FindFunction("SQRT"), nullptr);
    reg.SetTrigonomFuncs(false);
    // The trigonometric group accounts for 14 of the 202 functions.
    EXPECT_EQ(reg.FuncList().Count(), 202 - 14);
    reg.SetTrigonomFuncs(true);
    reg.SetExpLogarithmFuncs(true);
    EXPECT_EQ(Names(reg), before);
}

// A formula that uses EXP loses its compiled state as soon as EXP's group is switched off.
TEST(Registry, RemovedFunctionInvalidatesItsUsers) {
    TParserFixture f;
    EXPECT_EQ(f.Real("EXP(0) + 1"), 2);
    EXPECT_TRUE(f.parser.Evaluator().Compiled());
    f.reg.SetExpLogarithmFuncs(false);
    EXPECT_FALSE(f.parser.Evaluator().Compiled());
    // Compiled again, EXP is an unknown function: the formula no longer compiles.
    EXPECT_THROW(f.parser.ExecuteReal(), EUnknownFunction);
}

TEST(Registry, RegistrationRules) {
    TEPRegFuncs reg;
    try {
        // AddFunction refuses a name already present in any case: abs clashes with ABS and throws
        // EBadName.
        reg.FuncList().AddFunction("abs", Nothing, 1, "", fct_Custom);
        FAIL() << "registered twice";
    } catch (const EBadName& e) {
        EXPECT_STREQ(e.what(), "Duplicated identifier. Registered function: abs");
    }
    // AddFunctionIfAbsent returns false and keeps the old entry, so ABS still takes one argument,
    // not the two offered.
    EXPECT_FALSE(reg.FuncList().AddFunctionIfAbsent("ABS", Nothing, 2, "", fct_Custom));
    EXPECT_EQ(reg.FuncList().FindFunction("ABS")->ArgCount, 1);
    // A name starting with a digit is refused.
    EXPECT_THROW(reg.RegisterFunction("1st", 0, fct_Custom, "", nullptr, nullptr), EBadName);

    // echo returns the argument count. A native function whose only parameter type is ntOpenArray
    // accepts any count, so its ArgCount is -1.
    auto echo = [](TNativeCall& call) { call.Result.SetInt(call.Count); };
    TFuncObj* any =
        reg.FuncList().AddNativeFunction("CountArgs", echo, nullptr, {ntOpenArray}, ntInteger, "", fct_Custom);
    EXPECT_EQ(any->ArgCount, -1);
    // The count is taken here so the check below can show that the refused bindings added nothing.
    // Those bindings are an open array after another parameter and an open array as the result
    // type.
    const int count = reg.FuncList().Count();
    try {
        reg.FuncList().AddNativeFunction("Bad", echo, nullptr, {ntString, ntOpenArray}, ntInteger, "", fct_Custom);
        FAIL() << "registered";
    } catch (const EMathParserError& e) {
        EXPECT_STREQ(e.what(), "Invalid parameter types in registered function: Bad");
    }
    EXPECT_THROW(reg.FuncList().AddNativeFunction("Bad", echo, nullptr, {ntString}, ntOpenArray, "", fct_Custom),
                 EMathParserError);
    EXPECT_EQ(reg.FuncList().Count(), count);
    EXPECT_EQ(reg.FuncList().FindFunction("Bad"), nullptr);

    // The registry takes ownership through the unique_ptr while f keeps a raw pointer. F and F1
    // are taken, so the attached F is renamed F2.
    auto made = std::make_unique<TFuncObj>();
    TFuncObj* f = made.get();
    f->SetName("F");
    reg.FuncList().AddFunction("F", Nothing, 0, "", fct_Custom);
    reg.FuncList().AddFunction("F1", Nothing, 0, "", fct_Custom);
    reg.AttachFunction(std::move(made));
    EXPECT_EQ(f->Name(), "F2");
    EXPECT_EQ(reg.FuncList().FindFunction("F2"), f);
}

TEST(Registry, NativeRoutinesConvertTheirArguments) {
    TParserFixture f;
    // Join takes a string and an integer. The 12 turns into the text 12 and 2.5 into the integer
    // 2, giving 12/2.
    auto join = [](TNativeCall& call) {
        call.Result.SetString(call.Args[0]->StringValue() + "/" + std::to_string(call.Args[1]->IntValue()));
    };
    const uint8_t types[] = {ntString, ntInteger};
    f.reg.FuncList().AddNativeFunction("Join", join, nullptr, {types[0], types[1]}, ntString, "", fct_Custom);
    EXPECT_EQ(f.Eval("Join(12, 2.5)").StringValue(), "12/2");
    // CountArgs was added to a registry that belongs to another test, so this fixture's parser
    // does not know it.
    EXPECT_THROW(f.Eval("CountArgs(1, 2, 3)"), EUnknownFunction);  // another registry's
    EXPECT_THROW(f.Eval("Join(1)"), EFuncParamsError);
}

}  // namespace kestro::test

namespace kestro::test {

namespace {
// An event function of that name, not yet on a registry.
std::unique_ptr<TEPEventFunc> EventFunction(const std::string& name) {
    // Builds an event function with the given name that is not yet attached; the caller hands it
    // to AttachEventFunc.
    auto event = std::make_unique<TEPEventFunc>();
    event->SetFuncName(name);
    return event;
}
}  // namespace

TEST(EventFunctions, AnswerThroughTheirHandler) {
    TParserFixture f;
    TEPEventFunc* ef = f.reg.AttachEventFunc(EventFunction("Lookup"));
    EXPECT_EQ(ef->RegFuncs(), &f.reg);
    // With no OnEvaluate handler, a call yields a 0 of kind Integer.
    EXPECT_EQ(f.Eval("Lookup(1, 2, 3)").Kind(), TVarKind::Integer);
    EXPECT_EQ(f.Real("Lookup(1, 2, 3)"), 0);
    // The handler receives the three arguments and returns 3 * 10 = 30.
    ef->SetOnEvaluate([](const std::vector<Variant>& params) {
        return Variant::FromDouble(static_cast<double>(params.size()) * 10);
    });
    EXPECT_EQ(f.Real("Lookup(1, 2, 3)"), 30);
    // A second one of the same name is renamed on attaching.
    TEPEventFunc* other = f.reg.AttachEventFunc(EventFunction("Lookup"));
    EXPECT_EQ(other->GetFuncName(), "Lookup1");
    // Detached, the component comes back with its function, which leaves the registry.
    std::unique_ptr<TEPEventFunc> back = f.reg.DetachEventFunc(other);
    ASSERT_EQ(back.get(), other);
    EXPECT_EQ(back->RegFuncs(), nullptr);
    EXPECT_EQ(back->Func().EventFunc(), other);
    EXPECT_EQ(back->GetFuncName(), "Lookup1");
    EXPECT_EQ(f.reg.FuncList().FindFunction("Lookup1"), nullptr);
    EXPECT_EQ(f.reg.EventFuncs().size(), 1u);
    // The component was detached with its function, so freeing it leaves the registry untouched.
    back.reset();
    // Removing the function frees the component.
    f.reg.FuncList().DeleteFunction("Lookup");
    EXPECT_TRUE(f.reg.EventFuncs().empty());
    EXPECT_THROW(f.Real("Lookup(1, 2, 3)"), EUnknownFunction);  // now an unknown function
    // So does clearing the list; the registry frees those left with it.
    f.reg.AttachEventFunc(EventFunction("Cleared"));
    f.reg.FuncList().ClearFunctions();
    EXPECT_TRUE(f.reg.EventFuncs().empty());
    f.reg.AttachEventFunc(EventFunction("LeftToTheRegistry"));
}

}  // namespace kestro::test
