#pragma once
// The one error type that crosses component boundaries. Thrown by value, caught by reference.
// Every failure inside the component is one of these; the service turns its message into `msg`.

#include <cstdint>
#include <string>

namespace exceptions {

class ExceptionBase {
public:
    // module: the source module ("TraceParser"); className: class or class::method that raises it;
    // method: the failing operation or call ("fopen"); message: the text for the user.
    ExceptionBase(std::string module, std::string className, std::string method, std::string message,
                  int32_t errorNumber = 0);
    virtual ~ExceptionBase() = default;
    ExceptionBase(const ExceptionBase&) = default;
    ExceptionBase& operator=(const ExceptionBase&) = default;

    const std::string& GetModule() const { return module_; }
    const std::string& GetClass() const { return class_; }
    const std::string& GetMethod() const { return method_; }
    // The message alone, without module, class or method: what reaches the caller's `msg`.
    const std::string& GetMessage() const { return message_; }
    int32_t GetErrorNumber() const { return errorNumber_; }

private:
    std::string module_;
    std::string class_;
    std::string method_;
    std::string message_;
    int32_t errorNumber_ = 0;
};

class RuntimeException : public ExceptionBase {
public:
    using ExceptionBase::ExceptionBase;
};

// Carries the Oracle error number as its error number and the Oracle error text as its message.
class OracleException : public ExceptionBase {
public:
    OracleException(std::string module, std::string className, std::string method, std::string message,
                    int32_t oracleErrorNumber = 0)
        : ExceptionBase(std::move(module), std::move(className), std::move(method), std::move(message),
                        oracleErrorNumber) {}
};

}  // namespace exceptions
