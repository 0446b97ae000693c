/*
 * Compiles and runs small PL/SQL blocks in three passes. Compile has the Lexer split the text into
 * tokens, the Parser build a tree of Stmt and Expr nodes, and the Resolver match calls against the
 * package's function table; the first failure ends the work with that error. Run then walks the
 * finished tree with an Interpreter, which reads and writes binds through BindAccess and calls
 * TraceFileIo. The Interpreter indexes call arguments on the strength of the Resolver's checks, so
 * only a tree that came through Compile may be run.
 */
#include "plsql.h"

#include <cctype>

#include "config.h"

namespace ocisim {
namespace plsql {

// One node of an expression tree; kind decides which fields carry meaning. A Literal uses literal,
// a Bind uses name, a Concat uses args, and Name and Call use parts, with args filled only for a
// Call. The position is kept because later passes report errors without access to the tokens.
struct Expr {
    enum class Kind { Literal, Bind, Call, Concat, Name };
    Kind kind = Kind::Literal;
    Value literal;
    std::string name;                  // bind name, or the dotted name of a call, upper-case
    std::vector<std::string> parts;    // parts of a dotted name
    std::vector<Expr> args;            // call arguments, or the operands of a concatenation
    int line = 1, column = 1;
};

// One statement. Assign uses target and expr, Call uses expr alone, Block uses body, and Null uses
// none of them, leaving expr as a default literal that tree walks can visit harmlessly.
struct Stmt {
    enum class Kind { Assign, Call, Null, Block };
    Kind kind = Kind::Null;
    std::string target;  // bind of an assignment
    Expr expr;
    std::vector<Stmt> body;
    int line = 1, column = 1;
};

// The special members are defined here because the header only forward-declares Stmt; destroying
// or moving a vector of Stmt needs the complete type.
Program::Program() = default;
Program::~Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;

namespace {

// Upper-case, because the Lexer upper-cases unquoted identifiers and the Resolver compares the
// package name exactly.
constexpr const char* kPackage = "KORVU_TRACE_FILE_IO";

// A Bind's text leaves out the colon, which Unexpected puts back for its messages. The End token
// carries the text "end-of-file" so that it can be shown in a message like any other token.
struct Token {
    enum class Type { Ident, Bind, String, Number, Symbol, End };
    Type type = Type::End;
    std::string text;  // identifiers and binds upper-case; strings unquoted
    int line = 1, column = 1;
};

// Turns the source into tokens. It keeps a reference to the text, so the string must outlive the
// Lexer.
class Lexer {
public:
    explicit Lexer(const std::string& text) : text_(text) {}

