%{
// The grammar of script sources and the parse tree each production builds.
// Precedence follows from the layering of the expression rules.
%}

%require "3.2"
%define api.pure full
%define api.prefix {gs}
%parse-param {GSCompiler::ParserState& state}
%lex-param {GSCompiler::ParserState& state}
%expect 1

%code requires {
#include <cstdint>

#include "scriptc/parse_node.h"
#include "scriptc/parser.h"

// A list of nodes chained through next; tail is the end of the chain.
struct GSNodeList {
    GSCompiler::ParseNode* head;
    GSCompiler::ParseNode* tail;
};

// A token's text (kept in the unit) and number; the number of an
// identifier or string is its text's length.
struct GSToken {
    const char* text;
    int32_t number;
};
}

%union {
    GSCompiler::ParseNode* node;
    GSNodeList list;
    uint32_t flags;
    GSToken token;
}

%code {
#include <cctype>
#include <cstring>
#include <string>

#include "scriptc/compile_unit.h"
#include "scriptc/literal.h"
#include "scriptc/scanner.h"

namespace {

using namespace GSCompiler;

int gslex(GSSTYPE* value, ParserState& state);
void gserror(ParserState& state, const char* message);

ParseNode* Node(ParserState& state, int32_t category, int32_t kind, int32_t subCode = -1) {
    return state.unit.NewNode(category, kind, state.scanner.lineno(), subCode);
}

// An identifier turned into a declared name.
ParseNode* Name(ParseNode* identifier) {
    identifier->category = NODE_DECL;
    identifier->kind = DECL_NAME;
    return identifier;
}

GSNodeList List(ParseNode* node) { return GSNodeList{node, LastInList(node)}; }

// Links node (and the statements it labels) at the end of the list.
GSNodeList Append(GSNodeList list, ParseNode* node) {
    if (!node) return list;
    if (!list.head) return List(node);
    list.tail->next = node;
    list.tail = LastInList(node);
    return list;
}

void MarkUnused(GSNodeList list) {
    for (ParseNode* n = list.head; n; n = n->next) n->flags |= kFlagValueUnused;
}

ParseNode* Operator(ParserState& state, int32_t code, ParseNode* left, ParseNode* right = nullptr) {
    ParseNode* node = Node(state, NODE_EXPR, EXPR_OPERATOR, code);
    node->child[0] = left;
    node->child[1] = right;
    return node;
}

ParseNode* Class(ParserState& state, uint32_t flags, ParseNode* name, ParseNode* bases, ParseNode* members) {
    ParseNode* node = Node(state, NODE_DECL, DECL_CLASS);
    node->child[0] = Name(name);
    node->child[1] = bases;
    node->child[2] = members;
    node->flags |= flags;
    return node;
}

ParseNode* Function(ParserState& state, int32_t kind, ParseNode* type, ParseNode* name, ParseNode* parameters,
                    ParseNode* body) {
    ParseNode* node = Node(state, NODE_DECL, kind);
    node->child[0] = type;
    node->child[1] = Name(name);
    node->child[2] = parameters;
    if (body) {
        body->flags |= kFlagFunctionBody;
        node->child[3] = body;
    }
    return node;
}

ParseNode* Statement(ParserState& state, int32_t kind, ParseNode* c0 = nullptr, ParseNode* c1 = nullptr,
                     ParseNode* c2 = nullptr) {
    ParseNode* node = Node(state, NODE_STMT, kind);
    node->child[0] = c0;
    node->child[1] = c1;
    node->child[2] = c2;
    return node;
}

ParseNode* Labelled(ParserState& state, int32_t kind, ParseNode* statement, ParseNode* c0 = nullptr,
                    ParseNode* c1 = nullptr, ParseNode* c2 = nullptr) {
    ParseNode* node = Statement(state, kind, c0, c1, c2);
    node->next = statement;
    return node;
}

ParseNode* For(ParserState& state, GSNodeList init, GSNodeList condition, GSNodeList step, ParseNode* body) {
    if (condition.tail) condition.tail->flags &= ~kFlagValueUnused;
    MarkUnused(step);
    ParseNode* node = Statement(state, STMT_FOR, init.head, condition.head, body);
    node->child[3] = step.head;
    return node;
}

ParseNode* New(ParserState& state, ParseNode* type, ParseNode* count, ParseNode* arguments) {
    ParseNode* node = Operator(state, 34, type, count);
    node->child[2] = arguments;
    return node;
}

ParseNode* NamedType(ParserState& state, ParseNode* name, int32_t code) {
    ParseNode* type = Node(state, NODE_DECL, DECL_TYPE, code);
    type->child[0] = Name(name);
    return type;
}

std::string_view TokenText(const GSToken& token) { return std::string_view(token.text, static_cast<size_t>(token.number)); }

// A string is kept whole or not at all: the library holds texts up to a zero byte.
void ZeroByteError(ParserState& state) {
    int line = state.scanner.lineno();
    state.unit.Report(true, false, line, "string constant holds a zero byte, line %d.", line);
}

ParseNode* Constant(ParserState& state, int32_t kind, int32_t number) {
    ParseNode* node = Node(state, NODE_EXPR, EXPR_CONSTANT, kind);
    node->value.number = number;
    return node;
}

}  // namespace
}

