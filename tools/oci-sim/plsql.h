// The PL/SQL the simulated server runs: anonymous blocks of assignments to bind variables and calls of
// the korvu_trace_file_io functions, with literal, bind and concatenated arguments.
#ifndef OCISIM_PLSQL_H
#define OCISIM_PLSQL_H

#include <memory>
#include <string>
#include <vector>

#include "bind_access.h"
#include "errors.h"
#include "trace_file_io.h"

namespace ocisim {
namespace plsql {

struct Expr;
struct Stmt;

struct Program {
    std::vector<Stmt> body;
    Program();
    ~Program();
    Program(Program&&) noexcept;
    Program& operator=(Program&&) noexcept;
};

// Parses and resolves the block against the package (present or not): the compilation errors a server
// reports (ORA-06550 with the PLS message) come from here, before anything runs.
OraError Compile(const std::string& text, bool packagePresent, Program* program);

// Which package function a compiled block calls first ("validate_file", ...), or empty.
std::string FirstCall(const Program& program);

OraError Run(const Program& program, TraceFileIo& package, BindAccess& binds);

}  // namespace plsql
}  // namespace ocisim

#endif