    // On success the list ends with an End token. The Parser relies on this: it has no bounds
    // checks of its own and stops at End instead of running off the vector.
    bool Run(std::vector<Token>* tokens, OraError* error) {
        while (true) {
            SkipBlanks();
            Token t;
            // The position is taken after blanks are skipped and before anything is consumed, so
            // errors point at the token's first character.
            t.line = line_;
            t.column = column_;
            if (pos_ >= text_.size()) {
                t.type = Token::Type::End;
                t.text = "end-of-file";
                tokens->push_back(t);
                return true;
            }
            char c = text_[pos_];
            if (std::isalpha(static_cast<unsigned char>(c))) {
                t.type = Token::Type::Ident;
                while (pos_ < text_.size() && IsIdentChar(text_[pos_])) t.text += Take();
                t.text = Upper(t.text);
            } else if (c == '"') {
                // A quoted identifier keeps its case and may hold any character except the closing
                // quote; after this it is an ordinary Ident token.
                t.type = Token::Type::Ident;
                Take();
                while (pos_ < text_.size() && text_[pos_] != '"') t.text += Take();
                if (pos_ >= text_.size()) return Fail(t, "PLS-00103: Encountered the symbol \"end-of-file\"", error);
                Take();
            } else if (c == ':' && pos_ + 1 < text_.size() && text_[pos_ + 1] != '=') {
                Take();
                t.type = Token::Type::Bind;
                while (pos_ < text_.size() && IsIdentChar(text_[pos_])) t.text += Take();
                // Reached when the colon is followed by something that cannot be in a name, such
                // as a blank.
                if (t.text.empty()) return Fail(t, "PLS-00049: bad bind variable ':'", error);
                t.text = Upper(t.text);
            } else if (c == '\'') {
                t.type = Token::Type::String;
                Take();
                bool closed = false;
                while (pos_ < text_.size()) {
                    char d = Take();
                    if (d == '\'') {
                        // Two quotes in a row stand for one quote inside the string: 'it''s'
                        // yields it's. Any other quote closes it.
                        if (pos_ < text_.size() && text_[pos_] == '\'') {
                            Take();
                            t.text += '\'';
                            continue;
                        }
                        closed = true;
                        break;
                    }
                    t.text += d;
                }
                if (!closed) return Fail(t, "PLS-00103: Encountered the symbol \"end-of-file\" when expecting one of the following:\n\n   '", error);
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
                t.type = Token::Type::Number;
                // Digits and dots are gathered without judging the shape, so "1.2.3" becomes one
                // token and ParseDecimal decides on it later. A minus sign is a separate symbol
                // that Term folds in.
                while (pos_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.'))
                    t.text += Take();
            } else {
                t.type = Token::Type::Symbol;
                // Two-character symbols are tried first, otherwise ":=" would split into ":" and
                // "=". At the last character compare sees a shorter substring and simply does not
                // match.
                static const char* const kTwo[] = {":=", "||"};
                for (const char* two : kTwo) {
                    if (text_.compare(pos_, 2, two) == 0) {
                        t.text = two;
                        Take();
                        Take();
                        break;
                    }
                }
                if (t.text.empty()) t.text = std::string(1, Take());
            }
            tokens->push_back(t);
        }
    }

private:
    static bool IsIdentChar(char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
    }

    // Consumes one character and keeps line and column in step. Advance pos_ only through here, or
    // later error positions drift.
    char Take() {
        char c = text_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        return c;
    }

    void SkipBlanks() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (std::isspace(static_cast<unsigned char>(c))) {
                Take();
            } else if (text_.compare(pos_, 2, "--") == 0) {
                while (pos_ < text_.size() && text_[pos_] != '\n') Take();
            } else if (text_.compare(pos_, 2, "/*") == 0) {
                Take();
                Take();
                while (pos_ < text_.size() && text_.compare(pos_, 2, "*/") != 0) Take();
                if (pos_ < text_.size()) {
                    Take();
                    Take();
                }
            } else {
                return;
            }
        }
    }

    bool Fail(const Token& t, const std::string& message, OraError* error) {
        *error = PlsError(t.line, t.column, message);
        return false;
    }

    const std::string& text_;
    std::size_t pos_ = 0;
    int line_ = 1, column_ = 1;
};

// Recursive descent over the token list, with one token of lookahead and a second one only for a
// minus sign. Methods return false once *error_ has been filled, and callers pass that straight up
// without trying another reading.
class Parser {
public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    // Accepts one outer block, an optional "/" after it, and then the end of the text. error_ must
    // be set before any parsing starts, since Unexpected and TooDeep write through it.
    bool Program(std::vector<Stmt>* body, OraError* error) {
        error_ = error;
        Stmt block;
        if (!Block(&block)) return false;
        if (Peek().type == Token::Type::Symbol && Peek().text == "/") ++pos_;
        if (Peek().type != Token::Type::End) return Unexpected("end-of-file");
        body->push_back(std::move(block));
        return true;
    }

private:
    const Token& Peek() const { return tokens_[pos_]; }
    bool IsKeyword(const char* word) const { return Peek().type == Token::Type::Ident && Peek().text == word; }
    bool IsSymbol(const char* symbol) const { return Peek().type == Token::Type::Symbol && Peek().text == symbol; }

    // Reports the current token without consuming it, so callers must fail before stepping past
    // the token they object to.
    bool Unexpected(const std::string& expected) {
        const Token& t = Peek();
        std::string shown = t.type == Token::Type::Bind ? ":" + t.text : t.text;
        *error_ = PlsError(t.line, t.column,
                           "PLS-00103: Encountered the symbol \"" + shown +
                               "\" when expecting one of the following:\n\n   " + expected);
        return false;
    }

    bool Expect(const char* symbol) {
        if (!IsSymbol(symbol)) return Unexpected(symbol);
        ++pos_;
        return true;
    }

    // Nesting deeper than this is refused, as a server refuses a program too large to compile.
    static constexpr int kMaxDepth = 64;

    // Counts one level for the lifetime of the object, so the many early returns in Block and Term
    // all give the level back.
    struct Nesting {
        explicit Nesting(int* depth) : depth_(depth) { ++*depth_; }
        ~Nesting() { --*depth_; }
        int* depth_;
    };