%token KEYWORD_BREAK 258 KEYWORD_CASE 259 KEYWORD_CONTINUE 260 KEYWORD_DEFAULT 261 KEYWORD_ELSE 262
%token KEYWORD_FOR 263 KEYWORD_GOTO 264 KEYWORD_IF 265 KEYWORD_NULL 266 KEYWORD_RETURN 267
%token KEYWORD_SWITCH 268 KEYWORD_WHILE 269 KEYWORD_AND 270 KEYWORD_OR 271 KEYWORD_TRUE 272
%token KEYWORD_FALSE 273 KEYWORD_VOID 274 KEYWORD_BOOL 275 KEYWORD_INT 276 KEYWORD_FLOAT 277
%token KEYWORD_STRING 278 KEYWORD_OBJECT 279 KEYWORD_CLASS 280 KEYWORD_INCLUDE 281 KEYWORD_DEFINE 282
%token KEYWORD_STATIC 283 KEYWORD_PUBLIC 284 KEYWORD_NATIVE 285 KEYWORD_FINAL 286 KEYWORD_THREAD 287
%token KEYWORD_GAME 288 KEYWORD_SIZE 289 KEYWORD_ISCLASS 290 KEYWORD_COPY 291 KEYWORD_ME 292
%token KEYWORD_NEW 293 KEYWORD_CAST 294 KEYWORD_WAIT 295 KEYWORD_ON 296
%token <token> IDENTIFIER 297 CONSTANT_HEX 298 CONSTANT_INT 299 CONSTANT_CHAR 300 CONSTANT_FLOAT 301
%token <token> CONSTANT_STRING 302
%token SYMBOL_OP_DIM 303 SYMBOL_RIGHT_SHIFT 304 SYMBOL_LEFT_SHIFT 305 SYMBOL_INC 306 SYMBOL_DEC 307
%token SYMBOL_LTE 308 SYMBOL_GTE 309 SYMBOL_EQ 310 SYMBOL_NEQ 311
%token UNKNOWN_CHARACTER 312

%type <list> include_list class_declaration_list class_list declaration_list declarator_list
%type <list> parameter_list statement_list argument_expression_list expression expression_statement
%type <node> include_declaration include_file class_declaration declaration
%type <node> function_prototype_declaration function_declaration variable_declaration_list declarator
%type <node> type_specifier primitive_type parameter compound_statement statement labeled_statement
%type <node> selection_statement iteration_statement jump_statement constant_expression
%type <node> assignment_expression logical_or_expression logical_and_expression inclusive_or_expression
%type <node> exclusive_or_expression and_expression equality_expression relational_expression
%type <node> shift_expression additive_expression multiplicative_expression cast_expression
%type <node> unary_expression unary_operator postfix_expression primary_expression new_expression
%type <node> identifier constant
%type <flags> declaration_specifiers declaration_specifier

