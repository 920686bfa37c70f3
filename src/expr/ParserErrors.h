#pragma once
// The error classes of the expression engine. Compile errors carry the line and
// column (from 1) where the statement compiler met them.
#include <string>

#include "platform/Exception.h"

namespace kestro {

class EMathParserError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EMathParserError"; }
    int Line = 0;
    int Column = 0;
};

class ESyntaxError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "ESyntaxError"; }
};

class EMissMatchingBracket : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EMissMatchingBracket"; }
};

class EBadName : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EBadName"; }
};

class EFuncParamsError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EFuncParamsError"; }
};

// Registration errors of the script class registry.
class EParserError : public EMathParserError {
public:
    using EMathParserError::EMathParserError;
    std::string ClassName() const override { return "EParserError"; }
};

class EParserInternalError : public EMathParserError {
public:
    EParserInternalError() : EMathParserError("Internal error") {}
    std::string ClassName() const override { return "EParserInternalError"; }
};

// Carries BREAK out of a loop body.
class EBreakCycle : public Exception {
public:
    EBreakCycle() : Exception("BREAK cycle encountered!") {}
    std::string ClassName() const override { return "EBreakCycle"; }
};

// The exception class that scripts create and raise through the script classes.
class EScriptException : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EScriptException"; }
};

}  // namespace kestro