    // Blocks and terms share one counter. In "begin :a := ((1)); end;" the block is level 1, the
    // two parentheses are 2 and 3, and the number is 4. The limit bounds the parser's recursion
    // and also that of the later passes, which recurse over the tree built here.
    bool TooDeep() {
        if (depth_ <= kMaxDepth) return false;
        *error_ = PlsError(Peek().line, Peek().column, "PLS-00123: program too large");
        return true;
    }

    bool Block(Stmt* out) {
        Nesting nesting(&depth_);
        if (TooDeep()) return false;
        out->kind = Stmt::Kind::Block;
        out->line = Peek().line;
        out->column = Peek().column;
        if (!IsKeyword("BEGIN")) return Unexpected("begin");
        ++pos_;
        // A missing END does not loop forever: at the End token Statement matches no form and
        // returns an error.
        while (!IsKeyword("END")) {
            Stmt s;
            if (!Statement(&s)) return false;
            out->body.push_back(std::move(s));
        }
        // PL/SQL wants at least one statement in a block. The current token is still END here, so
        // the message names it as the unexpected symbol.
        if (out->body.empty()) return Unexpected("begin case declare exit for goto if loop null raise return");
        ++pos_;  // END
        // The label is skipped without being compared to anything.
        if (Peek().type == Token::Type::Ident) ++pos_;  // a label after END
        return Expect(";");
    }

    bool Statement(Stmt* out) {
        out->line = Peek().line;
        out->column = Peek().column;
        if (IsKeyword("BEGIN")) return Block(out);
        if (IsKeyword("NULL")) {
            ++pos_;
            out->kind = Stmt::Kind::Null;
            return Expect(";");
        }
        // A statement that starts with a bind can only be an assignment.
        if (Peek().type == Token::Type::Bind) {
            out->kind = Stmt::Kind::Assign;
            out->target = Peek().text;
            ++pos_;
            if (!Expect(":=")) return false;
            if (!Expression(&out->expr)) return false;
            return Expect(";");
        }
        // Any other identifier starts a call. Term accepts a bare name as well, and it is left to
        // the Resolver to reject it with a PL/SQL message about the name.
        if (Peek().type == Token::Type::Ident && Peek().text != "END") {
            out->kind = Stmt::Kind::Call;
            if (!Term(&out->expr)) return false;
            return Expect(";");
        }
        return Unexpected("begin case declare exit for goto if loop null raise return");
    }

    // A single term is handed up as it is, with no Concat node around it. A chain is flattened: "a
    // || b || c" gives one Concat with three operands in source order, positioned at the first.
    bool Expression(Expr* out) {
        Expr first;
        if (!Term(&first)) return false;
        if (!IsSymbol("||")) {
            *out = std::move(first);
            return true;
        }
        out->kind = Expr::Kind::Concat;
        out->line = first.line;
        out->column = first.column;
        out->args.push_back(std::move(first));
        while (IsSymbol("||")) {
            ++pos_;
            Expr next;
            if (!Term(&next)) return false;
            out->args.push_back(std::move(next));
        }
        return true;
    }

    // Parses one operand. The reference t stays valid while pos_ moves, because the token vector
    // is not changed during parsing.
    bool Term(Expr* out) {
        Nesting nesting(&depth_);
        if (TooDeep()) return false;
        const Token& t = Peek();
        out->line = t.line;
        out->column = t.column;
        switch (t.type) {
            case Token::Type::String:
                out->kind = Expr::Kind::Literal;
                out->literal = Value::Text(t.text);
                ++pos_;
                return true;
            case Token::Type::Number: {
                Decimal d;
                // pos_ has not moved yet, so a malformed number such as "1.2.3" is the token the
                // message shows.
                if (!ParseDecimal(t.text, &d)) return Unexpected("a number");
                out->kind = Expr::Kind::Literal;
                out->literal = Value::Number(d);
                ++pos_;
                return true;
            }
            case Token::Type::Bind:
                out->kind = Expr::Kind::Bind;
                out->name = t.text;
                ++pos_;
                return true;
            case Token::Type::Symbol:
                // Parentheses leave no node behind: the inner expression is written straight into
                // out. As a result "(:a)" is still a plain Bind and passes where an OUT argument
                // is required.
                if (t.text == "(") {
                    ++pos_;
                    if (!Expression(out)) return false;
                    return Expect(")");
                }
                // The next token exists because End closes the list and the current token is a
                // symbol. The sign is folded into the literal, so "-5" is parsed as one negative
                // number; there is no general minus operator.
                if (t.text == "-" && tokens_[pos_ + 1].type == Token::Type::Number) {
                    ++pos_;
                    Decimal d;
                    if (!ParseDecimal("-" + Peek().text, &d)) return Unexpected("a number");
                    out->kind = Expr::Kind::Literal;
                    out->literal = Value::Number(d);
                    ++pos_;
                    return true;
                }
                return Unexpected("( - + case mod new not null <an identifier> <a bind variable>");
            case Token::Type::Ident:
                if (t.text == "NULL") {
                    out->kind = Expr::Kind::Literal;
                    out->literal = Value();
                    ++pos_;
                    return true;
                }
                return NameOrCall(out);
            case Token::Type::End: break;
        }
        return Unexpected("( - + case mod new not null <an identifier> <a bind variable>");
    }