%start program

%%

program
    : include_list class_declaration_list { state.unit.root = Append($1, $2.head).head; }
    | class_declaration_list              { state.unit.root = $1.head; }
    ;

include_list
    : include_declaration              { $$ = List($1); }
    | include_list include_declaration { $$ = Append($1, $2); }
    ;

include_declaration
    : KEYWORD_INCLUDE include_file { $$ = Node(state, NODE_DECL, DECL_INCLUDE); $$->child[0] = $2; }
    ;

include_file
    : CONSTANT_STRING {
          std::string name;
          if (!UnquoteLiteral(TokenText($1), false, name)) {
              ZeroByteError(state);
              YYABORT;
          }
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          $$ = Node(state, NODE_DECL, DECL_NAME);
          $$->value.text = state.unit.CopyText(name);
      }
    ;

class_declaration_list
    : class_declaration                        { $$ = List($1); }
    | class_declaration_list class_declaration { $$ = Append($1, $2); }
    ;

class_declaration
    : KEYWORD_CLASS identifier '{' '}' ';'                              { $$ = Class(state, 0, $2, nullptr, nullptr); }
    | KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' '}' ';'   { $$ = Class(state, 0, $2, $4.head, nullptr); }
    | declaration_specifiers KEYWORD_CLASS identifier '{' '}' ';'       { $$ = Class(state, $1, $3, nullptr, nullptr); }
    | declaration_specifiers KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' '}' ';'
                                                                        { $$ = Class(state, $1, $3, $5.head, nullptr); }
    | KEYWORD_CLASS identifier '{' declaration_list '}' ';'             { $$ = Class(state, 0, $2, nullptr, $4.head); }
    | KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' declaration_list '}' ';'
                                                                        { $$ = Class(state, 0, $2, $4.head, $6.head); }
    | declaration_specifiers KEYWORD_CLASS identifier '{' declaration_list '}' ';'
                                                                        { $$ = Class(state, $1, $3, nullptr, $5.head); }
    | declaration_specifiers KEYWORD_CLASS identifier KEYWORD_ISCLASS class_list '{' declaration_list '}' ';'
                                                                        { $$ = Class(state, $1, $3, $5.head, $7.head); }
    ;

class_list
    : identifier                { $$ = List(Name($1)); }
    | class_list ',' identifier { $$ = Append($1, Name($3)); }
    ;

declaration_list
    : declaration                  { $$ = List($1); }
    | declaration_list declaration { $$ = Append($1, $2); }
    ;

declaration
    : function_declaration                                  { $$ = $1; }
    | function_prototype_declaration                        { $$ = $1; }
    | variable_declaration_list                             { $$ = $1; $$->flags |= kFlagMember; }
    | declaration_specifiers function_declaration           { $$ = $2; $$->flags |= $1; }
    | declaration_specifiers function_prototype_declaration { $$ = $2; $$->flags |= $1; }
    | declaration_specifiers variable_declaration_list      { $$ = $2; $$->flags |= $1 | kFlagMember; }
    ;

declaration_specifiers
    : declaration_specifier                        { $$ = $1; }
    | declaration_specifiers declaration_specifier { $$ = $1 | $2; }
    ;

declaration_specifier
    : KEYWORD_PUBLIC { $$ = kSpecPublic; }
    | KEYWORD_NATIVE { $$ = kSpecNative; }
    | KEYWORD_FINAL  { $$ = kSpecFinal; }
    | KEYWORD_THREAD { $$ = kSpecThread; }
    | KEYWORD_STATIC { $$ = kSpecStatic; }
    | KEYWORD_GAME   { $$ = kSpecGame; }
    | KEYWORD_DEFINE { $$ = kSpecDefine; }
    ;

function_prototype_declaration
    : type_specifier identifier '(' ')' ';'                { $$ = Function(state, DECL_PROTOTYPE, $1, $2, nullptr, nullptr); }
    | type_specifier identifier '(' KEYWORD_VOID ')' ';'   { $$ = Function(state, DECL_PROTOTYPE, $1, $2, nullptr, nullptr); }
    | type_specifier identifier '(' parameter_list ')' ';' { $$ = Function(state, DECL_PROTOTYPE, $1, $2, $4.head, nullptr); }
    ;

function_declaration
    : type_specifier identifier '(' ')' compound_statement              { $$ = Function(state, DECL_FUNCTION, $1, $2, nullptr, $5); }
    | type_specifier identifier '(' KEYWORD_VOID ')' compound_statement { $$ = Function(state, DECL_FUNCTION, $1, $2, nullptr, $6); }
    | type_specifier identifier '(' parameter_list ')' compound_statement
                                                                        { $$ = Function(state, DECL_FUNCTION, $1, $2, $4.head, $6); }
    ;

variable_declaration_list
    : type_specifier declarator_list ';' {
          $$ = Node(state, NODE_DECL, DECL_VARIABLES);
          $$->child[0] = $1;
          $$->child[1] = $2.head;
      }
    ;

declarator_list
    : declarator                     { $$ = List($1); }
    | declarator_list ',' declarator { $$ = Append($1, $3); }
    ;

declarator
    : identifier                         { $$ = Node(state, NODE_DECL, DECL_DECLARATOR); $$->child[0] = Name($1); }
    | identifier '=' constant_expression {
          $$ = Node(state, NODE_DECL, DECL_DECLARATOR);
          $$->child[0] = Name($1);
          $$->child[1] = $3;
      }
    ;

type_specifier
    : primitive_type               { $$ = $1; }
    | primitive_type SYMBOL_OP_DIM { $$ = $1; $$->subCode += 6; }
    | identifier                   { $$ = NamedType(state, $1, 5); }
    | identifier SYMBOL_OP_DIM     { $$ = NamedType(state, $1, 11); }
    ;

primitive_type
    : KEYWORD_VOID   { $$ = Node(state, NODE_DECL, DECL_TYPE, 0); }
    | KEYWORD_BOOL   { $$ = Node(state, NODE_DECL, DECL_TYPE, 1); }
    | KEYWORD_INT    { $$ = Node(state, NODE_DECL, DECL_TYPE, 2); }
    | KEYWORD_FLOAT  { $$ = Node(state, NODE_DECL, DECL_TYPE, 3); }
    | KEYWORD_STRING { $$ = Node(state, NODE_DECL, DECL_TYPE, 4); }
    | KEYWORD_OBJECT { $$ = Node(state, NODE_DECL, DECL_TYPE, 5); }
    ;

parameter_list
    : parameter                    { $$ = List($1); }
    | parameter_list ',' parameter { $$ = Append($1, $3); }
    ;

parameter
    : type_specifier identifier {
          $$ = Node(state, NODE_DECL, DECL_PARAMETER);
          $$->child[0] = $1;
          $$->child[1] = Name($2);
      }
    ;

compound_statement
    : '{' '}'                { $$ = Statement(state, STMT_COMPOUND); }
    | '{' statement_list '}' { $$ = Statement(state, STMT_COMPOUND, $2.head); }
    ;

statement_list
    : statement                { $$ = List($1); }
    | statement_list statement { $$ = Append($1, $2); }
    ;

statement
    : variable_declaration_list { $$ = $1; }
    | labeled_statement         { $$ = $1; }
    | compound_statement        { $$ = $1; }
    | expression_statement      { $$ = $1.head; }
    | selection_statement       { $$ = $1; }
    | iteration_statement       { $$ = $1; }
    | jump_statement            { $$ = $1; }
    ;

labeled_statement
    : identifier ':' statement                        { $$ = Labelled(state, STMT_LABEL, $3, Name($1)); }
    | KEYWORD_CASE constant_expression ':' statement  { $$ = Labelled(state, STMT_CASE, $4, $2); }
    | KEYWORD_DEFAULT ':' statement                   { $$ = Labelled(state, STMT_DEFAULT, $3); }
    | KEYWORD_ON constant ',' constant ':' statement  { $$ = Labelled(state, STMT_ON, $6, $2, $4); }
    | KEYWORD_ON constant ',' constant ',' unary_expression ':' statement
                                                      { $$ = Labelled(state, STMT_ON, $8, $2, $4, $6); }
    ;