    // Collects a dotted name, then looks for an argument list. Without parentheses the node stays
    // a Name; with "()" it becomes a Call with no arguments.
    bool NameOrCall(Expr* out) {
        out->kind = Expr::Kind::Name;
        out->parts.push_back(Peek().text);
        ++pos_;
        while (IsSymbol(".")) {
            ++pos_;
            if (Peek().type != Token::Type::Ident) return Unexpected("<an identifier>");
            out->parts.push_back(Peek().text);
            ++pos_;
        }
        for (std::size_t i = 0; i < out->parts.size(); ++i) out->name += (i ? "." : "") + out->parts[i];
        if (!IsSymbol("(")) return true;
        out->kind = Expr::Kind::Call;
        ++pos_;
        if (IsSymbol(")")) {
            ++pos_;
            return true;
        }
        while (true) {
            Expr arg;
            if (!Expression(&arg)) return false;
            out->args.push_back(std::move(arg));
            if (IsSymbol(",")) {
                ++pos_;
                continue;
            }
            return Expect(")");
        }
    }

    const std::vector<Token>& tokens_;
    std::size_t pos_ = 0;
    // Current nesting level, changed only by Nesting objects.
    int depth_ = 0;
    OraError* error_ = nullptr;
};

// The package's functions: argument count and which arguments are OUT.
struct FunctionSpec {
    const char* name;
    std::size_t arguments;
    std::size_t outMask;  // bit i: argument i is OUT
};

// READ_LINE's mask 3 is binary 11, so arguments 0 and 1 are both OUT. Names are upper-case to
// match the tokens. A new entry also needs its own branch in Interpreter::Call, where a name that
// matches no branch is handled as READ_LINE.
const FunctionSpec kFunctions[] = {
    {"VALIDATE_FILE", 2, 0},
    {"OPEN_FILE", 4, 0},
    {"READ_LINE", 2, 3},
};

// Walks the tree in source order and stops at the first call that does not fit the package.
// Nothing is evaluated, so a bad call late in a block prevents the earlier statements from running
// too.
class Resolver {
public:
    Resolver(bool packagePresent, OraError* error) : packagePresent_(packagePresent), error_(error) {}

    bool Statements(const std::vector<Stmt>& body) {
        for (const Stmt& s : body) {
            switch (s.kind) {
                case Stmt::Kind::Block:
                    if (!Statements(s.body)) return false;
                    break;
                case Stmt::Kind::Null: break;
                case Stmt::Kind::Assign:
                    if (!Expression(s.expr, s)) return false;
                    break;
                case Stmt::Kind::Call:
                    // the package has functions only: a call as a statement is not a procedure
                    if (!Expression(s.expr, s)) return false;
                    // The expression is resolved first, so an unknown name or a wrong argument
                    // count gets its own message, and only a well-formed function call arrives at
                    // this one.
                    if (s.expr.kind == Expr::Kind::Call || s.expr.kind == Expr::Kind::Name) {
                        *error_ = PlsError(s.expr.line, s.expr.column,
                                           "PLS-00221: '" + s.expr.parts.back() +
                                               "' is not a procedure or is undefined",
                                           s.line, s.column);
                        return false;
                    }
                    break;
            }
        }
        return true;
    }

private:
    // The owner statement supplies the second position given to PlsError; the first is that of the
    // offending expression. Bind names are accepted as they are, since this pass has no access to
    // the binds.
    bool Expression(const Expr& e, const Stmt& owner) {
        switch (e.kind) {
            case Expr::Kind::Literal:
            case Expr::Kind::Bind: return true;
            case Expr::Kind::Concat:
                for (const Expr& a : e.args)
                    if (!Expression(a, owner)) return false;
                return true;
            case Expr::Kind::Name:
            case Expr::Kind::Call: break;
        }
        const FunctionSpec* signature = nullptr;
        const std::size_t n = e.parts.size();
        // The package must be the part just before the function: index 0 in
        // KORVU_TRACE_FILE_IO.OPEN_FILE, index 1 when a schema precedes it. The schema itself is
        // not compared. Testing n first keeps n - 2 from wrapping around.
        bool packageNamed = n >= 2 && n <= 3 && e.parts[n - 2] == kPackage;
        // An absent package gives the same error as an undeclared name.
        if (!packagePresent_ || !packageNamed) {
            std::string shown = n >= 2 ? e.parts[0] + "." + e.parts[1] : e.parts[0];
            if (n == 3) shown = e.parts[0] + "." + e.parts[1] + "." + e.parts[2];
            *error_ = PlsError(e.line, e.column, "PLS-00201: identifier '" + shown + "' must be declared", owner.line,
                               owner.column);
            return false;
        }
        for (const FunctionSpec& f : kFunctions)
            if (e.parts.back() == f.name) signature = &f;
        if (!signature) {
            *error_ = PlsError(e.line, e.column, "PLS-00302: component '" + e.parts.back() + "' must be declared",
                               owner.line, owner.column);
            return false;
        }
        // Only the count is compared. A name without parentheses has no arguments, so it fails
        // here as well, each function in the table taking at least two.
        if (e.args.size() != signature->arguments) {
            *error_ = PlsError(e.line, e.column,
                               "PLS-00306: wrong number or types of arguments in call to '" + e.parts.back() + "'",
                               owner.line, owner.column);
            return false;
        }
        for (std::size_t i = 0; i < e.args.size(); ++i) {
            const Expr& a = e.args[i];
            // An OUT argument must be a bind, because the Interpreter takes its name as the place
            // to write. The remaining arguments are resolved recursively, which allows a package
            // call inside another one.
            if ((signature->outMask >> i) & 1) {
                if (a.kind != Expr::Kind::Bind) {
                    *error_ = PlsError(a.line, a.column,
                                       "PLS-00363: expression '" + ToText(a.literal) +
                                           "' cannot be used as an assignment target",
                                       owner.line, owner.column);
                    return false;
                }
            } else if (!Expression(a, owner)) {
                return false;
            }
        }
        return true;
    }

    bool packagePresent_;
    OraError* error_;
};

// Runs statements in order until one fails. Bind writes made before the failure are not undone
// here.
class Interpreter {
public:
    Interpreter(TraceFileIo& package, BindAccess& binds) : package_(package), binds_(binds) {}

    OraError Statements(const std::vector<Stmt>& body) {
        for (const Stmt& s : body) {
            OraError error;
            Value ignored;
            switch (s.kind) {
                // Statements of the nested block have already added their own line to an error, so
                // none is added for the enclosing block.
                case Stmt::Kind::Block: error = Statements(s.body); break;
                case Stmt::Kind::Null: break;
                case Stmt::Kind::Assign: {
                    Value v;
                    error = Evaluate(s.expr, &v);
                    // The target is written only after the whole right side has evaluated without
                    // error.
                    if (!error) error = binds_.Write(s.target, v);
                    error = AtLine(error, s.line);
                    break;
                }
                case Stmt::Kind::Call: error = AtLine(Evaluate(s.expr, &ignored), s.line); break;
            }
            if (error) return error;
        }
        return OraError();
    }

private:
    // An error raised inside the block names the line where it was raised.
    static OraError AtLine(OraError error, int line) {
        // The first line recorded wins: an error that already carries ORA-06512 passes through
        // unchanged, so outer statements do not add theirs.
        if (error && error.text.find("ORA-06512") == std::string::npos)
            error.text += "ORA-06512: at line " + std::to_string(line) + "\n";
        return error;
    }

    OraError Evaluate(const Expr& e, Value* out) {
        switch (e.kind) {
            case Expr::Kind::Literal: *out = e.literal; return OraError();
            case Expr::Kind::Bind: return binds_.Read(e.name, out);
            case Expr::Kind::Concat: {
                std::string text;
                // Operands are evaluated left to right, and the first error leaves out untouched.
                for (const Expr& a : e.args) {
                    Value v;
                    OraError error = Evaluate(a, &v);
                    if (error) return error;
                    text += ToText(v);
                }
                *out = Value::Text(text);
                return OraError();
            }
            case Expr::Kind::Name:
            case Expr::Kind::Call: return Call(e, out);
        }
        return OraError();
    }