expression_statement
    : ';'            { $$ = GSNodeList{nullptr, nullptr}; }
    | expression ';' { $$ = $1; MarkUnused($1); }
    ;

selection_statement
    : KEYWORD_IF '(' expression ')' statement                        { $$ = Statement(state, STMT_IF, $3.head, $5); }
    | KEYWORD_IF '(' expression ')' statement KEYWORD_ELSE statement { $$ = Statement(state, STMT_IF, $3.head, $5, $7); }
    | KEYWORD_SWITCH '(' expression ')' compound_statement           { $$ = Statement(state, STMT_SWITCH, $3.head, $5); }
    | KEYWORD_WAIT '(' ')' compound_statement                        { $$ = Statement(state, STMT_WAIT, $4); }
    ;

iteration_statement
    : KEYWORD_WHILE '(' expression ')' statement { $$ = Statement(state, STMT_WHILE, $3.head, $5); }
    | KEYWORD_FOR '(' expression_statement expression_statement ')' statement
          { $$ = For(state, $3, $4, GSNodeList{nullptr, nullptr}, $6); }
    | KEYWORD_FOR '(' expression_statement expression_statement expression ')' statement
          { $$ = For(state, $3, $4, $5, $7); }
    ;

jump_statement
    : KEYWORD_GOTO identifier ';'       { $$ = Statement(state, STMT_GOTO, Name($2)); }
    | KEYWORD_CONTINUE ';'              { $$ = Statement(state, STMT_CONTINUE); }
    | KEYWORD_BREAK ';'                 { $$ = Statement(state, STMT_BREAK); }
    | KEYWORD_RETURN ';'                { $$ = Statement(state, STMT_RETURN); }
    | KEYWORD_RETURN expression ';'     { $$ = Statement(state, STMT_RETURN, $2.head); }
    ;

constant_expression
    : logical_or_expression { $$ = $1; }
    ;

expression
    : assignment_expression                { $$ = List($1); }
    | expression ',' assignment_expression {
          // Every value but the last is dropped, however long the list.
          MarkUnused($1);
          $$ = Append($1, $3);
      }
    ;

assignment_expression
    : logical_or_expression                        { $$ = $1; }
    | unary_expression '=' assignment_expression   { $$ = Operator(state, 30, $1, $3); }
    ;

logical_or_expression
    : logical_and_expression                                    { $$ = $1; }
    | logical_or_expression KEYWORD_OR logical_and_expression   { $$ = Operator(state, 29, $1, $3); }
    ;

logical_and_expression
    : inclusive_or_expression                                     { $$ = $1; }
    | logical_and_expression KEYWORD_AND inclusive_or_expression  { $$ = Operator(state, 28, $1, $3); }
    ;

inclusive_or_expression
    : exclusive_or_expression                             { $$ = $1; }
    | inclusive_or_expression '|' exclusive_or_expression { $$ = Operator(state, 27, $1, $3); }
    ;

exclusive_or_expression
    : and_expression                             { $$ = $1; }
    | exclusive_or_expression '^' and_expression { $$ = Operator(state, 26, $1, $3); }
    ;

and_expression
    : equality_expression                    { $$ = $1; }
    | and_expression '&' equality_expression { $$ = Operator(state, 25, $1, $3); }
    ;

equality_expression
    : relational_expression                               { $$ = $1; }
    | equality_expression SYMBOL_EQ relational_expression  { $$ = Operator(state, 23, $1, $3); }
    | equality_expression SYMBOL_NEQ relational_expression { $$ = Operator(state, 24, $1, $3); }
    ;

relational_expression
    : shift_expression                                  { $$ = $1; }
    | relational_expression '<' shift_expression        { $$ = Operator(state, 19, $1, $3); }
    | relational_expression '>' shift_expression        { $$ = Operator(state, 20, $1, $3); }
    | relational_expression SYMBOL_LTE shift_expression { $$ = Operator(state, 21, $1, $3); }
    | relational_expression SYMBOL_GTE shift_expression { $$ = Operator(state, 22, $1, $3); }
    ;

shift_expression
    : additive_expression                                     { $$ = $1; }
    | shift_expression SYMBOL_LEFT_SHIFT additive_expression  { $$ = Operator(state, 17, $1, $3); }
    | shift_expression SYMBOL_RIGHT_SHIFT additive_expression { $$ = Operator(state, 18, $1, $3); }
    ;

additive_expression
    : multiplicative_expression                         { $$ = $1; }
    | additive_expression '+' multiplicative_expression { $$ = Operator(state, 15, $1, $3); }
    | additive_expression '-' multiplicative_expression { $$ = Operator(state, 16, $1, $3); }
    ;

multiplicative_expression
    : cast_expression                               { $$ = $1; }
    | multiplicative_expression '*' cast_expression { $$ = Operator(state, 12, $1, $3); }
    | multiplicative_expression '/' cast_expression { $$ = Operator(state, 13, $1, $3); }
    | multiplicative_expression '%' cast_expression { $$ = Operator(state, 14, $1, $3); }
    ;

cast_expression
    : unary_expression                                        { $$ = $1; }
    | '(' primitive_type ')' cast_expression                  { $$ = Operator(state, 11, $4, $2); }
    | '(' primitive_type SYMBOL_OP_DIM ')' cast_expression    { $2->subCode += 6; $$ = Operator(state, 11, $5, $2); }
    | KEYWORD_CAST '<' type_specifier '>' cast_expression     { $$ = Operator(state, 11, $5, $3); }
    ;

unary_expression
    : postfix_expression              { $$ = $1; }
    | SYMBOL_INC unary_expression     { $$ = Operator(state, 8, $2); }
    | SYMBOL_DEC unary_expression     { $$ = Operator(state, 7, $2); }
    | unary_operator cast_expression  { $$ = $1; $$->child[0] = $2; }
    ;

unary_operator
    : '+' { $$ = Operator(state, 3, nullptr); }
    | '-' { $$ = Operator(state, 4, nullptr); }
    | '~' { $$ = Operator(state, 6, nullptr); }
    | '!' { $$ = Operator(state, 5, nullptr); }
    ;

postfix_expression
    : primary_expression { $$ = $1; }
    | postfix_expression '[' ',' assignment_expression ']' {
          $$ = Operator(state, 9, $1);
          $$->child[2] = $4;
      }
    | postfix_expression '[' assignment_expression ',' ']' { $$ = Operator(state, 9, $1, $3); }
    | postfix_expression '[' assignment_expression ',' assignment_expression ']' {
          $$ = Operator(state, 9, $1, $3);
          $$->child[2] = $5;
      }
    | postfix_expression '[' assignment_expression ']' { $$ = Operator(state, 10, $1, $3); }
    | postfix_expression '(' ')' {
          $$ = Node(state, NODE_EXPR, EXPR_CALL);
          $$->child[0] = $1;
      }
    | postfix_expression '(' argument_expression_list ')' {
          $$ = Node(state, NODE_EXPR, EXPR_CALL);
          $$->child[0] = $1;
          $$->child[1] = $3.head;
      }
    | postfix_expression '.' identifier {
          $3->kind = EXPR_MEMBER_NAME;
          $$ = Operator(state, 2, $1, $3);
      }
    | postfix_expression SYMBOL_INC                                      { $$ = Operator(state, 1, $1); }
    | postfix_expression SYMBOL_DEC                                      { $$ = Operator(state, 0, $1); }
    | postfix_expression '.' KEYWORD_SIZE '(' ')'                        { $$ = Operator(state, 31, $1); }
    | postfix_expression '.' KEYWORD_ISCLASS '(' identifier ')'          { $$ = Operator(state, 32, $1, Name($5)); }
    | postfix_expression '.' KEYWORD_COPY '(' assignment_expression ')'  { $$ = Operator(state, 33, $1, $5); }
    ;