    OraError Text(const Expr& e, std::string* out) {
        Value v;
        OraError error = Evaluate(e, &v);
        if (!error) *out = ToText(v);
        return error;
    }

    // Runs a resolved call and returns the package's result code as a number. Argument indexes are
    // used unchecked because the Resolver has matched the count.
    OraError Call(const Expr& e, Value* out) {
        const std::string& function = e.parts.back();
        std::vector<std::string> args(e.args.size());
        // READ_LINE's arguments are destinations, so their current values are not read.
        if (function != "READ_LINE") {
            for (std::size_t i = 0; i < e.args.size(); ++i) {
                OraError error = Text(e.args[i], &args[i]);
                if (error) return error;
            }
        }
        if (function == "VALIDATE_FILE") {
            *out = Value::Integer(package_.ValidateFile(args[0], args[1]));
            return OraError();
        }
        if (function == "OPEN_FILE") {
            *out = Value::Integer(package_.OpenFile(args[0], args[1], args[2], args[3]));
            return OraError();
        }
        // READ_LINE(buf OUT, len OUT)
        const std::string& buf = e.args[0].name;
        const std::string& len = e.args[1].name;
        // The line length offered to the package follows the bind's capacity but stays within 1 to
        // 1024: 80 stays 80, while 0 and 4000 both become 1024.
        std::size_t capacity = binds_.TextCapacity(buf);
        if (capacity == 0 || capacity > 1024) capacity = 1024;
        std::string line;
        OraError failure;
        // ReadLine reports in two ways. A filled failure is raised as an error and leaves both
        // binds unwritten; a result other than kFileOk is an ordinary return value for the block.
        long result = package_.ReadLine(capacity, &line, &failure);
        if (failure) return failure;
        // When the result is not kFileOk the binds still get an empty text and a length of 0, so
        // no value from an earlier read stays in them.
        OraError error = binds_.Write(buf, Value::Text(result == kFileOk ? line : std::string()));
        if (!error) error = binds_.Write(len, Value::Integer(result == kFileOk ? static_cast<long long>(line.size()) : 0));
        if (error) return AtLine(error, e.line);
        *out = Value::Integer(result);
        return OraError();
    }

    TraceFileIo& package_;
    BindAccess& binds_;
};

std::string FirstCallIn(const std::vector<Stmt>& body);

// A call is named before its arguments are searched, so open_file(validate_file(...), ...) yields
// "open_file". The name is lower-cased from the upper-case token.
std::string FirstCallIn(const Expr& e) {
    if (e.kind == Expr::Kind::Call) return Lower(e.parts.back());
    for (const Expr& a : e.args) {
        std::string found = FirstCallIn(a);
        if (!found.empty()) return found;
    }
    return std::string();
}

// Searches depth first in source order; statements without a call, such as ":a := 1", are passed
// over.
std::string FirstCallIn(const std::vector<Stmt>& body) {
    for (const Stmt& s : body) {
        std::string found = s.kind == Stmt::Kind::Block ? FirstCallIn(s.body) : FirstCallIn(s.expr);
        if (!found.empty()) return found;
    }
    return std::string();
}

}  // namespace

// The tree copies what it needs out of the tokens, so they can be dropped on return. program is
// assigned only when all three passes succeed; after an error it keeps its former body.
OraError Compile(const std::string& text, bool packagePresent, Program* program) {
    std::vector<Token> tokens;
    OraError error;
    Lexer lexer(text);
    if (!lexer.Run(&tokens, &error)) return error;
    Parser parser(tokens);
    std::vector<Stmt> body;
    if (!parser.Program(&body, &error)) return error;
    Resolver resolver(packagePresent, &error);
    if (!resolver.Statements(body)) return error;
    program->body = std::move(body);
    return OraError();
}

std::string FirstCall(const Program& program) { return FirstCallIn(program.body); }

// The program must come from a successful Compile. Since it is const and the Interpreter is
// created afresh, the same program can be run repeatedly.
OraError Run(const Program& program, TraceFileIo& package, BindAccess& binds) {
    Interpreter interpreter(package, binds);
    return interpreter.Statements(program.body);
}

}  // namespace plsql
}  // namespace ocisim