argument_expression_list
    : assignment_expression                              { $$ = List($1); }
    | argument_expression_list ',' assignment_expression { $$ = Append($1, $3); }
    ;

primary_expression
    : identifier     { $$ = $1; }
    | KEYWORD_ME     { $$ = Node(state, NODE_EXPR, EXPR_ME); }
    | KEYWORD_NULL   { $$ = Node(state, NODE_EXPR, EXPR_NULL); }
    | constant       { $$ = $1; }
    | new_expression { $$ = $1; }
    | '(' expression ')' { $$ = $2.head; }
    ;

new_expression
    : KEYWORD_NEW primitive_type '(' ')'                           { $$ = New(state, $2, nullptr, nullptr); }
    | KEYWORD_NEW primitive_type '(' argument_expression_list ')'  { $$ = New(state, $2, nullptr, $4.head); }
    | KEYWORD_NEW primitive_type '[' expression ']'                { $2->subCode += 6; $$ = New(state, $2, $4.head, nullptr); }
    | KEYWORD_NEW identifier '(' ')'                               { $$ = New(state, NamedType(state, $2, 5), nullptr, nullptr); }
    | KEYWORD_NEW identifier '(' argument_expression_list ')'      { $$ = New(state, NamedType(state, $2, 5), nullptr, $4.head); }
    | KEYWORD_NEW identifier '[' expression ']'                    { $$ = New(state, NamedType(state, $2, 11), $4.head, nullptr); }
    ;

identifier
    : IDENTIFIER {
          $$ = Node(state, NODE_EXPR, EXPR_IDENTIFIER);
          $$->value.text = $1.text;
      }
    ;

constant
    : CONSTANT_HEX    { $$ = Constant(state, CONST_INT, $1.number); }
    | CONSTANT_INT    { $$ = Constant(state, CONST_INT, $1.number); }
    | CONSTANT_CHAR   { $$ = Constant(state, CONST_INT, $1.number); }
    | CONSTANT_FLOAT  { $$ = Constant(state, CONST_FLOAT, $1.number); }
    | CONSTANT_STRING {
          std::string text;
          if (!UnquoteLiteral(TokenText($1), true, text)) {
              ZeroByteError(state);
              YYABORT;
          }
          $$ = Node(state, NODE_EXPR, EXPR_CONSTANT, CONST_STRING);
          $$->value.text = state.unit.CopyText(text);
      }
    | KEYWORD_TRUE    { $$ = Constant(state, CONST_BOOL, 1); }
    | KEYWORD_FALSE   { $$ = Constant(state, CONST_BOOL, 0); }
    ;

%%

namespace {

// Gives the parser the scanner's next token, with its text copied into the
// unit and the values of number and character constants.
int gslex(GSSTYPE* value, ParserState& state) {
    GSScanner& scanner = state.scanner;
    int token = scanner.yylex();
    std::string_view text(scanner.YYText(), static_cast<size_t>(scanner.YYLeng()));
    switch (token) {
        case IDENTIFIER:
        case CONSTANT_STRING:
            // The length too: a string may hold a zero byte.
            value->token.text = state.unit.CopyText(text);
            value->token.number = static_cast<int32_t>(text.size());
            break;
        case CONSTANT_CHAR:
            value->token.number = CharConstantValue(text);
            break;
        case CONSTANT_INT:
            value->token.number = IntConstantValue(text);
            break;
        case CONSTANT_HEX:
            value->token.number = HexConstantValue(text);
            break;
        case CONSTANT_FLOAT:
            value->token.number = FloatConstantBits(text);
            break;
        default:
            break;
    }
    return token;
}

void gserror(ParserState& state, const char* message) {
    const char* text = std::strcmp(message, "memory exhausted") == 0 ? "parser stack overflow" : "parse error";
    int line = state.scanner.lineno();
    state.unit.Report(true, false, line, "%s, line %d", text, line);
}

}  // namespace

namespace GSCompiler {

int Parse(GSScanner& scanner, CompileUnit& unit) {
    ParserState state{scanner, unit};
    return gsparse(state);
}

}  // namespace GSCompiler
